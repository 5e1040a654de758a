// Box blur: the AVX2 parts.

#include <cstring>

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {
namespace {

// 8 bytes widened into eight int lanes.
KV_AVX2 inline __m256i widen8(const unsigned char* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Pixel x of two rows, widened: the first row's four bytes in the low half.
KV_AVX2 inline __m256i pixel_pair(const unsigned char* a, const unsigned char* b, std::int64_t x) {
    int va, vb;
    std::memcpy(&va, a + 4 * x, 4);
    std::memcpy(&vb, b + 4 * x, 4);
    return _mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(va), _mm_cvtsi32_si128(vb)));
}

KV_AVX2 inline void pair_step(__m256i& sum, const unsigned char* a, const unsigned char* b,
                              unsigned char* oa, unsigned char* ob, int x, int entering,
                              int leaving, __m256 k) {
    sum = _mm256_add_epi32(sum, pixel_pair(a, b, entering));
    const __m256i v = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), k));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, v), v);
    const int first = _mm256_cvtsi256_si32(bytes);
    const int second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(oa + 4 * std::int64_t(x), &first, 4);
    std::memcpy(ob + 4 * std::int64_t(x), &second, 4);
    sum = _mm256_sub_epi32(sum, pixel_pair(a, b, leaving));
}

}  // namespace

KV_AVX2 void blur_row_pair_bpp4(const unsigned char* a, const unsigned char* b, unsigned char* oa,
                                unsigned char* ob, int width, int r, float scale) {
    alignas(32) int start[8] = {};
    for_window_start(0, r, width, [&](int p, int count) {
        for (int c = 0; c < 4; ++c) {
            start[c] += count * a[4 * std::int64_t(p) + c];
            start[4 + c] += count * b[4 * std::int64_t(p) + c];
        }
    });
    __m256i sum = load_lanes(start);
    const __m256 k = _mm256_set1_ps(scale);
    // Clamped near the edges only.
    const int inner_first = std::min(r, width);
    const int inner_end = int(std::max<std::int64_t>(inner_first, std::int64_t(width) - r));
    int x = 0;
    for (; x < inner_first; ++x)
        pair_step(sum, a, b, oa, ob, x, clamp_to(x + std::int64_t(r), width), 0, k);
    for (; x < inner_end; ++x) pair_step(sum, a, b, oa, ob, x, x + r, x - r, k);
    for (; x < width; ++x) pair_step(sum, a, b, oa, ob, x, width - 1, std::max(x - r, 0), k);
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

KV_AVX2 void blur_column_step(const unsigned char* in, const unsigned char* out, int* sums,
                              unsigned char* to, int count, int r) {
    const __m256 k = _mm256_set1_ps(1.0f / float(2 * r + 1));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int b = 0; b < count; b += 32) {
        __m256i v[4];
        for (int i = 0; i < 4; ++i) {
            auto* lane = reinterpret_cast<__m256i*>(sums + b + 8 * i);
            const __m256i sum = _mm256_add_epi32(_mm256_load_si256(lane), widen8(in + b + 8 * i));
            v[i] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), k));
            _mm256_store_si256(lane, _mm256_sub_epi32(sum, widen8(out + b + 8 * i)));
        }
        // The packs work within 128-bit halves: put the four-byte groups back in order.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + b),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
}

}  // namespace kv::filters::avx2
