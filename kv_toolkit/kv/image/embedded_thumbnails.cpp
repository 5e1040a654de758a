#include "kv/image/embedded_thumbnails.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "kv/image/jpeg_markers.h"
#include "kv/image/png_chunks.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

// Positions and lengths read from the bytes: a position plus a length taken from the file
// stays below 2^33 and never wraps.
using position = std::uint64_t;

position size_of(const QByteArray& data) {
    return position(data.size());
}

bool within(const QByteArray& data, position at, position length) {
    return at <= size_of(data) && length <= size_of(data) - at;
}

// Whether the signature lies at a position, within a segment's length and within the bytes.
bool starts_with(const QByteArray& data, position at, position length, const char* signature,
                 position size) {
    return length >= size && within(data, at, size) &&
           std::memcmp(data.constData() + at, signature, size) == 0;
}

unsigned byte_at(const QByteArray& data, position at) {
    return static_cast<unsigned char>(data.constData()[at]);
}

// Where the caller wants them, the positions of the bytes changed.
thread_local std::vector<std::uint64_t>* changes = nullptr;

// Changes one byte, unless it already is the value: bytes shared with the caller are copied
// at the first change only.
void set_byte(QByteArray& data, position at, char value) {
    if (data.constData()[at] == value) return;
    data[int(at)] = value;
    if (changes) changes->push_back(at);
}

// The APP1 segments that FreeImage parses itself: Exif (with its thumbnail) and XMP (known by
// its signature without the NUL after it); the extended XMP goes with the XMP it extends.
bool app1_parsed_by_freeimage(const QByteArray& data, position body, position length) {
    static const char xmp[] = "http://ns.adobe.com/xap/1.0/";
    static const char extended_xmp[] = "http://ns.adobe.com/xmp/extension/";
    return starts_with(data, body, length, "Exif\0\0", 6) ||
           starts_with(data, body, length, xmp, sizeof xmp - 1) ||
           starts_with(data, body, length, extended_xmp, sizeof extended_xmp - 1);
}

// Every segment that libjpeg reads is looked at, also those between the scans of a progressive
// JPEG: libjpeg keeps them too when the decode starts, and FreeImage reads them all. Of the
// segments FreeImage reads itself the ICC profile (APP2) and the comments stay.
void hide_jpeg_segments(QByteArray& data) {
    const jpeg_markers walked = walk_jpeg_markers(
        reinterpret_cast<const unsigned char*>(data.constData()), size_of(data), true);
    for (const jpeg_segment& segment : walked.segments) {
        const position body = segment.at + 4;
        if ((segment.marker == 0xE1 && app1_parsed_by_freeimage(data, body, segment.length)) ||
            (segment.marker == 0xE0 && starts_with(data, body, segment.length, "JFXX\0", 5)))
            set_byte(data, body, 'x');
        // FreeImage takes IPTC records from any APP13, whatever its signature: the segment
        // becomes an APP15, which neither libjpeg nor FreeImage reads.
        if (segment.marker == 0xED) set_byte(data, segment.at + 1, char(0xEF));
    }
}

// The 4 bytes at a position, or 0 past the end.
position big_endian_32(const QByteArray& data, position at) {
    return within(data, at, 4) ? position(byte_at(data, at)) << 24 | byte_at(data, at + 1) << 16 |
                                     byte_at(data, at + 2) << 8 | byte_at(data, at + 3)
                               : 0;
}

// Each text chunk that libpng reads becomes a private one, its second letter made lower case
// (tEXt becomes teXt), which libpng passes by piece by piece as it does any unknown ancillary
// chunk; its CRC is made anew. One whose CRC does not match stays: libpng drops it before it
// inflates it, as before.
void hide_png_text(QByteArray& data) {
    for (const position at : png_text_chunks(data)) {
        const position length = big_endian_32(data, at);
        if (length > max_png_chunk_read_whole) continue;  // refused before FreeImage sees it
        const auto* type = reinterpret_cast<const Bytef*>(data.constData() + at + 4);
        const uLong data_crc = crc32_z(0, type + 4, z_size_t(length));
        const auto chunk_crc = [&](const Bytef* letters) {
            return std::uint32_t(crc32_combine(crc32(0, letters, 4), data_crc, z_off_t(length)));
        };
        if (chunk_crc(type) != big_endian_32(data, at + 8 + length)) continue;
        const Bytef hidden[4] = {type[0], Bytef(type[1] | 0x20), type[2], type[3]};
        const std::uint32_t crc = chunk_crc(hidden);
        set_byte(data, at + 5, char(hidden[1]));
        for (int i = 0; i < 4; ++i) set_byte(data, at + 8 + length + i, char(crc >> (24 - 8 * i)));
    }
}

void hide_webp_exif(QByteArray& data) {
    const position size = size_of(data);
    for (position at = 12; at + 8 <= size;) {
        const position length = byte_at(data, at + 4) | byte_at(data, at + 5) << 8 |
                                byte_at(data, at + 6) << 16 | position(byte_at(data, at + 7)) << 24;
        const position body = at + 8;
        if (length > size - body) return;
        if (starts_with(data, at, 8, "EXIF", 4) && starts_with(data, body, length, "Exif\0\0", 6))
            set_byte(data, body, 'x');
        at = body + length + (length & 1);
    }
}

// Photoshop's image resources between two positions: each thumbnail resource (1036, and 1033
// of Photoshop 4) gets another ID, which FreeImage skips. FreeImage's walk over the resources
// counts what it reads of those it knows rather than their declared sizes, so every place
// where a resource block could start is looked at, not only those of the format's own walk.
void hide_thumbnail_resources(QByteArray& data, position begin, position end) {
    if (end > size_of(data)) end = size_of(data);
    for (position at = begin; at < end;) {
        const int found = data.indexOf("8BIM", int(at));
        if (found < 0 || position(found) >= end) return;
        at = position(found);
        if (within(data, at, 6) && byte_at(data, at + 4) == 0x04 &&
            (byte_at(data, at + 5) == 0x0C || byte_at(data, at + 5) == 0x09))
            set_byte(data, at + 4, 'x');
        at += 1;
    }
}

// A PSD's header (26 bytes), its colour mode data and its image resources, each of the two after
// its 4-byte length.
void hide_psd_thumbnails(QByteArray& data) {
    const position resources_length_at = 30 + big_endian_32(data, 26);
    if (!within(data, resources_length_at, 4)) return;
    const position resources = resources_length_at + 4;
    hide_thumbnail_resources(data, resources, resources + big_endian_32(data, resources_length_at));
}

// The zeros written over n bytes, unless they are zeros already.
void clear(QByteArray& data, position at, int n) {
    if (!within(data, at, position(n))) return;
    for (int i = 0; i < n; ++i) set_byte(data, at + position(i), '\0');
}

// FreeImage decodes a thumbnail of a TIFF's first directory, the image it loads, from the
// first of: the next directory (when there is an Exif directory), the first SubIFD, the
// Photoshop resources' thumbnail. The next directory's link is cut (only the first page is
// loaded), the SubIFDs are counted as none, the thumbnail resource gets another ID.
// FreeImage's reader of the IPTC tag (33723) takes the count of bytes libtiff gives for a count
// of 4-byte words: in a big-endian file it swaps four times the block's bytes in place, writing
// three times its size past libtiff's copy of it (a block of 284 bytes wrecks the heap: the
// decode crashes), and in either byte order it parses datasets that far. The tag becomes
// 33724, which libtiff keeps as a tag it does not know, read by its true size; it keeps its
// place among the tags, which stay in ascending order.
void hide_tiff_thumbnails_and_iptc(QByteArray& data) {
    const tiff_first_directory directory(data);
    if (!directory.valid()) return;
    clear(data, directory.next_link(), directory.link_size());
    for (std::uint64_t i = 0; i < directory.entry_count(); ++i) {
        const std::uint32_t tag = directory.tag(i);
        if (tag == 330) clear(data, directory.entry(i) + 4, directory.link_size());
        if (tag == 33723)
            set_byte(data, directory.entry(i) + (directory.little_endian() ? 0 : 1), char(0xBC));
        if (tag == 34377) {
            const std::uint64_t n = directory.value_count(i);
            const std::uint64_t at = directory.values_at(i, n);
            if (at != tiff_first_directory::none) hide_thumbnail_resources(data, at, at + n);
        }
    }
}

}  // namespace

QByteArray without_embedded_thumbnails(QByteArray data, std::vector<std::uint64_t>* changed) {
    struct noted {
        explicit noted(std::vector<std::uint64_t>* list) { changes = list; }
        ~noted() { changes = nullptr; }
    } noting(changed);
    QByteArray fed = std::move(data);
    if (fed.startsWith("\xFF\xD8"))
        hide_jpeg_segments(fed);
    else if (fed.startsWith("\x89PNG\r\n\x1A\n"))
        hide_png_text(fed);
    else if (fed.startsWith("RIFF") && fed.mid(8, 4) == "WEBP")
        hide_webp_exif(fed);
    else if (fed.startsWith("8BPS"))
        hide_psd_thumbnails(fed);
    else
        hide_tiff_thumbnails_and_iptc(fed);
    return fed;
}

}  // namespace kv::detail
