// Box blur: the AVX2 parts.

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {
namespace {

// 8 bytes widened into eight int lanes.
KV_AVX2 inline __m256i widen8(const unsigned char* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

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

KV_AVX2 void blur_columns(const plane& s, const plane& d, std::int64_t offset, int count, int y1,
                          int y2, int r, float scale) {
    const column_sums start(s, offset, count, y1, r);
    int* const sums = start.data();
    const __m256 k = _mm256_set1_ps(scale);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int y = y1; y <= y2; ++y) {
        const unsigned char* in = s.row(clamp_to(y + std::int64_t(r), s.height)) + offset;
        const unsigned char* out = s.row(std::max(y - r, 0)) + offset;
        unsigned char* to = d.row(y) + offset;
        for (int b = 0; b < count; b += 32) {
            __m256i v[4];
            for (int i = 0; i < 4; ++i) {
                auto* lane = reinterpret_cast<__m256i*>(sums + b + 8 * i);
                const __m256i sum =
                    _mm256_add_epi32(_mm256_load_si256(lane), widen8(in + b + 8 * i));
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
}

}  // namespace kv::filters::avx2
