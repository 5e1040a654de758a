#pragma once

// The AVX2 parts of the filters, each a function compiled for AVX2 alone; called only where
// the processor has AVX2. Their SSE2 and scalar counterparts live beside the forms.

#include <cstdint>

#include "kv/filters/column_sweep.h"
#include "kv/filters/filter_frame.h"

namespace kv::filters::avx2 {

// Box blur. Eight rows from y of a 1-byte plane, one lane per row, rounded output.
void blur_rows_block_bpp1(const plane& source, const plane& destination, int y, int r, float scale);
// Pixels first ... end - 1 of a 4-byte row (first > r, end - first a multiple of 8, every
// window inside the row) in blocks of 8, rounded output; on 16-bit lanes where narrow is
// usable. sums: the four sums of first - 1, then of end - 1.
void blur_row_blocks_bpp4(const unsigned char* in, unsigned char* out, int first, int end, int r,
                          float scale, const narrow_division& narrow, int* sums);
// One row of a vector part of the columns pass, count bytes (a multiple of 32): the entering
// and leaving rows' bytes enter and leave the sums (32-byte aligned), rounded output. Ints, or
// in the narrow form 16-bit sums and the window's narrow division.
void blur_column_step(const unsigned char* entering, const unsigned char* leaving, void* sums,
                      unsigned char* out, int count, const box_window& window);
void blur_column_step_narrow(const unsigned char* entering, const unsigned char* leaving,
                             void* sums, unsigned char* out, int count, const box_window& window);

// Feathering, 4 bytes. Pixels first ... end - 1 of a row (first > r, end - first a multiple
// of 8, every window inside the row) in blocks of 8, rounded output; before: the alpha sum of
// first - 1. Returns the sum of end - 1.
int feather_row_blocks_bpp4(const pixel_argb* in, pixel_argb* out, int first, int end, int r, int g,
                            float k4, int before);
// The vector columns of a band, count pixels from column first (a multiple of 8), row by row,
// rounded output; sums holds their running alpha sums, started (column_sums).
void feather_columns_bpp4(const plane& source, const plane& destination, int first, int count,
                          int y1, int y2, int r, int g, float k4, int* sums);

// Erosion, 1 byte. Eight rows from y into the temporary's 255 / 0 marks.
void erode_rows_block(const plane& source, const plane& destination, int y, int r);
// Eight adjacent columns from x down rows y1 ... y2.
void erode_column_group(const plane& source, const plane& destination, int x, int y1, int y2,
                        int r);

// Drop shadow steps over one run: whole 32-byte blocks at 32-byte-aligned addresses, streamed.
void shadow_strength_blocks(unsigned char* bytes, std::int64_t blocks, float strength);
void shadow_combine_blocks(unsigned char* shadow, const unsigned char* mask, std::int64_t blocks);
void shadow_apply_blocks(pixel_argb* pixels, const unsigned char* shadow, std::int64_t blocks);

}  // namespace kv::filters::avx2
