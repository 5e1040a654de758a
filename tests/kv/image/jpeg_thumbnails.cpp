#include "jpeg_thumbnails.h"

#include <cstdint>

#include "jpeg_frames.h"

namespace jpeg_thumbnails {

namespace {

std::string segment(std::uint8_t marker, const std::string& body) {
    const std::size_t length = body.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + body;
}

std::string u16(std::uint32_t v, bool big_endian) {
    return big_endian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
}

std::string u32(std::uint32_t v, bool big_endian) {
    return big_endian ? u16(v >> 16, true) + u16(v & 0xFFFF, true)
                      : u16(v & 0xFFFF, false) + u16(v >> 16, false);
}

std::string entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value, bool big_endian) {
    // A SHORT's value lies in the first two bytes of the field.
    const std::string field =
        type == 3 ? u16(value, big_endian) + std::string(2, '\0') : u32(value, big_endian);
    return u16(tag, big_endian) + u16(type, big_endian) + u32(1, big_endian) + field;
}

}  // namespace

std::string photo(bool two_scans) {
    jpeg_frames::frame f;
    f.width = f.height = 8;
    f.components = 1;
    if (!two_scans) return jpeg_frames::made(f);
    f.marker = 0xC2;
    std::string file = jpeg_frames::made(f);
    // The AC scan of the one component: a zero bit is the end of its band.
    const std::string ac = segment(0xDA, std::string{1, 1, 0x00, 1, 63, 0}) + std::string(8, '\0');
    return file.insert(file.size() - 2, ac);
}

std::string jfxx(const std::string& thumbnail) {
    return segment(0xE0, std::string("JFXX\0\x10", 6) + thumbnail);
}

std::string exif(const std::string& thumbnail, bool big_endian) {
    // The header, IFD0 of one entry (an orientation) at 8, IFD1 at 26: the thumbnail's
    // compression, offset and length; the thumbnail at 68.
    std::string tiff = big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    tiff += u32(8, big_endian);
    tiff += u16(1, big_endian) + entry(0x0112, 3, 1, big_endian) + u32(26, big_endian);
    tiff += u16(3, big_endian) + entry(0x0103, 3, 6, big_endian) +
            entry(0x0201, 4, 68, big_endian) +
            entry(0x0202, 4, std::uint32_t(thumbnail.size()), big_endian) + u32(0, big_endian);
    return segment(0xE1, std::string("Exif\0\0", 6) + tiff + thumbnail);
}

std::string inserted(const std::string& photo, const std::string& bytes, bool between_scans) {
    std::string file = photo;
    // The second SOS: 0xFF 0xDA cannot stand in entropy-coded data.
    const std::size_t at = between_scans ? file.find("\xFF\xDA", file.find("\xFF\xDA") + 2) : 2;
    return file.insert(at == std::string::npos ? 2 : at, bytes);
}

std::vector<std::string> passed_marks() {
    std::vector<std::string> marks;
    for (const std::uint8_t code : {0x00, 0x02, 0x7F, 0xBF, 0xDE, 0xDF, 0xF0, 0xFD})
        marks.push_back(std::string{char(0xFF), char(code)});
    return marks;
}

std::vector<std::string> hostile_thumbnails() {
    jpeg_frames::frame seven;
    seven.marker = 0xC2;
    seven.components = 7;
    return {jpeg_frames::nine_components(), jpeg_frames::made(seven),
            jpeg_frames::progressive_64250()};
}

}  // namespace jpeg_thumbnails
