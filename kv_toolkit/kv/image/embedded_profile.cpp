/*
 * Finds the ICC profile in a file's raw bytes, by format. A PNG's chunks are walked up to the
 * image data; the iCCP chunk's CRC is checked and its zlib stream is inflated. A JPEG 2000 file's
 * boxes are walked to the colour box inside its header box. A TIFF's first directory is read for
 * tag 34675. A JPEG's numbered APP2 segments are joined from a list of markers already walked.
 * Each PNG or JPEG 2000 profile must reach the size its own 4-byte header declares; a damaged one
 * is reported through error_lines() and gives an empty array.
 */
#include "kv/image/embedded_profile.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kv/image/error_lines.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

// Larger than any profile a photo carries; a stream that inflates beyond it is refused.
constexpr std::size_t max_profile_bytes = std::size_t(64) << 20;
// An ICC header and its tag count.
constexpr std::size_t min_profile_bytes = 132;

// Most significant byte first: bytes 00 00 02 0C give 524.
std::uint32_t big_endian_32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t big_endian_64(const unsigned char* p) {
    return std::uint64_t(big_endian_32(p)) << 32 | big_endian_32(p + 4);
}

// Returns an empty array so that a caller can return the result of this call directly.
QByteArray damaged(const QString& who, const char* why) {
    error_lines() << who << " has a damaged embedded ICC profile (" << why << "). Ignoring it."
                  << std::endl;
    return {};
}

// The profile bytes as far as the profile's header says they reach; empty when that is not
// a whole profile.
QByteArray whole_profile(const unsigned char* bytes, std::size_t size) {
    // Bytes past the declared size are dropped: 200 bytes whose header declares 180 give 180
    // bytes; a header declaring 220 gives none.
    if (size < min_profile_bytes) return {};
    const std::uint32_t declared = big_endian_32(bytes);
    if (declared < min_profile_bytes || declared > size) return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), int(declared));
}

// A zlib stream inflated whole, or empty when it is broken or too large.
QByteArray inflated(const unsigned char* bytes, std::size_t size) {
    // Zeroed so that zlib uses its default allocators.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    // Output starts at 64 KiB and doubles whenever it is full. Once it has reached
    // max_profile_bytes and is full, the loop stops while the result is still Z_OK, so the stream
    // is refused below.
    QByteArray out(1 << 16, '\0');
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = uInt(size);
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.total_out == uLong(out.size())) {
            if (std::size_t(out.size()) >= max_profile_bytes) break;
            out.resize(out.size() * 2);
        }
        // Recomputed on each pass from total_out, because the resize may have moved the buffer.
        stream.next_out = reinterpret_cast<unsigned char*>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - int(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
    }
    const uLong total = stream.total_out;
    inflateEnd(&stream);
    // Only a stream that reached its end is kept; a data error, a buffer error or the size cap all
    // give empty.
    if (result != Z_STREAM_END) return {};
    out.truncate(int(total));
    return out;
}

// iCCP: a keyword of 1 to 79 bytes, a NUL, compression method 0 (zlib), the zlib stream.
QByteArray png_iccp_profile(const unsigned char* data, std::size_t length, const QString& who) {
    // The search covers 81 bytes, so a NUL at index 80 is still found and is rejected as a bad
    // name rather than as a missing one.
    const void* end_of_name = std::memchr(data, 0, length < 81 ? length : 81);
    if (!end_of_name) return damaged(who, "iCCP chunk without a profile name");
    // The NUL's index is also the keyword's length.
    const std::size_t name = static_cast<const unsigned char*>(end_of_name) - data;
    if (name == 0 || name > 79) return damaged(who, "iCCP chunk with a bad profile name");
    // The byte after the NUL is the compression method and must be present and be 0; the zlib
    // stream begins after it.
    if (name + 2 > length || data[name + 1] != 0)
        return damaged(who, "iCCP chunk of an unknown compression");
    const QByteArray profile = inflated(data + name + 2, length - name - 2);
    if (profile.isEmpty()) return damaged(who, "iCCP chunk whose data does not inflate");
    const QByteArray whole = whole_profile(reinterpret_cast<const unsigned char*>(profile.data()),
                                           std::size_t(profile.size()));
    return whole.isEmpty() ? damaged(who, "iCCP chunk with a truncated profile") : whole;
}

// The chunks up to the image data: signature, then length, type, data and CRC each.
QByteArray png_profile(const unsigned char* bytes, std::size_t size, const QString& who) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0) return {};
    // Each chunk takes 12 bytes besides its data (length, type, CRC), so fewer than 12 bytes left
    // ends the walk.
    for (std::size_t at = 8; size - at >= 12;) {
        const std::size_t length = big_endian_32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        // A profile placed after the image data is not looked for.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        const bool iccp = std::memcmp(type, "iCCP", 4) == 0;
        // A chunk other than iCCP that runs past the end ends the search without a report.
        if (length > size - at - 12)
            return iccp ? damaged(who, "iCCP chunk longer than the file") : QByteArray();
        if (iccp) {
            // The CRC covers the type and the data, length + 4 bytes from the type, and is stored
            // right after the data.
            const std::uint32_t crc = big_endian_32(type + 4 + length);
            if (crc32(0, type, uInt(length + 4)) != crc)
                return damaged(who, "iCCP chunk whose CRC does not match");
            return png_iccp_profile(type + 4, length, who);
        }
        at += length + 12;
    }
    return {};
}

// One box of a JPEG 2000 file: its type and content; false when its header does not fit.
struct jp2_box {
    const unsigned char* type;
    const unsigned char* content;
    std::size_t content_size;
};

// A box's length counts its own header: a length of 20 gives an 8-byte header and 12 bytes of
// content. A length of 1 means a 64-bit length follows the type; a length of 0 means the box
// reaches the end.
bool next_box(const unsigned char*& at, const unsigned char* end, jp2_box& box) {
    const std::size_t left = std::size_t(end - at);
    if (left < 8) return false;
    std::uint64_t length = big_endian_32(at);
    std::size_t header = 8;
    if (length == 1) {  // an 8-byte length follows the type
        if (left < 16) return false;
        length = big_endian_64(at + 8);
        header = 16;
    } else if (length == 0) {  // to the end of the file
        length = left;
    }
    // A length shorter than its header, or running past the end, stops the walk.
    if (length < header || length > left) return false;
    box = {at + 4, at + header, std::size_t(length) - header};
    at += length;
    return true;
}

// The first colour specification box of the header box: method 2 or 3 carries a profile.
QByteArray jp2_profile(const unsigned char* bytes, std::size_t size, const QString& who) {
    static const unsigned char signature[12] = {0,   0,   0,    12,   'j',  'P',
                                                ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    if (size < 12 || std::memcmp(bytes, signature, 12) != 0) return {};
    const unsigned char* at = bytes + 12;
    const unsigned char* const end = bytes + size;
    jp2_box box;
    while (next_box(at, end, box)) {
        if (std::memcmp(box.type, "jp2c", 4) == 0) break;  // the header comes before the image
        if (std::memcmp(box.type, "jp2h", 4) != 0) continue;
        const unsigned char* inner = box.content;
        const unsigned char* const inner_end = box.content + box.content_size;
        jp2_box colour;
        while (next_box(inner, inner_end, colour)) {
            if (std::memcmp(colour.type, "colr", 4) != 0) continue;
            // The profile starts after the method byte and the two bytes that follow it.
            if (colour.content_size < 3 || (colour.content[0] != 2 && colour.content[0] != 3))
                return {};  // an enumerated colour space
            const QByteArray whole = whole_profile(colour.content + 3, colour.content_size - 3);
            return whole.isEmpty() ? damaged(who, "colour box with a truncated profile") : whole;
        }
        // Only the first jp2h box is searched; one without a colr box gives no profile.
        break;
    }
    return {};
}

}  // namespace

QByteArray tiff_icc_profile(const QByteArray& file) {
    constexpr std::uint32_t icc_tag = 34675;
    const tiff_first_directory directory(file);
    for (std::uint64_t i = 0; i < directory.entry_count(); ++i) {
        if (directory.tag(i) != icc_tag) continue;
        // BYTE, SBYTE or UNDEFINED: one byte a value.
        const std::uint32_t type = directory.type(i);
        // A profile tag of any other type gives none rather than being read.
        if (type != 1 && type != 6 && type != 7) return {};
        const std::uint64_t n = directory.value_count(i);
        const std::uint64_t at = directory.values_at(i, n);
        // A zero count or values lying outside the file give none.
        if (!n || at == tiff_first_directory::none) return {};
        return file.mid(int(at), int(n));
    }
    return {};
}

// Needs the colour-space field at offset 16 of the header, so at least 20 bytes.
bool profile_names_cmyk(const QByteArray& profile) {
    return profile.size() >= 20 && std::memcmp(profile.constData() + 16, "CMYK", 4) == 0;
}

QByteArray jpeg_icc_profile(const QByteArray& file, const jpeg_markers& walked) {
    // APP2: "ICC_PROFILE", a NUL, the segment's number (from 1) and their count, its part.
    static const char tag[] = "ICC_PROFILE";
    // 12 bytes of the tag with its NUL, plus the number and the count: 14.
    constexpr std::uint64_t header = sizeof tag + 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::uint64_t size = std::uint64_t(file.size());
    const auto byte = [&](std::uint64_t at) { return char(jpeg_stream_byte(bytes, size, at)); };
    // Picks all segments for a frame of several scans, only those ahead of the scans otherwise.
    const std::size_t read = walked.frame && walked.frame->multiple_scans
                                 ? walked.segments.size()
                                 : walked.segments_ahead_of_scans;
    // Indexed by segment number; entry 0 stays unused, since a number of 0 is refused.
    std::array<const jpeg_segment*, 256> numbered{};
    unsigned count = 0;
    for (std::size_t i = 0; i < read; ++i) {
        const jpeg_segment& segment = walked.segments[i];
        // A segment's data starts 4 bytes past its position and spans segment.length bytes, as it
        // is used here.
        const std::uint64_t data = segment.at + 4;
        if (segment.marker != 0xE2 || segment.length < header) continue;
        bool tagged = true;
        for (std::uint64_t k = 0; k < sizeof tag && tagged; ++k) tagged = byte(data + k) == tag[k];
        if (!tagged) continue;
        const auto number = static_cast<unsigned char>(byte(data + sizeof tag));
        const auto total = static_cast<unsigned char>(byte(data + sizeof tag + 1));
        // The first tagged segment sets the count, and every later one must match it.
        if (!count) count = total;
        // Any inconsistency voids the whole profile: two segments both numbered 1 of 2 give none.
        if (total != count || number == 0 || number > count || numbered[number]) return {};
        numbered[number] = &segment;
    }
    std::uint64_t joined = 0;
    // Every number from 1 to the count must be present: a count of 3 with only 1 and 3 seen gives
    // none.
    for (unsigned number = 1; number <= count; ++number) {
        if (!numbered[number]) return {};
        joined += numbered[number]->length - header;
    }
    // Segments that hold only their 14-byte headers give none.
    if (!joined) return {};
    QByteArray profile;
    profile.reserve(int(joined));
    for (unsigned number = 1; number <= count; ++number) {
        const std::uint64_t from = numbered[number]->at + 4 + header,
                            to = numbered[number]->at + 4 + numbered[number]->length;
        // A segment ending within the file is copied in one append; otherwise each byte goes
        // through the same reader that checked the header.
        if (to <= size) {
            profile.append(file.constData() + from, int(to - from));
        } else {
            for (std::uint64_t at = from; at < to; ++at) profile.append(byte(at));
        }
    }
    return profile;
}

bool jpeg_holds_cmyk_profile(const QByteArray& file, const jpeg_markers& walked) {
    return profile_names_cmyk(jpeg_icc_profile(file, walked));
}

QByteArray embedded_icc_profile(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                const QString& who) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = std::size_t(file.size());
    switch (format) {
        case FIF_PNG:
            return png_profile(bytes, size, who);
        case FIF_JP2:
            return jp2_profile(bytes, size, who);
        case FIF_TIFF:
            // A TIFF whose first directory's samples are marked separated gives no profile.
            return first_directory_samples(file).separated ? QByteArray() : tiff_icc_profile(file);
        default:
            return {};
    }
}

}  // namespace kv::detail
