#pragma once

// PNG files made chunk by chunk, as a hostile user would write them: chunks of any type and
// declared length, cut anywhere. Shared by the tests of the image layer and of the program.

#include <cstdint>
#include <string>

namespace png_files {

// The 8-byte signature.
std::string signature();

// A chunk of the type and data, its length field declared (the data's own length by default)
// and its CRC computed over the type and data.
std::string chunk(const std::string& type, const std::string& data);
std::string chunk(const std::string& type, const std::string& data, std::uint32_t declared);

// The bytes deflated by zlib, as a zlib stream.
std::string deflated(const std::string& bytes);

// Exif compressed as the metadata tool reads an eXIf chunk of it: a 0 byte and the inflated
// length, then the bytes deflated.
std::string compressed_exif(const std::string& exif);

// The signature and the IHDR of a width x height grey image of 8 bits.
std::string header(std::uint32_t width = 1, std::uint32_t height = 1);

// The signature and the IHDR of a width x height image of the bit depth and colour type.
std::string header(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour);

// A whole width x height PNG of the bit depth and colour type, its pixels zero: the header, a
// palette of all entries for colour type 3, the given chunks, its image data and the end.
std::string of_type(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour,
                    const std::string& chunks = std::string());

// A whole 1x1 grey PNG: the header, the given chunks, its image data and the end.
std::string made(const std::string& chunks = std::string());

// The types of libpng's test files of a huge chunk: the chunks it reads whole.
extern const char* const huge_chunk_types[6];

// 57 bytes, as libpng's test files of a huge chunk are: a 1x1 header, then a chunk of the type
// declaring 1 GB, of which 16 bytes follow.
std::string huge_chunk(const std::string& type);

}  // namespace png_files
