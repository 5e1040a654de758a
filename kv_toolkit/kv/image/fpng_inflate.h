#pragma once

// The zlib stream decoder of the PNG reader: exactly the streams its writer makes.

#include <cstdint>

namespace fpng::detail {

// Decodes the image-data stream at stream (length bytes, the source readable up to
// source_end) into out, height rows of width * desired_channels bytes, undoing the Up filter
// and converting between 3 and 4 channels. False for any stream the writer would not make;
// out then holds what was decoded so far.
bool inflate_image(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                   uint32_t width, uint32_t height, uint32_t file_channels,
                   uint32_t desired_channels, uint8_t* out);

}  // namespace fpng::detail
