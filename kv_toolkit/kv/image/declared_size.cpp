#include "kv/image/declared_size.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kv/image/declared_size_bytes.h"

namespace kv::detail {

namespace declared {

namespace {

using size = std::optional<declared_dimensions>;

declared_dimensions largest(const declared_dimensions& a, const declared_dimensions& b) {
    return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

bool tag_is(const file_bytes& file, std::uint64_t at, const char (&tag)[5]) {
    return file.has(at, 4) && file.be32(at) == (std::uint32_t(std::uint8_t(tag[0])) << 24 |
                                                std::uint32_t(std::uint8_t(tag[1])) << 16 |
                                                std::uint32_t(std::uint8_t(tag[2])) << 8 |
                                                std::uint32_t(std::uint8_t(tag[3])));
}

// The first image descriptor: FreeImage allocates the logical screen only for GIF_PLAYBACK.
size gif_size(const file_bytes& file) {
    if (!file.has(0, 13)) return std::nullopt;
    std::uint64_t at = 13;
    const std::uint32_t screen = file.u8(10);
    if (screen & 0x80) at += 3 * (std::uint64_t(2) << (screen & 7));
    for (;;) {
        if (!file.has(at, 1)) return std::nullopt;
        const std::uint32_t block = file.u8(at++);
        if (block == 0x2C) {
            if (!file.has(at, 8)) return std::nullopt;
            return declared_dimensions{file.le16(at + 4), file.le16(at + 6)};
        }
        if (block != 0x21 || !file.has(at, 1)) return std::nullopt;
        ++at;  // the extension's label
        for (;;) {
            if (!file.has(at, 1)) return std::nullopt;
            const std::uint32_t length = file.u8(at++);
            if (!length) break;
            at += length;
        }
    }
}

// A header cut short is read as zeros, as FreeImage reads it into a zeroed structure.
size dds_size(const file_bytes& file) {
    const std::uint32_t flags = file.le32(80), four_cc = file.le32(84);
    const std::uint32_t height = file.le32(12), width = file.le32(16);
    if (flags & 0x40) return declared_dimensions{int_side(width), int_side(height)};
    if (!(flags & 0x4)) return std::nullopt;
    if (four_cc != 0x31545844 && four_cc != 0x33545844 && four_cc != 0x35545844)
        return std::nullopt;  // only DXT1, DXT3 and DXT5 are decoded
    // Blocks of 4x4: the int sides are rounded down to a multiple of 4.
    return declared_dimensions{int_side(std::uint32_t(std::int32_t(width) & ~3)),
                               int_side(std::uint32_t(std::int32_t(height) & ~3))};
}

// FreeImage's chunk walk: the first IHDR is decoded as a PNG and ends the walk; a JNG's JDAT
// chunks are decoded as a JPEG at IEND, with an alpha PNG of JHDR's size when IDAT data came.
// The MHDR's frame is never allocated.
size mng_size(const file_bytes& file) {
    std::vector<byte_range> jpeg;
    declared_dimensions jhdr;
    std::uint32_t alpha_compression = 0;
    bool alpha = false;
    for (std::uint64_t at = 8;;) {
        if (!file.has(at, 8)) return std::nullopt;
        const std::uint64_t length = file.be32(at), data = at + 8;
        if (!file.has(data, length + 4)) return std::nullopt;
        if (tag_is(file, at + 4, "IHDR")) {
            if (length != 13) return std::nullopt;
            return declared_dimensions{file.be32(data), file.be32(data + 4)};
        } else if (tag_is(file, at + 4, "JHDR")) {
            if (length != 16) return std::nullopt;
            jhdr = {file.be32(data), file.be32(data + 4)};
            alpha_compression = file.u8(data + 13);
        } else if (tag_is(file, at + 4, "JDAT")) {
            jpeg.push_back({data, data + length});
        } else if (tag_is(file, at + 4, "IDAT")) {
            alpha = alpha || (alpha_compression == 0 && length > 0);
        } else if (tag_is(file, at + 4, "IEND")) {
            if (jpeg.empty()) return std::nullopt;
            const size image = jpeg_frame_size(file, jpeg.data(), jpeg.size());
            if (!alpha) return image;
            return image ? largest(*image, jhdr) : jhdr;
        } else if (tag_is(file, at + 4, "MEND")) {
            return std::nullopt;
        }
        at = data + length + 4;
    }
}

// Every BMHD before the BODY allocates (the previous bitmap is let go first).
size iff_size(const file_bytes& file) {
    if (!tag_is(file, 0, "FORM") || !(tag_is(file, 8, "ILBM") || tag_is(file, 8, "PBM ")))
        return std::nullopt;
    size found;
    for (std::uint64_t at = 12; file.has(at, 8);) {
        const std::uint64_t length = file.be32(at + 4), data = at + 8;
        if (tag_is(file, at, "BODY")) break;
        if (tag_is(file, at, "BMHD")) {
            if (!file.has(data, 20)) break;
            const std::uint32_t planes = file.u8(data + 8) + (file.u8(data + 9) & 1);
            if (planes > 8 && planes != 24) break;
            const declared_dimensions header{file.be16(data), file.be16(data + 2)};
            found = found ? largest(*found, header) : header;
        }
        at = data + length + (length & 1);
    }
    return found;
}

// The 512-byte header; a run-length file's offset tables are read before the bitmap is made.
size sgi_size(const file_bytes& file) {
    if (!file.has(0, 512) || file.be16(0) != 474 || file.u8(3) != 1 || file.be32(104) != 0)
        return std::nullopt;
    const std::uint32_t dimension = file.be16(4);
    const std::uint64_t width = file.be16(6);
    const std::uint64_t height = dimension < 2 ? 1 : file.be16(8);
    const std::uint64_t channels = dimension < 3 ? 1 : file.be16(10);
    if (channels < 1 || channels > 4) return std::nullopt;
    if (file.u8(2) == 1 && !file.has(512, height * channels * 8)) return std::nullopt;
    return declared_dimensions{width, height};
}

// OpenJPEG allocates every component of the SIZ segment at its own sampling.
size codestream_size(const file_bytes& file, std::uint64_t at) {
    if (!file.has(at, 42) || file.be16(at) != 0xFF4F || file.be16(at + 2) != 0xFF51)
        return std::nullopt;
    const std::uint64_t x1 = file.be32(at + 8), y1 = file.be32(at + 12);
    const std::uint64_t x0 = file.be32(at + 16), y0 = file.be32(at + 20);
    const std::uint64_t components = file.be16(at + 40);
    if (x0 >= x1 || y0 >= y1 || !components || !file.has(at + 42, components * 3))
        return std::nullopt;
    declared_dimensions found;
    for (std::uint64_t c = 0; c < components; ++c) {
        const std::uint64_t dx = file.u8(at + 43 + c * 3), dy = file.u8(at + 44 + c * 3);
        if (!dx || !dy) return std::nullopt;
        const auto up = [](std::uint64_t v, std::uint64_t d) { return (v + d - 1) / d; };
        found = largest(found, {up(x1, dx) - up(x0, dx), up(y1, dy) - up(y0, dy)});
    }
    return found;
}

// The codestream of the first jp2c box.
size jp2_size(const file_bytes& file) {
    for (std::uint64_t at = 0; file.has(at, 8);) {
        std::uint64_t length = file.be32(at), header = 8;
        if (length == 1) {
            if (!file.has(at + 8, 8)) return std::nullopt;
            length = std::uint64_t(file.be32(at + 8)) << 32 | file.be32(at + 12);
            header = 16;
        } else if (length == 0) {
            length = file.size() - at;
        }
        if (tag_is(file, at + 4, "jp2c")) return codestream_size(file, at + header);
        if (length < header || !file.has(at, length)) return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// FreeImage's multi-byte integer: 7 bits a byte while the high bit is set, in 32 bits; what
// was gathered when the file ends.
std::uint32_t wbmp_integer(const file_bytes& file, std::uint64_t& at) {
    std::uint32_t value = 0;
    while (file.has(at, 1)) {
        const std::uint32_t byte = file.u8(at++);
        value += byte & 0x7F;
        if (!(byte & 0x80)) break;
        value <<= 7;
    }
    return value;
}

size wbmp_size(const file_bytes& file) {
    std::uint64_t at = 0;
    if (std::uint16_t(wbmp_integer(file, at)) != 0 || !file.has(at, 1)) return std::nullopt;
    if (file.u8(at++) & 0x80) {
        for (std::uint32_t extension = 0x80; extension & 0x80;) {
            // FreeImage reads the same extension byte forever at the end of the file.
            if (!file.has(at, 1)) return std::nullopt;
            extension = file.u8(at++);
            if ((extension & 0x60) == 0x00)
                wbmp_integer(file, at);
            else if ((extension & 0x60) == 0x60)
                at = std::min(file.size(), at + ((extension & 0x70) >> 4) + (extension & 0x0F));
        }
    }
    const std::uint16_t width = std::uint16_t(wbmp_integer(file, at));
    const std::uint16_t height = std::uint16_t(wbmp_integer(file, at));
    return declared_dimensions{width, height};
}

}  // namespace

// The pieces are read as one stream: a JNG's JDAT chunks are gathered first.
std::optional<jpeg_frame> jpeg_frame_in(const file_bytes& file, const byte_range* pieces,
                                        std::size_t count) {
    if (count == 1 && pieces[0].begin <= pieces[0].end && pieces[0].end <= file.size()) {
        const std::string_view bytes = file.text(pieces[0].begin, pieces[0].end - pieces[0].begin);
        return walk_jpeg_markers(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 false)
            .frame;
    }
    std::string stream;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t end = std::min(pieces[i].end, file.size());
        if (pieces[i].begin < end) stream += file.text(pieces[i].begin, end - pieces[i].begin);
    }
    return walk_jpeg_markers(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                             false)
        .frame;
}

size jpeg_frame_size(const file_bytes& file, const byte_range* pieces, std::size_t count) {
    const std::optional<jpeg_frame> frame = jpeg_frame_in(file, pieces, count);
    if (!frame) return std::nullopt;
    return frame->size;
}

}  // namespace declared

std::optional<jpeg_frame> jpeg_frame_header(const QByteArray& file) {
    return walk_jpeg_markers(reinterpret_cast<const unsigned char*>(file.constData()),
                             std::uint64_t(file.size()), false)
        .frame;
}

std::optional<declared_dimensions> declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format) {
    using namespace declared;
    const file_bytes bytes(file);
    const byte_range whole{0, bytes.size()};
    std::optional<declared_dimensions> found;
    switch (format) {
        case FIF_GIF:
            found = gif_size(bytes);
            break;
        case FIF_DDS:
            found = dds_size(bytes);
            break;
        case FIF_JPEG:
            found = jpeg_frame_size(bytes, &whole, 1);
            break;
        case FIF_MNG:
        case FIF_JNG:
            found = mng_size(bytes);
            break;
        case FIF_IFF:
            found = iff_size(bytes);
            break;
        case FIF_SGI:
            found = sgi_size(bytes);
            break;
        case FIF_J2K:
            found = codestream_size(bytes, 0);
            break;
        case FIF_JP2:
            found = jp2_size(bytes);
            break;
        case FIF_PNG:
            found = png_size(bytes);
            break;
        case FIF_PICT:
            found = pict_size(bytes);
            break;
        case FIF_XBM:
            found = xbm_size(bytes);
            break;
        case FIF_WBMP:
            found = wbmp_size(bytes);
            break;
        case FIF_KOALA:
            // A Commodore 64 picture: always 320x200, whatever the file holds.
            found = declared_dimensions{320, 200};
            break;
        case FIF_PCD:
            // A PhotoCD's base image, loaded with flags 0: always 768x512, a portrait one too
            // (its header turns the rows' order, not the sides).
            found = declared_dimensions{768, 512};
            break;
        default:
            break;
    }
    // FreeImage makes no bitmap with an empty side.
    if (found && (!found->width || !found->height)) return std::nullopt;
    return found;
}

}  // namespace kv::detail
