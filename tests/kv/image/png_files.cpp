/*
 * Builds PNG bytes by hand with zlib. chunk frames each chunk as a big-endian length, the type and
 * data, and a CRC-32 of the type and data; header, of_type, made and huge_chunk are all put
 * together from signature, chunk and deflated. The declared length is written as given, so a chunk
 * can claim more data than follows it.
 */
#include "png_files.h"

#include <zlib.h>

namespace png_files {

namespace {

// Most significant byte first, as PNG stores lengths and sizes: 1u << 30 gives 40 00 00 00.
std::string big_endian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

}  // namespace

const char* const huge_chunk_types[6] = {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT"};

std::string signature() {
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

std::string chunk(const std::string& type, const std::string& data, std::uint32_t declared) {
    const std::string typed = type + data;
    // The CRC starts from 0 and covers the type and data but not the length field.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return big_endian(declared) + typed + big_endian(std::uint32_t(crc));
}

std::string chunk(const std::string& type, const std::string& data) {
    return chunk(type, data, std::uint32_t(data.size()));
}

std::string deflated(const std::string& bytes) {
    // compressBound sizes the buffer for the worst case, and the resize below trims it to the
    // length compress wrote back.
    uLongf length = compressBound(uLong(bytes.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &length,
             reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()));
    out.resize(length);
    return out;
}

std::string compressed_exif(const std::string& exif) {
    // A 0 byte and the inflated length, big-endian, come before the zlib stream.
    return '\0' + big_endian(std::uint32_t(exif.size())) + deflated(exif);
}

std::string header(std::uint32_t width, std::uint32_t height) {
    return header(width, height, 8, 0);
}

std::string header(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour) {
    return signature() + chunk("IHDR", big_endian(width) + big_endian(height) + char(depth) +
                                           char(colour) + std::string(3, '\0'));
}

std::string of_type(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour,
                    const std::string& chunks) {
    // Samples a pixel, indexed by colour type; types 1 and 5 are not PNG colour types and give 0.
    static const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    // 3u << depth bytes is one RGB entry for each index the depth allows: depth 4 gives 48 bytes,
    // or 16 entries.
    const std::string palette =
        colour == 3 ? chunk("PLTE", std::string(3u << depth, '\x40')) : std::string();
    // A filter byte and the row's samples, each row.
    const std::string rows(height * (1 + (width * channels[colour % 7] * depth + 7) / 8), '\0');
    return header(width, height, depth, colour) + palette + chunks + chunk("IDAT", deflated(rows)) +
           chunk("IEND", "");
}

std::string made(const std::string& chunks) {
    // One row: filter byte 0 and a grey pixel of 0x80, deflated.
    return header() + chunks + chunk("IDAT", deflated(std::string("\0\x80", 2))) +
           chunk("IEND", "");
}

std::string huge_chunk(const std::string& type) {
    // 33 bytes of header, then 4 of length, 4 of type and 16 of data make 57; no CRC follows.
    return header() + big_endian(1u << 30) + type + std::string("Comment\0abcdefgh", 16);
}

}  // namespace png_files
