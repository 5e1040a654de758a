#include "kv/image/jpeg_xmp.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kv::detail {

namespace {

// Whether the tool takes an APP1 segment of these bytes for XMP.
bool parsed_as_xmp(const QByteArray& data) {
    // "Exif\0" after up to 4 bytes of any kind, in any case: EXIF.
    const QByteArray opening = data.left(9).toLower();
    const int exif = opening.indexOf(QByteArray("exif\0", 5));
    if (exif >= 0 && exif <= 4) return false;
    if (data.startsWith("http") || data.startsWith(QByteArray("XMP\0", 4))) return true;
    // The tool knows these by their headers before it looks for a packet without one.
    for (const char* other : {"QVCI", "FLIR", "PARROT"})
        if (data.startsWith(QByteArray(other) + '\0')) return false;
    return data.contains("<?xpacket") || data.contains("<exif:");
}

}  // namespace

std::uint64_t jpeg_xmp_bytes(const file_pieces& file) {
    unsigned char two[2];
    if (!file.read(0, two, 2) || two[0] != 0xFF || two[1] != 0xD8) return 0;
    std::uint64_t xmp = 0, at = 2;
    unsigned char buffer[4096];
    for (;;) {
        // The next marker: past the bytes up to the next 0xFF, and past 0xFF fill.
        bool found = false;
        while (!found) {
            const std::size_t n = std::size_t(
                std::min<std::uint64_t>(sizeof buffer, file.size() > at ? file.size() - at : 0));
            if (n == 0 || !file.read(at, buffer, n)) return xmp;
            const void* ff = std::memchr(buffer, 0xFF, n);
            found = ff != nullptr;
            at += found ? std::uint64_t(static_cast<const unsigned char*>(ff) - buffer) + 1 : n;
        }
        unsigned char marker = 0xFF;
        while (marker == 0xFF)
            if (!file.read(at++, &marker, 1)) return xmp;
        if (marker == 0xD9 || marker == 0xDA || marker == 0x93) return xmp;
        // Markers without a segment, JPEG 2000's among them.
        if (marker <= 0x01 || (marker >= 0x30 && marker <= 0x3F) || marker == 0x4F ||
            marker == 0x92 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        // JPEG 2000's segments of a 4-byte length, passed unread.
        if (marker == 0x74 || marker == 0x75 || marker == 0x77) {
            unsigned char four[4];
            if (!file.read(at, four, 4)) return xmp;
            const std::uint64_t length =
                std::uint64_t(four[0]) << 24 | four[1] << 16 | four[2] << 8 | four[3];
            if (length < 4) return xmp;
            at += length;
            continue;
        }
        if (!file.read(at, two, 2)) return xmp;
        const std::uint64_t length = std::uint64_t(two[0]) << 8 | two[1];
        if (length < 2 || file.size() - at < length) return xmp;
        if (marker == 0xE1) {
            QByteArray data(int(length - 2), '\0');
            if (!file.read(at + 2, data.data(), std::size_t(data.size()))) return xmp;
            if (parsed_as_xmp(data)) xmp += length - 2;
        }
        at += length;
    }
}

std::uint64_t jpeg_xmp_bytes(const QString& path, int descriptor) {
    if (descriptor >= 0) return jpeg_xmp_bytes(file_pieces(descriptor));
    const int own =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (own < 0) return 0;
    const std::uint64_t xmp = jpeg_xmp_bytes(file_pieces(own));
    ::close(own);
    return xmp;
}

}  // namespace kv::detail
