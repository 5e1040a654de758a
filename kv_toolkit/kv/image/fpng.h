#pragma once

// The toolkit's own PNG writer: 8-bit RGB or RGBA, rows filtered "Up", runs of equal pixels
// coded as deflate matches one pixel back. Every file carries the private chunk "fdEC".

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fpng {

// Flag values of the encoders. 0 codes with the built-in Huffman code in one pass.
enum : uint32_t {
    two_pass = 1,      // a second pass with Huffman codes built for the image
    uncompressed = 2,  // stored blocks; wins over two_pass
};

// Writes a complete PNG file into out (resized to the file's length). pixels: rows top-down,
// packed, channels 3 (R, G, B) or 4 (R, G, B, A). False, with out untouched, for sizes or
// channel counts it refuses.
bool encode_to_memory(const void* pixels, uint32_t width, uint32_t height, uint32_t channels,
                      std::vector<uint8_t>& out, uint32_t flags = 0);

// Encodes and writes the file at path (UTF-8) with one write. True only when every byte
// was written and the file closed cleanly.
bool encode_to_file(const char* path, const void* pixels, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t flags = 0);

// CRC-32 of PNG and zlib; previous is the CRC of the data before, 0 to start.
uint32_t crc32(const void* data, size_t length, uint32_t previous = 0);

// Adler-32 of zlib; previous is 1 to start. Null data gives 1.
uint32_t adler32(const void* data, size_t length, uint32_t previous = 1);

}  // namespace fpng
