#pragma once

// The per-pixel steps shared by the SSE2 and AVX2 row functions of the rotation and by the
// 3-channel store's sample_bilinear. Plain SSE2: they inline into the AVX2 functions too.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kv/image/float_to_int.h"
#include "kv/image/rotate.h"

namespace kv::rotate_kernels {

// What a band computes once: cos and sin of the angle and the centre (width / 2, height / 2).
struct frame {
    float c;
    float s;
    float cx;
    float cy;
};

inline frame frame_of(float radians, int width, int height) {
    return {std::cos(radians), std::sin(radians), float(width) * 0.5f, float(height) * 0.5f};
}

// Where result pixel (x, y) comes from, each step rounded to single precision.
inline void source_position(const frame& f, int x, int y, float& sx, float& sy) {
    const float dx = float(x) - f.cx, dy = float(y) - f.cy;
    sx = f.cx + (dx * f.c + dy * f.s);
    sy = f.cy + (dy * f.c - dx * f.s);
}

inline int clamp_index(int v, int last) {
    return v < 0 ? 0 : (v > last ? last : v);
}

template <int bpp>
inline void copy_pixel(unsigned char* to, const unsigned char* from) {
    std::memcpy(to, from, bpp);
}

// The four neighbours of a bilinear sample, clamped into the image, and the weights of the
// second column and row.
struct taps {
    int x0, x1, y0, y1;
    float fx, fy;
};

// From the floor of the position (as a whole number) and the fractions.
inline taps make_taps(int x0, int y0, float fx, float fy, int width, int height) {
    return {clamp_index(x0, width - 1),
            clamp_index(x0 + 1, width - 1),
            clamp_index(y0, height - 1),
            clamp_index(y0 + 1, height - 1),
            fx,
            fy};
}

inline taps taps_of(float sx, float sy, int width, int height) {
    const float fx0 = std::floor(sx), fy0 = std::floor(sy);
    return make_taps(truncated(fx0), truncated(fy0), sx - fx0, sy - fy0, width, height);
}

// 4 bytes to 4 floats.
inline __m128 load_bytes4(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}

// One 4-byte pixel, its channels in the 4 lanes; halves round to even, packed with saturation.
inline void blend_bpp4(const pixel_rows& source, const taps& t, unsigned char* out) {
    const __m128 p00 = load_bytes4(source.at(t.x0, t.y0, 4));
    const __m128 p10 = load_bytes4(source.at(t.x1, t.y0, 4));
    const __m128 p01 = load_bytes4(source.at(t.x0, t.y1, 4));
    const __m128 p11 = load_bytes4(source.at(t.x1, t.y1, 4));
    const __m128 fx = _mm_set1_ps(t.fx), fy = _mm_set1_ps(t.fy);
    const __m128 gx = _mm_set1_ps(1.0f - t.fx), gy = _mm_set1_ps(1.0f - t.fy);
    const __m128 left = _mm_add_ps(_mm_mul_ps(gy, p00), _mm_mul_ps(fy, p01));
    const __m128 right = _mm_add_ps(_mm_mul_ps(gy, p10), _mm_mul_ps(fy, p11));
    const __m128i v = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(gx, left), _mm_mul_ps(fx, right)));
    const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
    std::memcpy(out, &bytes, 4);
}

// One byte; halves round away from zero.
inline void blend_bpp1(const pixel_rows& source, const taps& t, unsigned char* out) {
    const float p00 = *source.at(t.x0, t.y0, 1), p10 = *source.at(t.x1, t.y0, 1);
    const float p01 = *source.at(t.x0, t.y1, 1), p11 = *source.at(t.x1, t.y1, 1);
    const float gx = 1.0f - t.fx, gy = 1.0f - t.fy;
    *out = saturated_byte(rounded(gx * (gy * p00 + t.fy * p01) + t.fx * (gy * p10 + t.fy * p11)));
}

// The 3-channel blend, step by step: every product rounded on its own (half up), each sum
// limited to 255.
inline void blend_bpp3(const pixel_rows& source, const taps& t, unsigned char* out) {
    const auto r = [](float product) {
        const int v = truncated(double(product) + 0.5);
        return v < 0 ? 0 : v;
    };
    const auto limited = [](int v) { return v > 255 ? 255 : v; };
    const unsigned char* p00 = source.at(t.x0, t.y0, 3);
    const unsigned char* p10 = source.at(t.x1, t.y0, 3);
    const unsigned char* p01 = source.at(t.x0, t.y1, 3);
    const unsigned char* p11 = source.at(t.x1, t.y1, 3);
    const float gx = 1.0f - t.fx, gy = 1.0f - t.fy;
    for (int c = 0; c < 3; ++c) {
        const int a = limited(r(float(p00[c]) * gy) + r(float(p01[c]) * t.fy));
        const int b = limited(r(float(p10[c]) * gy) + r(float(p11[c]) * t.fy));
        out[c] = static_cast<unsigned char>(limited(r(float(a) * gx) + r(float(b) * t.fx)));
    }
}

template <int bpp>
inline void blend(const pixel_rows& source, const taps& t, unsigned char* out) {
    if constexpr (bpp == 4)
        blend_bpp4(source, t, out);
    else if constexpr (bpp == 3)
        blend_bpp3(source, t, out);
    else
        blend_bpp1(source, t, out);
}

// A pixel outside the groups: nearest truncates toward zero.
template <int bpp>
inline void single_pixel(const rotation_rows& rows, const frame& f, int x, int y, bool interpolate,
                         unsigned char* out) {
    float sx, sy;
    source_position(f, x, y, sx, sy);
    if (interpolate) {
        blend<bpp>(rows.source, taps_of(sx, sy, rows.width, rows.height), out);
    } else {
        const int col = clamp_index(truncated(sx), rows.width - 1);
        const int row = clamp_index(truncated(sy), rows.height - 1);
        copy_pixel<bpp>(out, rows.source.at(col, row, bpp));
    }
}

// The first column after the groups of n pixels that start at band.left(): groups follow one
// another while one starts below (right / n) * n and ends inside the band.
inline int groups_end(int left, int right, int n) {
    const int limit = (right / n) * n;
    int x = left;
    while (x < limit && x + n - 1 <= right) x += n;
    return x;
}

}  // namespace kv::rotate_kernels
