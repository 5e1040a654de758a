// A PNG's chunks as libpng walks them under FreeImage: the size its IHDR declares, the pixel
// type FreeImage decodes it to, and the chunks that FreeImage is not handed.

#include "kv/image/png_chunks.h"

#include "kv/image/declared_size_bytes.h"

namespace kv::detail {

namespace declared {

namespace {

constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

bool is_png(const file_bytes& file) {
    return file.has(0, 8) && file.be32(0) == 0x89504E47 && file.be32(4) == 0x0D0A1A0A;
}

// Each chunk header within the file, from the signature's end up to IEND: visit(at, length,
// type), which ends the walk by returning false. A chunk's data and CRC may run past the end.
template <typename Visit>
void each_chunk(const file_bytes& file, Visit visit) {
    for (std::uint64_t at = 8; file.has(at, 8);) {
        const std::uint64_t length = file.be32(at);
        const std::uint32_t type = file.be32(at + 4);
        if (!visit(at, length, type) || type == tag("IEND")) return;
        at += 12 + length;
    }
}

// libpng 1.6 reads these into one buffer of the chunk's length; the others it reads into
// small buffers of their own, inflates or skips piece by piece.
bool read_whole(std::uint32_t type) {
    for (const std::uint32_t whole : {tag("tEXt"), tag("zTXt"), tag("iTXt"), tag("pCAL"),
                                      tag("sCAL"), tag("sPLT"), tag("eXIf")})
        if (type == whole) return true;
    return false;
}

// The type's 4 letters; empty when they are not letters (libpng reads no further then).
std::string letters(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift & 0xFF);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::string();
        name += c;
    }
    return name;
}

}  // namespace

// The first IHDR: libpng skips unknown chunks before it.
std::optional<declared_dimensions> png_size(const file_bytes& file) {
    if (!is_png(file)) return std::nullopt;
    std::optional<declared_dimensions> found;
    each_chunk(file, [&](std::uint64_t at, std::uint64_t length, std::uint32_t type) {
        if (type != tag("IHDR")) return true;
        if (length == 13 && file.has(at + 8, 13))
            found = declared_dimensions{file.be32(at + 8), file.be32(at + 12)};
        return false;
    });
    return found;
}

}  // namespace declared

std::optional<png_chunk> png_chunk_refused(const QByteArray& file, std::uint64_t most_read_whole) {
    const declared::file_bytes bytes(file);
    if (!declared::is_png(bytes)) return std::nullopt;
    std::optional<png_chunk> refused;
    declared::each_chunk(bytes, [&](std::uint64_t at, std::uint64_t length, std::uint32_t type) {
        const bool past_end = !bytes.has(at + 8, length + 4);
        if (past_end || (declared::read_whole(type) && length > most_read_whole))
            refused = png_chunk{declared::letters(type), length, past_end};
        return !refused;
    });
    return refused;
}

std::vector<std::uint64_t> png_text_chunks(const QByteArray& file) {
    using declared::tag;
    const declared::file_bytes bytes(file);
    std::vector<std::uint64_t> found;
    if (!declared::is_png(bytes)) return found;
    bool header = false;
    declared::each_chunk(bytes, [&](std::uint64_t at, std::uint64_t length, std::uint32_t type) {
        header = header || type == tag("IHDR");
        if (header && (type == tag("tEXt") || type == tag("zTXt") || type == tag("iTXt")) &&
            bytes.has(at + 8, length + 4))
            found.push_back(at);
        return true;
    });
    return found;
}

std::optional<unsigned> png_bitmap_bits(const QByteArray& file) {
    using declared::tag;
    const declared::file_bytes bytes(file);
    if (!declared::is_png(bytes)) return std::nullopt;
    std::optional<std::uint32_t> depth, colour;
    bool transparency = false;
    declared::each_chunk(bytes, [&](std::uint64_t at, std::uint64_t length, std::uint32_t type) {
        if (!colour) {
            if (type != tag("IHDR")) return true;
            if (length != 13 || !bytes.has(at + 8, 13)) return false;
            depth = bytes.u8(at + 16);
            colour = bytes.u8(at + 17);
            return true;
        }
        if (type == tag("tRNS")) transparency = true;
        return type != tag("IDAT");
    });
    if (!colour) return std::nullopt;
    const unsigned d = *depth;
    switch (*colour) {
        case 0:  // grey
        case 3:  // palette
            if (d == 1 || d == 4) return transparency ? 8 : d;
            if (d == 2 || d == 8) return 8;
            if (d == 16 && *colour == 0) return transparency ? 64 : 16;
            return std::nullopt;
        case 2:  // RGB
            if (d == 8) return transparency ? 32 : 24;
            if (d == 16) return transparency ? 64 : 48;
            return std::nullopt;
        case 4:  // grey and alpha, made RGBA
        case 6:  // RGBA
            if (d == 8) return 32;
            if (d == 16) return 64;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace kv::detail
