#include "kv/image/jpeg_xmp.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

// The fields of JFIF segments that a resolution is made of, as far as they hold them: the tool
// reads each field of each segment, the last one read winning.
struct jfif_fields {
    int values[3] = {};  // unit, x and y density
    bool seen[3] = {};

    void read(const QByteArray& data) {
        if (!data.startsWith(QByteArray("JFIF\0", 5))) return;
        const auto byte = [&](int at) { return int(std::uint8_t(data[at])); };
        if (data.size() >= 8) values[0] = byte(7), seen[0] = true;
        if (data.size() >= 10) values[1] = byte(8) << 8 | byte(9), seen[1] = true;
        if (data.size() >= 12) values[2] = byte(10) << 8 | byte(11), seen[2] = true;
    }
    std::optional<jfif_density> density() const {
        if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
        return jfif_density{values[0], values[1], values[2]};
    }
};

// The file read through a window that holds any segment whole.
class window_reader {
public:
    explicit window_reader(const file_pieces& file) : file(file), window(131072) {}

    std::uint64_t size() const { return file.size(); }

    // The n bytes at `at` (n at most the window's size), or null where they are not all there.
    const unsigned char* bytes(std::uint64_t at, std::size_t n) {
        if (at < start || at - start + n > filled) {
            if (at >= file.size() || n > window.size()) return nullptr;
            filled = std::size_t(std::min<std::uint64_t>(window.size(), file.size() - at));
            start = at;
            if (!file.read(at, window.data(), filled)) filled = 0;
            if (n > filled) return nullptr;
        }
        return window.data() + (at - start);
    }

    // The position of the first byte at or after `at` that is (is_value) or is not value; false
    // where the file ends before one.
    bool find(std::uint64_t* at, unsigned char value, bool is_value) {
        for (;;) {
            const unsigned char* here = bytes(*at, 1);
            if (!here) return false;
            const std::size_t n = filled - std::size_t(*at - start);
            std::size_t i = 0;
            if (is_value) {
                const void* found = std::memchr(here, value, n);
                i = found ? std::size_t(static_cast<const unsigned char*>(found) - here) : n;
            } else {
                while (i < n && here[i] == value) ++i;
            }
            *at += i;
            if (i < n) return true;
        }
    }

private:
    const file_pieces& file;
    std::vector<unsigned char> window;
    std::uint64_t start = 0;
    std::size_t filled = 0;
};

unsigned big_endian_16(const unsigned char* bytes) {
    return unsigned(bytes[0]) << 8 | bytes[1];
}

// The walk: what it finds goes into xmp_bytes and jfif as it goes.
void walk(const file_pieces& file, std::uint64_t* xmp_bytes, jfif_fields* jfif) {
    window_reader in(file);
    const unsigned char* soi = in.bytes(0, 2);
    if (!soi || soi[0] != 0xFF || soi[1] != 0xD8) return;
    std::uint64_t at = 2;
    for (;;) {
        // The next marker: past the bytes up to the next 0xFF, and past 0xFF fill.
        if (!in.find(&at, 0xFF, true) || !in.find(&at, 0xFF, false)) return;
        const unsigned marker = *in.bytes(at++, 1);
        if (marker == 0xD9 || marker == 0xDA || marker == 0x93) return;
        // Markers without a segment, JPEG 2000's among them.
        if (marker <= 0x01 || (marker >= 0x30 && marker <= 0x3F) || marker == 0x4F ||
            marker == 0x92 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        // JPEG 2000's segments of a 4-byte length, passed unread.
        if (marker == 0x74 || marker == 0x75 || marker == 0x77) {
            const unsigned char* four = in.bytes(at, 4);
            if (!four) return;
            const std::uint64_t length =
                std::uint64_t(big_endian_16(four)) << 16 | big_endian_16(four + 2);
            if (length < 4) return;
            at += length;
            continue;
        }
        const unsigned char* two = in.bytes(at, 2);
        if (!two) return;
        const std::uint64_t length = big_endian_16(two);
        if (length < 2 || in.size() - at < length) return;
        if (marker == 0xE0 || marker == 0xE1) {
            const unsigned char* data = in.bytes(at + 2, std::size_t(length - 2));
            if (!data && length > 2) return;
            const QByteArray segment =
                QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(length - 2));
            if (marker == 0xE1 && parsed_as_xmp(segment)) *xmp_bytes += length - 2;
            if (marker == 0xE0) jfif->read(segment);
        }
        at += length;
    }
}

}  // namespace

jpeg_tool_segments read_jpeg_tool_segments(const file_pieces& file) {
    jpeg_tool_segments found;
    jfif_fields jfif;
    walk(file, &found.xmp_bytes, &jfif);
    found.jfif = jfif.density();
    return found;
}

std::uint64_t jpeg_xmp_bytes(const file_pieces& file) {
    return read_jpeg_tool_segments(file).xmp_bytes;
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
