#include "kv/image/png_text.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kv/image/store_freeimage.h"

namespace kv::detail {

file_pieces::file_pieces(int descriptor) : descriptor(descriptor) {
    struct stat info;
    if (descriptor >= 0 && ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode))
        length = std::uint64_t(info.st_size);
}

file_pieces::file_pieces(const QByteArray& bytes)
    : bytes(&bytes), length(std::uint64_t(bytes.size())) {}

bool file_pieces::read(std::uint64_t at, void* into, std::size_t n) const {
    ++reads_asked;
    if (at > length || n > length - at) return false;
    if (bytes) {
        std::memcpy(into, bytes->constData() + at, n);
        return true;
    }
    auto* to = static_cast<char*>(into);
    while (n > 0) {
        const ssize_t got = ::pread(descriptor, to, n, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        at += std::uint64_t(got);
        n -= std::size_t(got);
    }
    return true;
}

namespace {

// Positions and lengths read from the file: a position plus a chunk's length stays below 2^33.
using position = std::uint64_t;

constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::string letters(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name += char(type >> shift & 0xFF);
    return name;
}

// The chunk that ends a file of the signature read: IEND (PNG, JNG) or MEND (MNG); 0 for no
// such signature.
std::uint32_t end_chunk(const file_pieces& file) {
    unsigned char signature[8];
    if (!file.read(0, signature, sizeof signature) || std::memcmp(signature + 4, "\r\n\x1A\n", 4))
        return 0;
    if (!std::memcmp(signature, "\x89PNG", 4) || !std::memcmp(signature, "\x8BJNG", 4))
        return tag("IEND");
    return std::memcmp(signature, "\x8AMNG", 4) ? 0 : tag("MEND");
}

// Each chunk whose data and CRC the tool reads whole, in its order: visit(type, at, length), the
// data at `at`, which ends the walk by returning false. The tool seeks past image data, reads no
// further than a chunk cut short or of a length past 2^31 - 1, and reads the end chunk's CRC
// right after its length and type, whatever its length says: the next chunk follows there, and
// so do the chunks after the end.
template <typename Visit>
void each_chunk_read(const file_pieces& file, Visit visit) {
    const std::uint32_t end = end_chunk(file);
    if (!end) return;
    for (position at = 8;;) {
        unsigned char header[8];
        if (!file.read(at, header, sizeof header)) return;
        const position length = big_endian_32(header);
        const std::uint32_t type = big_endian_32(header + 4);
        if (length > 0x7FFFFFFF) return;
        if (type == end) {
            at += 12;
            continue;
        }
        if (type == tag("IDAT") || type == tag("JDAT") || type == tag("JDAA")) {
            at += 12 + length;
            continue;
        }
        if (length + 4 > file.size() - (at + 8) || !visit(type, at + 8, length)) return;
        at += 12 + length;
    }
}

// The first NUL in [from, end) of the file; end for none.
position nul_at(const file_pieces& file, position from, position end) {
    char piece[4096];
    while (from < end) {
        const std::size_t n = std::size_t(std::min<position>(sizeof piece, end - from));
        if (!file.read(from, piece, n)) return end;
        if (const void* nul = std::memchr(piece, 0, n))
            return from + position(static_cast<const char*>(nul) - piece);
        from += n;
    }
    return end;
}

// The byte at `at` of a chunk that ends at end; 0 past it.
unsigned byte_at(const file_pieces& file, position at, position end) {
    unsigned char byte = 0;
    if (at < end) file.read(at, &byte, 1);
    return byte;
}

// Where a part of a chunk lies, in [begin, end) of the file.
struct stream {
    position begin = 0, end = 0;
};

// The text that the tool reads of a text chunk with its data at `at`, after its keyword and NUL:
// a tEXt's as stored; a zTXt's after its method byte (a missing one reads as 0); an iTXt's after
// its flag, method, language and translated keyword. *compressed tells whether it is a zlib
// stream that the tool inflates (method 0; of an iTXt, where its flag says so); *of_language
// (unless null), whether it is an iTXt whose language field is not empty. None for another
// chunk, one without a keyword, and a compressed one of another method.
std::optional<stream> chunk_text(const file_pieces& file, std::uint32_t type, position at,
                                 position length, bool* compressed, bool* of_language = nullptr) {
    const bool text = type == tag("tEXt"), ztxt = type == tag("zTXt"), itxt = type == tag("iTXt");
    const position end = at + length;
    const position nul = text || ztxt || itxt ? nul_at(file, at, end) : end;
    if (nul == end) return std::nullopt;
    *compressed = ztxt || (itxt && byte_at(file, nul + 1, end) != 0);
    if (text) return stream{nul + 1, end};
    if (ztxt) {
        if (byte_at(file, nul + 1, end) != 0) return std::nullopt;
        return stream{std::min(nul + 2, end), end};
    }
    if (end - nul < 5 || (*compressed && byte_at(file, nul + 2, end) != 0)) return std::nullopt;
    const position language = nul_at(file, nul + 3, end);
    const position translated = language == end ? end : nul_at(file, language + 1, end);
    if (translated == end) return std::nullopt;
    if (of_language) *of_language = language > nul + 3;
    return stream{translated + 1, end};
}

// The zlib stream of compressed Exif in [at, end): past 5 bytes, where it starts with a 0 byte
// after "Exif\0\0" or without. None for Exif that is not compressed.
std::optional<stream> compressed_exif(const file_pieces& file, position at, position end) {
    char start[6] = {};
    const position body =
        end - at >= 6 && file.read(at, start, 6) && !std::memcmp(start, "Exif\0\0", 6) ? at + 6
                                                                                       : at;
    if (body >= end || byte_at(file, body, end) != 0) return std::nullopt;
    return stream{std::min(body + 5, end), end};
}

bool exif_chunk(std::uint32_t type) {
    // Of any case, as the tool reads the type.
    const std::uint32_t lower = type | 0x20202020u;
    return lower == tag("exif") || lower == tag("zxif");
}

// A chunk whose bytes the tool reads as text or Exif, which its time grows with: its other
// chunks (private ones, animation frames) it reads past.
bool text_or_exif(std::uint32_t type) {
    return type == tag("tEXt") || type == tag("zTXt") || type == tag("iTXt") ||
           type == tag("iCCP") || exif_chunk(type);
}

// The zlib stream that the tool inflates of a chunk: a compressed text chunk's text
// (chunk_text); an iCCP's as a zTXt's; an eXIf's (compressed_exif). None for another chunk.
std::optional<stream> compressed_stream(const file_pieces& file, std::uint32_t type, position at,
                                        position length) {
    bool compressed = false;
    const std::uint32_t read_as = type == tag("iCCP") ? tag("zTXt") : type;
    const std::optional<stream> text = chunk_text(file, read_as, at, length, &compressed);
    if (text || read_as != type) return compressed ? text : std::nullopt;
    return exif_chunk(type) ? compressed_exif(file, at, at + length) : std::nullopt;
}

struct inflation {
    std::uint64_t size = 0;  // counted up to past the bound
    bool whole = false;      // the stream's end was reached
};

// What the zlib stream inflates to, as the tool inflates it: up to its end, an error or the end
// of its bytes, counted until it passes most. Kept, unless null, up to most bytes.
inflation inflated(const file_pieces& file, const stream& part, std::uint64_t most,
                   QByteArray* kept = nullptr) {
    inflation result;
    z_stream z{};
    // No memory for zlib's state: nothing is known, which counts as past the bound.
    if (inflateInit(&z) != Z_OK) {
        result.size = most + 1;
        return result;
    }
    unsigned char in[16384], out[65536];
    position next = part.begin;
    for (;;) {
        if (z.avail_in == 0 && next < part.end) {
            const std::size_t n = std::size_t(std::min<position>(sizeof in, part.end - next));
            if (!file.read(next, in, n)) break;
            next += n;
            z.next_in = in;
            z.avail_in = uInt(n);
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = sizeof out - z.avail_out;
        if (kept && result.size + made <= most)
            kept->append(reinterpret_cast<const char*>(out), int(made));
        result.size += made;
        result.whole = status == Z_STREAM_END;
        if (result.size > most || (status != Z_OK && status != Z_BUF_ERROR)) break;
        if (made == 0 && z.avail_in == 0 && next >= part.end) break;
    }
    inflateEnd(&z);
    return result;
}

}  // namespace

std::optional<png_inflation> png_inflation_refused(const file_pieces& file,
                                                   std::uint64_t most_a_chunk,
                                                   std::uint64_t most_in_all,
                                                   std::uint64_t* text_bytes) {
    std::optional<png_inflation> refused;
    std::uint64_t all = 0, text = 0;
    each_chunk_read(file, [&](std::uint32_t type, position at, position length) {
        // Compressed Exif whose whole inflated bytes are compressed Exif again the tool inflates
        // again, for as long as they are: each level counts as a chunk of its own.
        const bool exif = exif_chunk(type);
        std::uint64_t chunk_inflated = 0;
        QByteArray level;
        file_pieces from = file;
        for (std::optional<stream> part = compressed_stream(file, type, at, length); part;) {
            const std::uint64_t left = most_in_all - all;
            const std::uint64_t most = std::min(most_a_chunk, left);
            QByteArray next;
            const inflation made = inflated(from, *part, most, exif ? &next : nullptr);
            if (made.size > most) refused = png_inflation{letters(type), left < most_a_chunk};
            all += std::min(made.size, most);
            chunk_inflated += std::min(made.size, most);
            if (refused || !exif || !made.whole) break;
            level = std::move(next);
            from = file_pieces(level);
            part = compressed_exif(from, 0, position(level.size()));
        }
        // A chunk that the tool inflates takes it what it inflates to.
        if (text_or_exif(type)) text += std::max<std::uint64_t>(length, chunk_inflated);
        return !refused;
    });
    if (text_bytes) *text_bytes = text;
    return refused;
}

bool png_text_taken(const QString& path, int descriptor, const QString& who,
                    std::uint64_t* text_bytes) {
    const int own = descriptor >= 0 ? -1
                                    : ::open(QFile::encodeName(path).constData(),
                                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const std::optional<png_inflation> refused =
        png_inflation_refused(file_pieces(descriptor >= 0 ? descriptor : own),
                              max_png_inflated_chunk, max_png_inflated_text, text_bytes);
    if (own >= 0) ::close(own);
    if (!refused) return true;
    if (refused->in_all)
        cant_load_line(who) << ". Its compressed chunks inflate to more than "
                            << max_png_inflated_text << " bytes in all (past that at its "
                            << refused->type << " chunk), the most the metadata tool is given."
                            << std::endl;
    else
        cant_load_line(who) << ". Its " << refused->type << " chunk inflates to more than "
                            << max_png_inflated_chunk
                            << " bytes, the most the metadata tool is given of one chunk."
                            << std::endl;
    return false;
}

QByteArray png_xmp_packet(const file_pieces& file, std::uint64_t most, bool* read_by_tool) {
    static const char keyword[] = "XML:com.adobe.xmp";  // with its NUL
    QByteArray packet;
    each_chunk_read(file, [&](std::uint32_t type, position at, position length) {
        char named[sizeof keyword];
        bool compressed = false, of_language = false;
        const std::optional<stream> text =
            length >= sizeof keyword && file.read(at, named, sizeof named) &&
                    !std::memcmp(named, keyword, sizeof named)
                ? chunk_text(file, type, at, length, &compressed, &of_language)
                : std::nullopt;
        if (!text) return true;
        if (compressed) {
            const inflation made = inflated(file, *text, most, &packet);
            if (!made.whole || made.size > most) packet.clear();
        } else if (text->end - text->begin <= most) {
            packet.resize(int(text->end - text->begin));
            if (!file.read(text->begin, packet.data(), std::size_t(packet.size()))) packet.clear();
        }
        if (read_by_tool) *read_by_tool = !packet.isEmpty() && !of_language;
        return packet.isEmpty();
    });
    return packet;
}

}  // namespace kv::detail
