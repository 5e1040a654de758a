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
        [&](int x, int sum) {
            out[x] = in[x] == 0 ? 0 : saturated_byte(truncated(float(sum) * k1));
        });
}

void column_bpp1(const plane& s, const plane& d, int x, int y1, int y2, int r, float e, float kc) {
    slide(
        y1, y2, r, s.height, 0, [&](int p) { return int(s.row(p)[x]); },
        [&](int y, int sum) {
            if (s.row(y)[x] != 0) d.row(y)[x] = saturated_byte(truncated((float(sum) - e) * kc));
        });
}

inline __m128i load_alphas(const pixel_argb* p) {
    return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 24);
}

// Pixels p with the alphas v clamped to 0 ... 255 where p's alpha is above 0, else otherwise.
inline __m128i feathered(__m128i p, __m128i v, __m128i otherwise) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(255);
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    const __m128i over = _mm_cmpgt_epi32(v, top);
    v = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
    const __m128i fresh =
        _mm_or_si128(_mm_and_si128(p, _mm_set1_epi32(0x00ffffff)), _mm_slli_epi32(v, 24));
    const __m128i covered = _mm_cmpgt_epi32(_mm_srli_epi32(p, 24), zero);
    return _mm_or_si128(_mm_and_si128(covered, fresh), _mm_andnot_si128(covered, otherwise));
}

// The alpha of a covered pixel from its window's alpha sum: float(sum - g) * k4 rounded (as
// the vector parts round) or truncated, clamped to 0 ... 255.
inline int alpha_from(int sum, int g, float k4, bool rounded) {
    const float v = float(sum - g) * k4;
    return saturated_byte(rounded ? rounded_even(v) : truncated(v));
}

// Pixels x ... x + 3 of a row, all windows inside it, truncated: the differences of the
// entering and leaving alphas summed up along the block, from the sum of x - 1 (in every lane
// of before). Returns the sum of x + 3 in every lane.
inline __m128i truncated_block(const pixel_argb* in, pixel_argb* out, int x, int r, __m128i before,
                               __m128i g, __m128 k4) {
    __m128i d = _mm_sub_epi32(load_alphas(in + x + r), load_alphas(in + x - r - 1));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    const __m128i sums = _mm_add_epi32(before, d);
    const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(sums, g)), k4));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), feathered(p, v, p));
    return _mm_shuffle_epi32(sums, 0xff);
}

int truncated_blocks(const pixel_argb* in, pixel_argb* out, int first, int end, int r, int g,
                     float k4, int before) {
    __m128i sums = _mm_set1_epi32(before);
    const __m128i gv = _mm_set1_epi32(g);
    const __m128 k = _mm_set1_ps(k4);
    for (int x = first; x < end; x += 4) sums = truncated_block(in, out, x, r, sums, gv, k);
    return _mm_cvtsi128_si32(sums);
}

// A row of the 4-byte rows pass: one pixel a step near the clamped ends and between them in
// blocks, of 8 pixels rounded (the AVX2 form's 8-row blocks) or of 4 truncated.
void row_bpp4(const plane& s, const plane& d, int y, int r, int g, float k4, bool rounded) {
    const pixel_argb* in = pixels(s, y);
    pixel_argb* out = pixels(d, y);
    const int width = s.width;
    const auto alpha = [&](int x) { return int(in[x] >> 24); };
    // The window's alpha sum without its entering pixel.
    int sum = 0;
    for_window_start(0, r, width, [&](int p, int count) { sum += count * alpha(p); });
    const auto step = [&](int x) {
        sum += alpha(clamp_to(x + std::int64_t(r), width));
        out[x] = alpha(x) ? with_alpha(in[x], alpha_from(sum, g, k4, rounded)) : in[x];
        sum -= alpha(std::max(x - r, 0));
    };
    along_line(width, r, rounded ? 8 : 4, true, step, [&](int first, int end) {
        // The sum of first - 1 = r: its leaving pixel, 0, back in.
        const int before = sum + alpha(0);
        const int after = rounded
                              ? avx2::feather_row_blocks_bpp4(in, out, first, end, r, g, k4, before)
                              : truncated_blocks(in, out, first, end, r, g, k4, before);
        sum = after - alpha(end - 1 - r);
    });
}

void column_bpp4(const plane& s, const plane& d, int x, int y1, int y2, int r, int g, float k4) {
    slide(
        y1, y2, r, s.height, 0, [&](int p) { return int(pixels(s, p)[x] >> 24); },
        [&](int y, int sum) {
            const pixel_argb t = pixels(s, y)[x];
            if (t >> 24)
                pixels(d, y)[x] = with_alpha(t, saturated_byte(truncated(float(sum - g) * k4)));
        });
}

// The vector columns of a band, count pixels from column first (a multiple of 4), row by row:
// one running alpha sum per column in sums, started, rounded output 4 pixels at a time.
void columns_sse2(const plane& s, const plane& d, int first, int count, int y1, int y2, int r,
                  int g, float k4, int* sums) {
    const __m128i gv = _mm_set1_epi32(g);
    const __m128 k = _mm_set1_ps(k4);
    for (int y = y1; y <= y2; ++y) {
        const pixel_argb* in = pixels(s, clamp_to(y + std::int64_t(r), s.height)) + first;
        const pixel_argb* out = pixels(s, std::max(y - r, 0)) + first;
        const pixel_argb* temporary = pixels(s, y) + first;
        pixel_argb* to = pixels(d, y) + first;
        for (int j = 0; j < count; j += 4) {
            auto* lane = reinterpret_cast<__m128i*>(sums + j);
            const __m128i sum = _mm_add_epi32(_mm_loadu_si128(lane), load_alphas(in + j));
            _mm_storeu_si128(lane, _mm_sub_epi32(sum, load_alphas(out + j)));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(temporary + j));
            const __m128i v =
                _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(sum, gv)), k));
            // Pixels whose temporary alpha is 0 keep the image's own bytes.
            auto* target = reinterpret_cast<__m128i*>(to + j);
            _mm_storeu_si128(target, feathered(t, v, _mm_loadu_si128(target)));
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
    // The 4-byte columns pass's sums: allocated here, as no pass allocates on a worker.
    const column_sums sums(bpp == 4 ? img.width() : 0);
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
            split_rows(
                band.top(), band.bottom(), avx ? block_rows(band.top(), band.bottom()) : 0,
                [&](int y) {
                    for (int k = 0; k < 8; ++k) row_bpp4(s, d, y + k, r, c.g, c.k4, true);
                },
                [&](int y) { row_bpp4(s, d, y, r, c.g, c.k4, false); });
        };
        columns_pass = [=, &sums](const plane& s, const plane& d, QRect band) {
            const int y1 = band.top(), y2 = band.bottom();
            split_columns(
                band.left(), band.right(), avx ? 32 : 16,
                [&](int first, int end) {
                    int* const lanes = sums.start(s, first, end - first, y1, r);
                    (avx ? avx2::feather_columns_bpp4 : columns_sse2)(s, d, first, end - first, y1,
                                                                      y2, r, c.g, c.k4, lanes);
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

// The named forms, one for each store, pixel size and instruction set; the 4-byte erosion
// entries run the feathering passes under their own timer name.
#define KV_FEATHER_FORM(name, image, bpp, set, timer_name)                               \
    void name(filters::image& img, int radius) {                                         \
        filters::feather_form(img, radius, bpp, filters::isa::set, filters::timer_name); \
    }
KV_FEATHER_FORM(blur_transparent_adjacent_bpp1_sse2_simple1, gray_image, 1, sse2, bpp1_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp1_avx2_simple1, gray_image, 1, avx2, bpp1_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp1_sse2_freeimage, freeimage_image, 1, sse2, bpp1_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp1_avx2_freeimage, freeimage_image, 1, avx2, bpp1_name)

KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_sse2_simple4, bgra_image, 4, sse2, bpp4_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_avx2_simple4, bgra_image, 4, avx2, bpp4_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_sse2_crossbreed, crossbreed_image, 4, sse2,
                bpp4_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_avx2_crossbreed, crossbreed_image, 4, avx2,
                bpp4_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_sse2_freeimage, freeimage_image, 4, sse2, bpp4_name)
KV_FEATHER_FORM(blur_transparent_adjacent_bpp4_avx2_freeimage, freeimage_image, 4, avx2, bpp4_name)

KV_FEATHER_FORM(shrink_from_transparent_bpp4_sse2_simple4, bgra_image, 4, sse2, shrink_name)
KV_FEATHER_FORM(shrink_from_transparent_bpp4_avx2_simple4, bgra_image, 4, avx2, shrink_name)
KV_FEATHER_FORM(shrink_from_transparent_bpp4_sse2_crossbreed, crossbreed_image, 4, sse2,
                shrink_name)
KV_FEATHER_FORM(shrink_from_transparent_bpp4_avx2_crossbreed, crossbreed_image, 4, avx2,
                shrink_name)
KV_FEATHER_FORM(shrink_from_transparent_bpp4_sse2_freeimage, freeimage_image, 4, sse2, shrink_name)
KV_FEATHER_FORM(shrink_from_transparent_bpp4_avx2_freeimage, freeimage_image, 4, avx2, shrink_name)
#undef KV_FEATHER_FORM

}  // namespace kv
