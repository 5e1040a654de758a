#pragma once

// The pixel rows of the PNG reader's dynamic-code block: filter symbols, literals and runs,
// with the Up filter undone and channels converted while they are decoded.

#include <cstdint>

#include "kv/image/fpng_bit_reader.h"
#include "kv/image/fpng_inflate.h"

namespace fpng::detail {

// The block's state between rows: literals decoded ahead, the next in the low byte.
struct huffman_state {
    bit_reader r;
    const uint32_t* table;  // the literal/length table
    uint64_t queue = 0;
    uint32_t queued = 0;
};

// Decodes the block's height rows of width pixels into out (rows of width * dc bytes from a
// file of fc channels), then takes the end code. False for anything the writer would not
// write; out then holds what was decoded so far. direct_rows, when given, counts the rows
// written in the stream's byte order.
bool decode_rows(huffman_state& s, uint32_t width, uint32_t height, uint32_t fc, uint32_t dc,
                 uint8_t* out, row_decoder rows, uint32_t* direct_rows);

}  // namespace fpng::detail
