// Feathering next to transparency: the forms, their scalar and SSE2 parts. Only covered pixels
// (byte or alpha above 0) change, and of 4-byte pixels only the alpha. The 4-byte passes also
// stand behind the 4-byte erosion entries, which no member reaches.

#include <emmintrin.h>

#include "kv/filters/filter_frame.h"
#include "kv/filters/kernels_avx2.h"

namespace kv {
namespace filters {
namespace {

// The scale constants, in single precision and in this order. D = 255 (2r + 1) is the sum of a
// fully covered window.
struct constants {
    explicit constants(int r) {
        const int d = 255 * (2 * r + 1);
        k1 = 255.0f / float(d);
        e = 0.5f * float(d);
        kc = 255.0f / (float(d) - e);
        g = int(0.5f * float(d));
        k4 = 255.0f / float(d - g);
    }
    float k1, e, kc;
    int g;
    float k4;
};

inline pixel_argb* pixels(const plane& p, int y) {
    return reinterpret_cast<pixel_argb*>(p.row(y));
}
inline pixel_argb with_alpha(pixel_argb p, int alpha) {
    return (p & 0x00ffffffu) | (pixel_argb(alpha) << 24);
}

void row_bpp1(const plane& s, const plane& d, int y, int r, float k1) {
    const unsigned char* in = s.row(y);
    unsigned char* out = d.row(y);
    slide(
        0, s.width - 1, r, s.width, 0, [&](int p) { return int(in[p]); },
        [&](int x, int sum) { out[x] = in[x] == 0 ? 0 : saturated(truncated(float(sum) * k1)); });
}

void column_bpp1(const plane& s, const plane& d, int x, int y1, int y2, int r, float e, float kc) {
    slide(
        y1, y2, r, s.height, 0, [&](int p) { return int(s.row(p)[x]); },
        [&](int y, int sum) {
            if (s.row(y)[x] != 0) d.row(y)[x] = saturated(truncated((float(sum) - e) * kc));
        });
}

void row_bpp4(const plane& s, const plane& d, int y, int r, int g, float k4) {
    const pixel_argb* in = pixels(s, y);
    pixel_argb* out = pixels(d, y);
    slide(
        0, s.width - 1, r, s.width, 0, [&](int p) { return int(in[p] >> 24); },
        [&](int x, int sum) {
            const pixel_argb p = in[x];
            out[x] = p >> 24 ? with_alpha(p, saturated(truncated(float(sum - g) * k4))) : p;
        });
}

void column_bpp4(const plane& s, const plane& d, int x, int y1, int y2, int r, int g, float k4) {
    slide(
        y1, y2, r, s.height, 0, [&](int p) { return int(pixels(s, p)[x] >> 24); },
        [&](int y, int sum) {
            const pixel_argb t = pixels(s, y)[x];
            if (t >> 24) pixels(d, y)[x] = with_alpha(t, saturated(truncated(float(sum - g) * k4)));
        });
}

inline __m128i load_alphas(const pixel_argb* p) {
    return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 24);
}

// The vector columns of a band, count pixels from column first (a multiple of 4), row by row:
// one running alpha sum per column, rounded output 4 pixels at a time.
void columns_sse2(const plane& s, const plane& d, int first, int count, int y1, int y2, int r,
                  int g, float k4) {
    const column_sums start(s, 4 * std::int64_t(first), count, y1, r, 4, 3);
    int* const sums = start.data();
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(255), gv = _mm_set1_epi32(g);
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    const __m128 k = _mm_set1_ps(k4);
    for (int y = y1; y <= y2; ++y) {
        const pixel_argb* in = pixels(s, clamp_to(y + std::int64_t(r), s.height)) + first;
        const pixel_argb* out = pixels(s, std::max(y - r, 0)) + first;
        const pixel_argb* temporary = pixels(s, y) + first;
        pixel_argb* to = pixels(d, y) + first;
        for (int j = 0; j < count; j += 4) {
            auto* lane = reinterpret_cast<__m128i*>(sums + j);
            const __m128i sum = _mm_add_epi32(_mm_load_si128(lane), load_alphas(in + j));
            _mm_store_si128(lane, _mm_sub_epi32(sum, load_alphas(out + j)));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(temporary + j));
            __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(sum, gv)), k));
            v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
            const __m128i over = _mm_cmpgt_epi32(v, top);
            v = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
            const __m128i fresh = _mm_or_si128(_mm_and_si128(t, colour), _mm_slli_epi32(v, 24));
            // Pixels whose temporary alpha is 0 keep the image's own bytes.
            const __m128i covered = _mm_cmpgt_epi32(_mm_srli_epi32(t, 24), zero);
            auto* target = reinterpret_cast<__m128i*>(to + j);
            _mm_storeu_si128(target,
                             _mm_or_si128(_mm_and_si128(covered, fresh),
                                          _mm_andnot_si128(covered, _mm_loadu_si128(target))));
        }
    }
}

// Rows of the AVX2 8-row blocks in a band: blocks start at y1, y1 + 8, ... while the start is
// at most 8 floor(y2 / 8) - 8.
int block_rows(int y1, int y2) {
    const int last = y2 / 8 * 8 - 8;
    return last >= y1 ? ((last - y1) / 8 + 1) * 8 : 0;
}

template <typename Impl>
void feather_form(image_unified<Impl>& img, int radius, int bpp, isa set, const char* timer_name) {
    const int r = radius;
    const constants c(r);
    const bool avx = set == isa::avx2;
    pass rows_pass, columns_pass;
    if (bpp == 1) {
        rows_pass = [=](const plane& s, const plane& d, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) row_bpp1(s, d, y, r, c.k1);
        };
        columns_pass = [=](const plane& s, const plane& d, QRect band) {
            for (int x = band.left(); x <= band.right(); ++x)
                column_bpp1(s, d, x, band.top(), band.bottom(), r, c.e, c.kc);
        };
    } else {
        rows_pass = [=](const plane& s, const plane& d, QRect band) {
            const int blocks = avx && gather_fits(s, 4) ? block_rows(band.top(), band.bottom()) : 0;
            split_rows(
                band.top(), band.bottom(), blocks,
                [&](int y) { avx2::feather_rows_block_bpp4(s, d, y, r, c.g, c.k4); },
                [&](int y) { row_bpp4(s, d, y, r, c.g, c.k4); });
        };
        columns_pass = [=](const plane& s, const plane& d, QRect band) {
            const int y1 = band.top(), y2 = band.bottom();
            split_columns(
                band.left(), band.right(), avx ? 32 : 16,
                [&](int first, int end) {
                    (avx ? avx2::feather_columns_bpp4 : columns_sse2)(s, d, first, end - first, y1,
                                                                      y2, r, c.g, c.k4);
                },
                [&](int x) { column_bpp4(s, d, x, y1, y2, r, c.g, c.k4); });
        };
    }
    run_passes(img, timer_name, rows_pass, columns_pass);
}

const char* const bpp1_name = "blur_transparent_adjacent_bpp1 total blur";
const char* const bpp4_name = "blur_transparent_adjacent_bpp4 total blur";
const char* const shrink_name = "shrink_from_transparent_bpp4 total shrink";

}  // namespace
}  // namespace filters

using filters::feather_form;
using filters::isa;

void blur_transparent_adjacent_bpp1_sse2_simple1(filters::gray_image& img, int radius) {
    feather_form(img, radius, 1, isa::sse2, filters::bpp1_name);
}
void blur_transparent_adjacent_bpp1_avx2_simple1(filters::gray_image& img, int radius) {
    feather_form(img, radius, 1, isa::avx2, filters::bpp1_name);
}
void blur_transparent_adjacent_bpp1_sse2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 1, isa::sse2, filters::bpp1_name);
}
void blur_transparent_adjacent_bpp1_avx2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 1, isa::avx2, filters::bpp1_name);
}
void blur_transparent_adjacent_bpp4_sse2_simple4(filters::bgra_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::bpp4_name);
}
void blur_transparent_adjacent_bpp4_avx2_simple4(filters::bgra_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::bpp4_name);
}
void blur_transparent_adjacent_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::bpp4_name);
}
void blur_transparent_adjacent_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::bpp4_name);
}
void blur_transparent_adjacent_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::bpp4_name);
}
void blur_transparent_adjacent_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::bpp4_name);
}

void shrink_from_transparent_bpp4_sse2_simple4(filters::bgra_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::shrink_name);
}
void shrink_from_transparent_bpp4_avx2_simple4(filters::bgra_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::shrink_name);
}
void shrink_from_transparent_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::shrink_name);
}
void shrink_from_transparent_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::shrink_name);
}
void shrink_from_transparent_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 4, isa::sse2, filters::shrink_name);
}
void shrink_from_transparent_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius) {
    feather_form(img, radius, 4, isa::avx2, filters::shrink_name);
}

}  // namespace kv
