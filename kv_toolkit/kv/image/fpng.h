#pragma once

// The toolkit's own PNG codec: 8-bit RGB or RGBA, rows filtered "Up", runs of equal pixels
// coded as deflate matches one pixel back. Every file carries the private chunk "fdEC"; the
// reader takes exactly such files and answers "not ours" for any other PNG.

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

// Results of the reader.
enum : int {
    decode_ok = 0,
    decode_not_ours = 1,          // another kind of PNG: hand it to a general reader
    decode_bad_arguments = 2,     // no data, or desired channels other than 3 and 4
    decode_not_png = 3,           // too short, wrong signature or header length
    decode_bad_crc = 4,           // in the header or any chunk but the image data
    decode_bad_dimensions = 5,    // a side of 0 or above 2^24, or more than 2^30 pixels
    decode_too_large = 6,         // the pixels take more than 4,294,967,295 bytes
    decode_bad_chunks = 7,        // a chunk past the end, a type not of letters, no end chunk
    decode_short_image_data = 8,  // an image-data chunk of 6 bytes or fewer
    decode_file_not_opened = 9,   // also anything but a regular file
    decode_file_too_large = 10,   // above 4,294,967,295 bytes, or its size unknown
    decode_file_not_read = 11,
    decode_file_seek_failed = 12,
};

// The header and chunk checks alone: width, height and the file's channel count (3 or 4).
int read_info(const void* data, uint32_t size, uint32_t& width, uint32_t& height,
              uint32_t& channels_in_file);

// Decodes a whole file into out: rows top-down, packed, desired_channels (3 or 4) bytes a
// pixel (R, G, B, and A, 255 where the file has none). Width and height are set as soon as
// the header is read, also when a later check fails.
int decode_memory(const void* data, uint32_t size, std::vector<uint8_t>& out, uint32_t& width,
                  uint32_t& height, uint32_t& channels_in_file, uint32_t desired_channels);

// Reads the regular file at path (UTF-8) and decodes it with decode_memory.
int decode_file(const char* path, std::vector<uint8_t>& out, uint32_t& width, uint32_t& height,
                uint32_t& channels_in_file, uint32_t desired_channels);

}  // namespace fpng
