// Box blur: the AVX2 parts.

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {
namespace {

// 8 bytes widened into eight int lanes.
KV_AVX2 inline __m256i widen8(const unsigned char* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Both halves the high half of v.
KV_AVX2 inline __m256i high_halves(__m256i v) {
    return _mm256_permute2x128_si256(v, v, 0x11);
}

// The differences of the entering and leaving pixels of two outputs, the second's summed up
// with the first's.
KV_AVX2 inline __m256i pair_differences(const unsigned char* entering,
                                        const unsigned char* leaving) {
    const __m256i d = _mm256_sub_epi32(widen8(entering), widen8(leaving));
    return _mm256_add_epi32(d, _mm256_permute2x128_si256(d, d, 0x08));
}

KV_AVX2 inline __m256i rounded(__m256i sums, __m256 k) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), k));
}

// Four times eight ints to 32 bytes in their order (the packs work within 128-bit halves).
KV_AVX2 inline __m256i packed_in_order(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Pixels x ... x + 7 of a row, all windows inside it, from the sums of x - 1 (in both halves
// of before): the differences of the entering and leaving pixels summed up along the block.
// Returns the sums of x + 7 in both halves.
KV_AVX2 inline __m256i row_block(const unsigned char* in, unsigned char* out, int x, int r,
                                 __m256i before, __m256 k) {
    const unsigned char* e = in + 4 * (std::int64_t(x) + r);
    const unsigned char* l = in + 4 * (std::int64_t(x) - r - 1);
    // Off the chain from block to block: the sums of the block's own differences.
    const __m256i d0 = pair_differences(e, l);
    const __m256i d1 = _mm256_add_epi32(pair_differences(e + 8, l + 8), high_halves(d0));
    const __m256i d2 = _mm256_add_epi32(pair_differences(e + 16, l + 16), high_halves(d1));
    const __m256i d3 = _mm256_add_epi32(pair_differences(e + 24, l + 24), high_halves(d2));
    const __m256i s3 = _mm256_add_epi32(before, d3);
    const __m256i v0 = rounded(_mm256_add_epi32(before, d0), k);
    const __m256i v1 = rounded(_mm256_add_epi32(before, d1), k);
    const __m256i v2 = rounded(_mm256_add_epi32(before, d2), k);
    const __m256i v3 = rounded(s3, k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::int64_t(x)),
                        packed_in_order(v0, v1, v2, v3));
    return high_halves(s3);
}

// Four pixels widened into 16-bit lanes.
KV_AVX2 inline __m256i widen16(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

struct narrow_lanes {
    __m256i bias, multiplier;
    __m128i shift;
};

KV_AVX2 inline narrow_lanes lanes_of(const narrow_division& n) {
    return {_mm256_set1_epi16(short(n.bias)), _mm256_set1_epi16(short(n.multiplier)),
            _mm_cvtsi32_si128(n.shift)};
}

KV_AVX2 inline __m256i divided(__m256i sums, const narrow_lanes& n) {
    return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(sums, n.bias), n.multiplier),
                            n.shift);
}

// All four pixels of v the last.
KV_AVX2 inline __m256i last_pixel(__m256i v) {
    return _mm256_permute4x64_epi64(v, 0xff);
}

// The differences of four outputs' entering and leaving pixels, summed up along them.
KV_AVX2 inline __m256i quad_differences(const unsigned char* entering,
                                        const unsigned char* leaving) {
    __m256i d = _mm256_sub_epi16(widen16(entering), widen16(leaving));
    d = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
    const __m256i low_half = _mm256_permute2x128_si256(d, d, 0x08);
    return _mm256_add_epi16(d, _mm256_unpackhi_epi64(low_half, low_half));
}

// row_block on 16-bit lanes, where the division is narrow: before holds the sums of x - 1 in
// all four pixels, and so does the result for x + 7.
KV_AVX2 inline __m256i narrow_row_block(const unsigned char* in, unsigned char* out, int x, int r,
                                        __m256i before, const narrow_lanes& n) {
    const unsigned char* e = in + 4 * (std::int64_t(x) + r);
    const unsigned char* l = in + 4 * (std::int64_t(x) - r - 1);
    const __m256i d0 = quad_differences(e, l);
    const __m256i d1 = _mm256_add_epi16(quad_differences(e + 16, l + 16), last_pixel(d0));
    const __m256i s1 = _mm256_add_epi16(before, d1);
    const __m256i q0 = divided(_mm256_add_epi16(before, d0), n);
    // The pack works within 128-bit halves: pixels 0, 1, 4, 5 | 2, 3, 6, 7.
    const __m256i bytes = _mm256_packus_epi16(q0, divided(s1, n));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::int64_t(x)),
                        _mm256_permute4x64_epi64(bytes, 0xd8));
    return last_pixel(s1);
}

}  // namespace

KV_AVX2 void blur_row_blocks_bpp4(const unsigned char* in, unsigned char* out, int first, int end,
                                  int r, float scale, const narrow_division& narrow, int* sums) {
    const __m128i start = _mm_load_si128(reinterpret_cast<const __m128i*>(sums));
    int x = first;
    if (narrow.usable) {
        // As 16 bits, in all four pixels.
        __m256i before = _mm256_broadcastq_epi64(_mm_packus_epi32(start, start));
        const narrow_lanes n = lanes_of(narrow);
        for (; x < end; x += 8) before = narrow_row_block(in, out, x, r, before, n);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums),
                        _mm_cvtepu16_epi32(_mm256_castsi256_si128(before)));
    } else {
        __m256i before = _mm256_broadcastsi128_si256(start);
        const __m256 k = _mm256_set1_ps(scale);
        for (; x < end; x += 8) before = row_block(in, out, x, r, before, k);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm256_castsi256_si128(before));
    }
}

KV_AVX2 void blur_rows_block_bpp1(const plane& s, const plane& d, int y, int r, float scale) {
    const int width = s.width;
    alignas(32) int start[8] = {};
    for (int k = 0; k < 8; ++k) {
        const unsigned char* row = s.row(y + k);
        for_window_start(0, r, width, [&](int p, int count) { start[k] += count * row[p]; });
    }
    __m256i sum = load_lanes(start);
    const __m256i offsets = row_offsets(s.pitch);
    const __m256 k = _mm256_set1_ps(scale);
    const unsigned char* first = s.row(y);
    for (int x = 0; x < width; ++x) {
        sum = _mm256_add_epi32(sum, gather_bytes(first, offsets, s.pitch,
                                                 clamp_to(x + std::int64_t(r), width), width));
        scatter_bytes(d, y, x, scaled_rounded(sum, k));
        sum =
            _mm256_sub_epi32(sum, gather_bytes(first, offsets, s.pitch, std::max(x - r, 0), width));
    }
}

// Eight ints of sums at lane: the entering bytes in, the rounded output back; the leaving
// bytes out of the stored sums.
KV_AVX2 inline __m256i column_lanes(int* lane, const unsigned char* in, const unsigned char* out,
                                    __m256 k) {
    auto* p = reinterpret_cast<__m256i*>(lane);
    const __m256i sum = _mm256_add_epi32(_mm256_load_si256(p), widen8(in));
    _mm256_store_si256(p, _mm256_sub_epi32(sum, widen8(out)));
    return rounded(sum, k);
}

KV_AVX2 void blur_column_step(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                              unsigned char* to, int count, const box_window& window) {
    int* const sums = static_cast<int*>(sum_bytes);
    const __m256 k = _mm256_set1_ps(window.scale);
    for (int b = 0; b < count; b += 32) {
        const __m256i v0 = column_lanes(sums + b, in + b, out + b, k);
        const __m256i v1 = column_lanes(sums + b + 8, in + b + 8, out + b + 8, k);
        const __m256i v2 = column_lanes(sums + b + 16, in + b + 16, out + b + 16, k);
        const __m256i v3 = column_lanes(sums + b + 24, in + b + 24, out + b + 24, k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + b), packed_in_order(v0, v1, v2, v3));
    }
}

// Sixteen 16-bit sums at lane: the entering bytes in, the output back; the leaving bytes out of
// the stored sums.
KV_AVX2 inline __m256i narrow_column_lanes(std::uint16_t* lane, const unsigned char* in,
                                           const unsigned char* out, const narrow_lanes& n) {
    auto* p = reinterpret_cast<__m256i*>(lane);
    const __m256i sum = _mm256_add_epi16(_mm256_load_si256(p), widen16(in));
    _mm256_store_si256(p, _mm256_sub_epi16(sum, widen16(out)));
    return divided(sum, n);
}

KV_AVX2 void blur_column_step_narrow(const unsigned char* in, const unsigned char* out,
                                     void* sum_bytes, unsigned char* to, int count,
                                     const box_window& window) {
    auto* const sums = static_cast<std::uint16_t*>(sum_bytes);
    const narrow_lanes n = lanes_of(window.narrow);
    for (int b = 0; b < count; b += 32) {
        const __m256i q0 = narrow_column_lanes(sums + b, in + b, out + b, n);
        const __m256i q1 = narrow_column_lanes(sums + b + 16, in + b + 16, out + b + 16, n);
        // The pack works within 128-bit halves.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + b),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xd8));
    }
}

}  // namespace kv::filters::avx2
