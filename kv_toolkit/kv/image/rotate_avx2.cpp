// The AVX2 row functions of the rotation. Every function that uses AVX2 carries the target
// attribute itself; the rest of the program is built for SSE2.
#include <immintrin.h>

#include <cstdint>

#include "kv/image/rotate.h"
#include "kv/image/rotate_kernels.h"

namespace kv::detail {

namespace {

using namespace rotate_kernels;

// Holds the broadcast constants of a band: the turn's cos and sin, the centre, and the limits and
// row length used to clamp and index the gathers.
struct lanes8 {
    __m256 c, s, cx, cy;
    __m256i last_x, last_y, width;
};

// Clamps each lane into 0 to last; with last set to 255 it also limits the blended channel values.
__attribute__((target("avx2"))) inline __m256i clamp8(__m256i v, __m256i last) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), last);
}

// Pixel indices y * width + x of 8 clamped places, for the gathers from row 0.
__attribute__((target("avx2"))) inline __m256i index8(const lanes8& l, __m256i x, __m256i y) {
    // The gathers reach pixel (x, y) at first plus y * width + x pixels, so they rely on the
    // source's rows lying end to end from row 0. mullo keeps the low 32 bits of the product.
    return _mm256_add_epi32(_mm256_mullo_epi32(clamp8(y, l.last_y), l.width), clamp8(x, l.last_x));
}

// 8 values of 0-255 (or beyond, saturated) in 32-bit lanes to 8 bytes.
__attribute__((target("avx2"))) inline void store_bytes8(unsigned char* out, __m256i v) {
    // Signed saturation to 16 bits, then unsigned saturation to 8 bits, keeps the 8 values in lane
    // order: 300 becomes 255 and -4 becomes 0.
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    // Writes exactly 8 bytes, one per pixel.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

template <int bpp>
__attribute__((target("avx2"))) inline __m256i gather8(const unsigned char* first, __m256i index) {
    if constexpr (bpp == 4) {
        // With scale 4, each index is a pixel number and each lane receives a whole 4-byte pixel.
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(first), index, 4);
    } else {
        // 4 bytes from each byte's place: a 1-byte store keeps spare bytes after its pixels.
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(first), index, 1);
        // Scale 1 makes the index a byte offset, which matches 1-byte pixels; the mask keeps the
        // lowest byte, the pixel's own on x86.
        return _mm256_and_si256(v, _mm256_set1_epi32(0xff));
    }
}

// Channel k of 8 gathered pixels as floats.
__attribute__((target("avx2"))) inline __m256 channel8(__m256i pixels, int k) {
    // Channel 0 is the lowest byte of the gathered 32-bit pixel.
    const __m256i bytes =
        _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * k), _mm256_set1_epi32(0xff));
    return _mm256_cvtepi32_ps(bytes);
}

// Nearest: halves to even; the 8 source pixels fetched at once.
template <int bpp>
__attribute__((target("avx2"))) void nearest8(const rotation_rows& rows, const lanes8& l, __m256 sx,
                                              __m256 sy, unsigned char* out) {
    // cvtps rounds halves to even under the default rounding mode, so 2.5 reads column 2 and 3.5
    // reads column 4.
    const __m256i index = index8(l, _mm256_cvtps_epi32(sx), _mm256_cvtps_epi32(sy));
    const __m256i pixels = gather8<bpp>(rows.source.first, index);
    if constexpr (bpp == 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    else
        store_bytes8(out, pixels);
}

// Bilinear: the four neighbours of 8 pixels gathered, each channel blended in single
// precision, halves to even, packed with saturation.
template <int bpp>
__attribute__((target("avx2"))) void bilinear8(const rotation_rows& rows, const lanes8& l,
                                               __m256 sx, __m256 sy, unsigned char* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    // For example, sx 10.25 gives flx 10, fx 0.25 and gx 0.75, so columns 10 and 11 are weighted
    // 0.75 and 0.25.
    const __m256 flx = _mm256_floor_ps(sx), fly = _mm256_floor_ps(sy);
    const __m256 fx = _mm256_sub_ps(sx, flx), fy = _mm256_sub_ps(sy, fly);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    const __m256i x0 = _mm256_cvttps_epi32(flx), y0 = _mm256_cvttps_epi32(fly);
    // x1 and y1 may fall one past the last column or row. index8 clamps them, so at the edge both
    // taps read the same pixel.
    const __m256i x1 = _mm256_add_epi32(x0, _mm256_set1_epi32(1));
    const __m256i y1 = _mm256_add_epi32(y0, _mm256_set1_epi32(1));
    const __m256i q00 = gather8<bpp>(rows.source.first, index8(l, x0, y0));
    const __m256i q10 = gather8<bpp>(rows.source.first, index8(l, x1, y0));
    const __m256i q01 = gather8<bpp>(rows.source.first, index8(l, x0, y1));
    const __m256i q11 = gather8<bpp>(rows.source.first, index8(l, x1, y1));
    __m256i packed = _mm256_setzero_si256();
    // Blends four channels for 4-byte pixels and one for 1-byte pixels.
    for (int k = 0; k < (bpp == 4 ? 4 : 1); ++k) {
        const __m256 left =
            _mm256_add_ps(_mm256_mul_ps(gy, channel8(q00, k)), _mm256_mul_ps(fy, channel8(q01, k)));
        const __m256 right =
            _mm256_add_ps(_mm256_mul_ps(gy, channel8(q10, k)), _mm256_mul_ps(fy, channel8(q11, k)));
        // Blends vertically within each column first, then horizontally, rounding halves to even.
        const __m256i v =
            _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(gx, left), _mm256_mul_ps(fx, right)));
        const __m256i byte = clamp8(v, _mm256_set1_epi32(255));
        // Each clamped channel returns to its byte position k.
        packed = _mm256_or_si256(packed, _mm256_slli_epi32(byte, 8 * k));
    }
    if constexpr (bpp == 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    else
        store_bytes8(out, packed);
}

// Groups of 8 along each row, then the rest singly.
template <int bpp>
__attribute__((target("avx2"))) void rotate_rows_grouped(const rotation_rows& rows, QRect band,
                                                         float radians, bool interpolate) {
    const frame f = frame_of(radians, rows.width, rows.height);
    lanes8 l;
    l.c = _mm256_set1_ps(f.c);
    l.s = _mm256_set1_ps(f.s);
    l.cx = _mm256_set1_ps(f.cx);
    l.cy = _mm256_set1_ps(f.cy);
    l.last_x = _mm256_set1_epi32(rows.width - 1);
    l.last_y = _mm256_set1_epi32(rows.height - 1);
    l.width = _mm256_set1_epi32(rows.width);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // For a band from 3 to 20, the limit is 16: groups start at 3 and 11, end is 19, and columns
    // 19 and 20 are done singly.
    const int end = groups_end(band.left(), band.right(), 8);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        unsigned char* out = rows.result.row(y);
        const float dy = float(y) - f.cy;
        // Row-only terms are broadcast once per row.
        const __m256 dys = _mm256_set1_ps(dy * f.s), dyc = _mm256_set1_ps(dy * f.c);
        int x = band.left();
        for (; x < end; x += 8) {
            // The lanes hold columns x to x + 7, computed with the same formulas as
            // source_position.
            const __m256 dx = _mm256_sub_ps(
                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lanes)), l.cx);
            const __m256 sx = _mm256_add_ps(l.cx, _mm256_add_ps(_mm256_mul_ps(dx, l.c), dys));
            const __m256 sy = _mm256_add_ps(l.cy, _mm256_sub_ps(dyc, _mm256_mul_ps(dx, l.s)));
            // The byte offset is formed in 64 bits.
            unsigned char* to = out + std::int64_t(x) * bpp;
            if (interpolate)
                bilinear8<bpp>(rows, l, sx, sy, to);
            else
                nearest8<bpp>(rows, l, sx, sy, to);
        }
        // Leftover columns go through single_pixel, where nearest truncates toward zero.
        for (; x <= band.right(); ++x)
            single_pixel<bpp>(rows, f, x, y, interpolate, out + std::int64_t(x) * bpp);
    }
}

// The 3-byte form places every pixel on its own.
__attribute__((target("avx2"))) void rotate_rows_single(const rotation_rows& rows, QRect band,
                                                        float radians, bool interpolate) {
    // Every pixel goes through single_pixel, the step the grouped forms use only for leftover
    // columns.
    const frame f = frame_of(radians, rows.width, rows.height);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        unsigned char* out = rows.result.row(y);
        for (int x = band.left(); x <= band.right(); ++x)
            single_pixel<3>(rows, f, x, y, interpolate, out + std::int64_t(x) * 3);
    }
}

}  // namespace

template <int bpp>
__attribute__((target("avx2"))) void rotate_band_avx2(const rotation_rows& rows, QRect band,
                                                      float radians, bool interpolate) {
    // 3-byte pixels take the one-at-a-time path; 1-byte and 4-byte pixels take the grouped one.
    if constexpr (bpp == 3)
        rotate_rows_single(rows, band, radians, interpolate);
    else
        rotate_rows_grouped<bpp>(rows, band, radians, interpolate);
}

// The forms built are 1, 3 and 4 bytes per pixel.
template void rotate_band_avx2<1>(const rotation_rows&, QRect, float, bool);
template void rotate_band_avx2<3>(const rotation_rows&, QRect, float, bool);
template void rotate_band_avx2<4>(const rotation_rows&, QRect, float, bool);

}  // namespace kv::detail
