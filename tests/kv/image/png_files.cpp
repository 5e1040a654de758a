#include "png_files.h"

#include <zlib.h>

namespace png_files {

namespace {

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
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return big_endian(declared) + typed + big_endian(std::uint32_t(crc));
}

std::string chunk(const std::string& type, const std::string& data) {
    return chunk(type, data, std::uint32_t(data.size()));
}

std::string header(std::uint32_t width, std::uint32_t height) {
    return signature() +
           chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x08\0\0\0\0", 5));
}

std::string made(const std::string& chunks) {
    // One row: filter byte 0 and a grey pixel of 0x80, deflated.
    const std::string row("\0\x80", 2);
    uLongf length = compressBound(uLong(row.size()));
    std::string deflated(length, '\0');
    compress(reinterpret_cast<Bytef*>(&deflated[0]), &length,
             reinterpret_cast<const Bytef*>(row.data()), uLong(row.size()));
    deflated.resize(length);
    return header() + chunks + chunk("IDAT", deflated) + chunk("IEND", "");
}

std::string huge_chunk(const std::string& type) {
    return header() + big_endian(1u << 30) + type + std::string("Comment\0abcdefgh", 16);
}

}  // namespace png_files
