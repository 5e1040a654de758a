#pragma once

// Line kernels of the bilinear scaler: area-mean reduction along rows and down columns, and
// the coordinate tables of the enlargements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv::scale_kernels {

// Area-mean reduction of one line of source_count samples of bytes_per_sample channels to
// result_count samples (source_count >= result_count >= 1). Every source sample counts
// result_count units, every result sample source_count units; a result channel is the
// single-precision weighted sum times result_count / source_count, rounded half away from
// zero. step: bytes from one sample to the next. The plain form, one sample at a time.
void reduce_line(const uint8_t* source, int source_count, ptrdiff_t source_step, uint8_t* result,
                 int result_count, ptrdiff_t result_step, int bytes_per_sample);

// The same reduction of a packed row: 4-byte pixels through SSE2, 1-byte samples plainly.
// Results are identical to reduce_line.
void reduce_row(const uint8_t* source, int source_count, uint8_t* result, int result_count,
                int bytes_per_sample);

// The area-mean reduction down every byte column of rows `bytes` long (so any pixel size),
// from source_count rows to result_count rows, for the result rows [first, end) only: the walk
// is set up at row first as the whole walk would reach it, so bands of result rows computed
// apart give the rows of one walk. row(j) gives source row j; rows are asked for in order, and
// the same row may be asked for twice in a row. out(k) is where result row k goes. One float
// accumulator per byte column; results are identical to reduce_line down each column.
void reduce_rows(int source_count, int result_count, int first, int end, int bytes,
                 const std::function<const uint8_t*(int)>& row,
                 const std::function<uint8_t*(int)>& out);

// Position of one result sample between two source samples: index of the first, of the
// second (the first again at the last source sample) and the weight of the second, 0-255.
struct tap {
    int first;
    int second;
    int weight;
};

// Taps of the 4-byte enlargement: position i * (source / result) in single precision, no
// half-pixel offset; full-width integers, so lines of any length scale.
std::vector<tap> taps_bpp4(int source_count, int result_count);

// Taps of the 1-byte enlargement: positions in 1/1024 of a source sample, shifted back by
// 480/1024 and clamped at 0.
std::vector<tap> taps_bpp1(int source_count, int result_count);

// One channel between four samples with 8-bit weights (wx across, wy down).
inline uint32_t bilinear(uint32_t s00, uint32_t s10, uint32_t s01, uint32_t s11, uint32_t wx,
                         uint32_t wy) {
    const uint32_t left = (s00 * (256 - wy) + s01 * wy) >> 8;
    const uint32_t right = (s10 * (256 - wy) + s11 * wy) >> 8;
    return (left * (256 - wx) + right * wx) >> 8;
}

}  // namespace kv::scale_kernels
