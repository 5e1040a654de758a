#include "kv/image/embedded_thumbnails.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

bool starts_with(const QByteArray& data, int at, int length, const char* signature, int size) {
    return length >= size && at + size <= data.size() &&
           std::memcmp(data.constData() + at, signature, std::size_t(size)) == 0;
}

unsigned byte_at(const QByteArray& data, int at) {
    return static_cast<unsigned char>(data[at]);
}

// From inside a scan's entropy-coded data, the position of the next marker (0xFF followed by
// anything but a stuffed zero, a restart marker or fill), or the end.
int next_marker(const QByteArray& data, int at) {
    const char* const begin = data.constData();
    const int size = data.size();
    while (at + 1 < size) {
        const void* found = std::memchr(begin + at, 0xFF, std::size_t(size - 1 - at));
        if (!found) return size;
        at = int(static_cast<const char*>(found) - begin);
        const unsigned next = byte_at(data, at + 1);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            at += 2;
        else if (next == 0xFF)
            at += 1;
        else
            return at;
    }
    return size;
}

// Every segment of the file is looked at, also those between the scans of a progressive JPEG:
// libjpeg keeps them too when the decode starts, and FreeImage reads them all.
void hide_jpeg_segments(QByteArray& data) {
    const int size = data.size();
    int at = 2;
    while (at + 4 <= size) {
        if (byte_at(data, at) != 0xFF) {
            at = next_marker(data, at);
            continue;
        }
        const unsigned marker = byte_at(data, at + 1);
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) return;
        const int length = int(byte_at(data, at + 2) << 8 | byte_at(data, at + 3)) - 2;
        const int body = at + 4;
        if ((marker == 0xE1 && starts_with(data, body, length, "Exif\0\0", 6)) ||
            (marker == 0xE0 && starts_with(data, body, length, "JFXX\0", 5)))
            data[body] = 'x';  // detaches from the caller's bytes at the first change
        at = body + (length > 0 ? length : 0);
        if (marker == 0xDA) at = next_marker(data, at);
    }
}

void hide_webp_exif(QByteArray& data) {
    const int size = data.size();
    for (int at = 12; at + 8 <= size;) {
        const std::uint32_t length = byte_at(data, at + 4) | byte_at(data, at + 5) << 8 |
                                     byte_at(data, at + 6) << 16 |
                                     std::uint32_t(byte_at(data, at + 7)) << 24;
        const int body = at + 8;
        if (length > std::uint32_t(size - body)) return;
        if (starts_with(data, at, 8, "EXIF", 4) &&
            starts_with(data, body, int(length), "Exif\0\0", 6))
            data[body] = 'x';
        at = body + int(length) + int(length & 1);
    }
}

// The next page of a TIFF whose first directory has an Exif directory is decoded as its
// thumbnail: the first directory is made the last (only the first page is loaded).
void end_tiff_at_first_directory(QByteArray& data) {
    const tiff_first_directory directory(data);
    if (!directory.valid()) return;
    const std::uint32_t next = directory.next_link();
    if (next > std::uint32_t(data.size()) - 4 || directory.number(next, 4) == 0) return;
    for (int i = 0; i < 4; ++i) data[int(next) + i] = '\0';
}

}  // namespace

QByteArray without_embedded_thumbnails(QByteArray data) {
    QByteArray fed = std::move(data);
    if (fed.startsWith("\xFF\xD8"))
        hide_jpeg_segments(fed);
    else if (fed.startsWith("RIFF") && fed.mid(8, 4) == "WEBP")
        hide_webp_exif(fed);
    else
        end_tiff_at_first_directory(fed);
    return fed;
}

}  // namespace kv::detail
