#pragma once

// Helpers of the AVX2 parts; include only in their files. Every function here is compiled for
// AVX2 and has internal linkage, so no copy of it can stand in for code of another form.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "kv/filters/filter_frame.h"

#define KV_AVX2 __attribute__((target("avx2")))

namespace kv::filters::avx2 {
namespace {

// Offsets of eight rows from the first (gather_fits holds).
KV_AVX2 inline __m256i row_offsets(std::int64_t pitch) {
    const int p = int(pitch);
    return _mm256_setr_epi32(0, p, 2 * p, 3 * p, 4 * p, 5 * p, 6 * p, 7 * p);
}

// Byte x of eight rows whose first starts at first. The 32-bit words gathered lie inside each
// row's width bytes (the last pixels of an 8-bit bitmap have no slack behind them).
KV_AVX2 inline __m256i gather_bytes(const unsigned char* first, __m256i offsets, std::int64_t pitch,
                                    int x, int width) {
    if (width >= 4) {
        const int o = std::min(x, width - 4);
        const __m256i words =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(first + o), offsets, 1);
        return _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(8 * (x - o))),
                                _mm256_set1_epi32(0xff));
    }
    const unsigned char* p = first + x;
    return _mm256_setr_epi32(p[0], p[pitch], p[2 * pitch], p[3 * pitch], p[4 * pitch], p[5 * pitch],
                             p[6 * pitch], p[7 * pitch]);
}

// Eight lanes to bytes (row by row): lane k into the byte at column x of row y + k.
KV_AVX2 inline void scatter_bytes(const plane& p, int y, int x, __m256i lanes) {
    alignas(32) int v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), lanes);
    for (int k = 0; k < 8; ++k) p.row(y + k)[x] = static_cast<unsigned char>(v[k]);
}

KV_AVX2 inline __m256i load_lanes(const int* v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

// float(v) * scale rounded to the nearest (ties to even), clamped to 0 ... 255.
KV_AVX2 inline __m256i scaled_rounded(__m256i v, __m256 scale) {
    const __m256i r = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
    return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

}  // namespace
}  // namespace kv::filters::avx2
