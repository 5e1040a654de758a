#pragma once

// The zlib stream decoder of the PNG reader: exactly the streams its writer makes.

#include <cstdint>

namespace fpng::detail {

// The decoders of a dynamic-code block's rows.
enum class row_decoder {
    // Pixel by pixel, any channels: the reference for the other.
    general,
    // Where the file's channels are the desired ones, rows written in the stream's byte order
    // (all but the rows near the end of the output and of the source); the same results.
    fastest,
};

// Decodes the image-data stream at stream (length bytes, the source readable up to
// source_end) into out, height rows of width * desired_channels bytes, undoing the Up filter
// and converting between 3 and 4 channels. False for any stream the writer would not make;
// out then holds what the general decoder had decoded by then. direct_rows, when given,
// counts the rows that the fastest decoder wrote in the stream's byte order.
bool inflate_image(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                   uint32_t width, uint32_t height, uint32_t file_channels,
                   uint32_t desired_channels, uint8_t* out, row_decoder rows = row_decoder::fastest,
                   uint32_t* direct_rows = nullptr);

}  // namespace fpng::detail
