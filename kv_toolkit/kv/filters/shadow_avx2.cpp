// Artificial drop shadow: the AVX2 steps over whole 32-byte blocks at 32-byte-aligned
// addresses, with streaming loads and stores (the caller fences).

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {

// Scales each byte by strength, rounds it to the nearest value, and keeps it within 0 ... 255.
// With strength 1.5, 100 becomes 150, and 200 becomes 300, which is capped to 255. Negative
// products reach the packs as negative ints, and the unsigned pack at the end turns them into 0.
KV_AVX2 void shadow_strength_blocks(unsigned char* bytes, std::int64_t blocks, float strength) {
    const __m256 k = _mm256_set1_ps(strength), top = _mm256_set1_ps(255.0f);
    // The two packs work inside each 128-bit half, so the packed dwords come out as x0 low, x1
    // low, x2 low, x3 low, x0 high, x1 high, x2 high, x3 high; picking dwords 0, 4, 1, 5, 2, 6, 3,
    // 7 puts the 32 bytes back in source order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::int64_t i = 0; i < blocks; ++i) {
        auto* p = reinterpret_cast<__m256i*>(bytes + 32 * i);
        const __m256i v = _mm256_stream_load_si256(p);
        __m256i x[4];
        for (int j = 0; j < 4; ++j) {
            // j picks an 8-byte quarter of the block: j = 0 is bytes 0-7, j = 1 is bytes 8-15, j =
            // 2 is bytes 16-23, and j = 3 is bytes 24-31.
            const __m128i half = j < 2 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
            const __m256i wide = _mm256_cvtepu8_epi32(j % 2 ? _mm_srli_si128(half, 8) : half);
            // 255 caps products the conversion could not hold; NaN stays NaN and becomes 0.
            x[j] =
                _mm256_cvtps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_cvtepi32_ps(wide), k)));
        }
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(x[0], x[1]), _mm256_packs_epi32(x[2], x[3]));
        _mm256_stream_si256(p, _mm256_permutevar8x32_epi32(packed, order));
    }
}

// Lowers each shadow byte by its mask byte with unsigned saturation, so 200 minus 250 gives 0
// rather than wrapping. The mask is read with unaligned loads and needs no alignment.
KV_AVX2 void shadow_combine_blocks(unsigned char* shadow, const unsigned char* mask,
                                   std::int64_t blocks) {
    for (std::int64_t i = 0; i < blocks; ++i) {
        auto* p = reinterpret_cast<__m256i*>(shadow + 32 * i);
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + 32 * i));
        _mm256_stream_si256(p, _mm256_subs_epu8(_mm256_stream_load_si256(p), m));
    }
}

// Each block is eight 32-bit pixels and eight shadow bytes. The top byte becomes min(a + s, 255),
// and the three lower bytes are scaled by the pixel's own a / 255. With a = 128, s = 100 and a
// channel of 200, alpha becomes 228 and the channel becomes 200 x 128 / 255 ≈ 100.4, which rounds
// to 100.
KV_AVX2 void shadow_apply_blocks(pixel_argb* pixels, const unsigned char* shadow,
                                 std::int64_t blocks) {
    const __m256i low = _mm256_set1_epi32(0xff);
    // The float nearest 1 / 255, so a * inverse maps alpha 0 ... 255 onto 0 ... 1.
    const __m256 inverse = _mm256_set1_ps(0.003921568859368563f);
    for (std::int64_t i = 0; i < blocks; ++i) {
        auto* p = reinterpret_cast<__m256i*>(pixels + 8 * i);
        const __m256i v = _mm256_stream_load_si256(p);
        const __m256i s =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadow + 8 * i)));
        const __m256i a = _mm256_srli_epi32(v, 24);
        const __m256 fa = _mm256_mul_ps(_mm256_cvtepi32_ps(a), inverse);
        // Alpha is raised and capped before the colour loop, but fa is still the old alpha, so
        // colours are scaled by the alpha the pixel had before the shadow.
        __m256i out = _mm256_slli_epi32(_mm256_min_epi32(_mm256_add_epi32(a, s), low), 24);
        // The shifts 0, 8 and 16 visit the three lower bytes; the top byte was already placed by
        // the line above.
        for (int shift = 0; shift < 24; shift += 8) {
            const __m256i c = _mm256_and_si256(_mm256_srli_epi32(v, shift), low);
            const __m256i scaled = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(c), fa));
            out = _mm256_or_si256(out, _mm256_slli_epi32(scaled, shift));
        }
        _mm256_stream_si256(p, out);
    }
}

}  // namespace kv::filters::avx2
