// Feathering next to transparency: the AVX2 parts of the 4-byte passes.

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {
namespace {

// The pixels with alpha replaced by float(sum - g) * k4, rounded and clamped, where their alpha
// is above 0; the others as they are.
KV_AVX2 inline __m256i feathered(__m256i pixels, __m256i sum, __m256i g, __m256 k4) {
    const __m256i alpha = scaled_rounded(_mm256_sub_epi32(sum, g), k4);
    const __m256i fresh = _mm256_or_si256(_mm256_and_si256(pixels, _mm256_set1_epi32(0x00ffffff)),
                                          _mm256_slli_epi32(alpha, 24));
    const __m256i covered =
        _mm256_cmpgt_epi32(_mm256_srli_epi32(pixels, 24), _mm256_setzero_si256());
    return _mm256_blendv_epi8(pixels, fresh, covered);
}

KV_AVX2 inline __m256i load_pixels(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Pixels x ... x + 7 of a row, all windows inside it, from the alpha sum of x - 1 (in every
// lane of before): the differences of the entering and leaving alphas summed up along the
// block. Returns the sum of x + 7 in every lane.
KV_AVX2 inline __m256i feather_block(const pixel_argb* in, pixel_argb* out, int x, int r,
                                     __m256i before, __m256i g, __m256 k4) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const __m256i entering = _mm256_srli_epi32(load_pixels(p + 4 * (std::int64_t(x) + r)), 24);
    const __m256i leaving = _mm256_srli_epi32(load_pixels(p + 4 * (std::int64_t(x) - r - 1)), 24);
    __m256i d = _mm256_sub_epi32(entering, leaving);
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    // The high half adds the low half's last.
    const __m256i low = _mm256_permute2x128_si256(d, d, 0x08);
    d = _mm256_add_epi32(d, _mm256_shuffle_epi32(low, 0xff));
    const __m256i sums = _mm256_add_epi32(before, d);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        feathered(load_pixels(p + 4 * std::int64_t(x)), sums, g, k4));
    return _mm256_permutevar8x32_epi32(sums, _mm256_set1_epi32(7));
}

}  // namespace

KV_AVX2 int feather_row_blocks_bpp4(const pixel_argb* in, pixel_argb* out, int first, int end,
                                    int r, int g, float k4, int before) {
    __m256i sums = _mm256_set1_epi32(before);
    const __m256i gv = _mm256_set1_epi32(g);
    const __m256 k = _mm256_set1_ps(k4);
    for (int x = first; x < end; x += 8) sums = feather_block(in, out, x, r, sums, gv, k);
    return _mm256_cvtsi256_si32(sums);
}

KV_AVX2 void feather_columns_bpp4(const plane& s, const plane& d, int first, int count, int y1,
                                  int y2, int r, int g, float k4, int* sums) {
    const std::int64_t at = 4 * std::int64_t(first);
    const __m256i gv = _mm256_set1_epi32(g);
    const __m256 k = _mm256_set1_ps(k4);
    for (int y = y1; y <= y2; ++y) {
        const unsigned char* in = s.row(clamp_to(y + std::int64_t(r), s.height)) + at;
        const unsigned char* out = s.row(std::max(y - r, 0)) + at;
        const unsigned char* temporary = s.row(y) + at;
        unsigned char* to = d.row(y) + at;
        for (int j = 0; j < count; j += 8) {
            auto* lane = reinterpret_cast<__m256i*>(sums + j);
            const __m256i sum = _mm256_add_epi32(_mm256_loadu_si256(lane),
                                                 _mm256_srli_epi32(load_pixels(in + 4 * j), 24));
            _mm256_storeu_si256(
                lane, _mm256_sub_epi32(sum, _mm256_srli_epi32(load_pixels(out + 4 * j), 24)));
            const __m256i t = load_pixels(temporary + 4 * j);
            const __m256i covered =
                _mm256_cmpgt_epi32(_mm256_srli_epi32(t, 24), _mm256_setzero_si256());
            auto* target = reinterpret_cast<__m256i*>(to + 4 * j);
            // Pixels whose temporary alpha is 0 keep the image's own bytes.
            _mm256_storeu_si256(target, _mm256_blendv_epi8(_mm256_loadu_si256(target),
                                                           feathered(t, sum, gv, k), covered));
        }
    }
}

}  // namespace kv::filters::avx2
