#pragma once

// The zlib stream compressors of the PNG writer.

#include <cstdint>

namespace fpng::detail {

// Compress a filtered image (height rows of a filter byte and width * channels bytes, plus
// 7 readable spare bytes) into a zlib stream at out. Each returns the stream's length, or 0
// when it does not fit into room bytes.
uint32_t compress_one_pass(const uint8_t* filtered, uint32_t width, uint32_t height,
                           uint32_t channels, uint8_t* out, uint32_t room);
uint32_t compress_two_pass(const uint8_t* filtered, uint32_t width, uint32_t height,
                           uint32_t channels, uint8_t* out, uint32_t room);

}  // namespace fpng::detail
