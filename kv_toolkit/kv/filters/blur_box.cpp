// Box blur: the forms, their scalar and SSE2 parts. Window sums are exact ints; an output is
// the sum times 1/(2r+1) in single precision, rounded in the vector parts and truncated in the
// scalar ones, or the integer quotient in the 4-byte column tail.

#include <emmintrin.h>

#include "kv/filters/column_sweep.h"
#include "kv/filters/filter_frame.h"
#include "kv/filters/kernels_avx2.h"
#include "kv/filters/strip_passes.h"

namespace kv {
namespace filters {
namespace {

void row_truncated_bpp1(const unsigned char* in, unsigned char* out, int width, int r,
                        float scale) {
    slide(
        0, width - 1, r, width, 0, [&](int p) { return int(in[p]); },
        [&](int x, int sum) {
            out[x] = static_cast<unsigned char>(truncated(float(sum) * scale));
        });
}

inline __m128i widen_pixel(const unsigned char* p) {
    int v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}

// One pixel a step, its four bytes in the four lanes; rounded output. Both forms use it.
void row_rounded_bpp4(const unsigned char* in, unsigned char* out, int width, int r, float scale) {
    alignas(16) int start[4] = {};
    for_window_start(0, r, width, [&](int p, int count) {
        for (int c = 0; c < 4; ++c) start[c] += count * in[4 * std::int64_t(p) + c];
    });
    __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
    const __m128 k = _mm_set1_ps(scale);
    const auto step = [&](int x, int entering, int leaving) {
        sum = _mm_add_epi32(sum, widen_pixel(in + 4 * std::int64_t(entering)));
        const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), k));
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
        std::memcpy(out + 4 * std::int64_t(x), &bytes, 4);
        sum = _mm_sub_epi32(sum, widen_pixel(in + 4 * std::int64_t(leaving)));
    };
    // Clamped near the edges only.
    const int inner_first = std::min(r, width);
    const int inner_end = int(std::max<std::int64_t>(inner_first, std::int64_t(width) - r));
    int x = 0;
    for (; x < inner_first; ++x) step(x, clamp_to(x + std::int64_t(r), width), 0);
    for (; x < inner_end; ++x) step(x, x + r, x - r);
    for (; x < width; ++x) step(x, width - 1, std::max(x - r, 0));
}

// One row of a vector part, count bytes (a multiple of 16): rounded output 16 bytes at a time.
void column_step_sse2(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                      unsigned char* to, int count, const box_window& window) {
    int* const sums = static_cast<int*>(sum_bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128 k = _mm_set1_ps(window.scale);
    const auto widen = [&](const unsigned char* p, __m128i w[4]) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        w[0] = _mm_unpacklo_epi16(lo, zero);
        w[1] = _mm_unpackhi_epi16(lo, zero);
        w[2] = _mm_unpacklo_epi16(hi, zero);
        w[3] = _mm_unpackhi_epi16(hi, zero);
    };
    for (int b = 0; b < count; b += 16) {
        __m128i entering[4], leaving[4], v[4], sum[4];
        widen(in + b, entering);
        widen(out + b, leaving);
        for (int i = 0; i < 4; ++i) {
            auto* lane = reinterpret_cast<__m128i*>(sums + b + 4 * i);
            sum[i] = _mm_add_epi32(_mm_load_si128(lane), entering[i]);
            v[i] = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum[i]), k));
            _mm_store_si128(lane, _mm_sub_epi32(sum[i], leaving[i]));
        }
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to + b),
            _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3])));
    }
}

// One row of a 1-byte tail: truncated output.
void column_step_truncated(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                           unsigned char* to, int count, const box_window& window) {
    int* const sums = static_cast<int*>(sum_bytes);
    for (int i = 0; i < count; ++i) {
        const int sum = sums[i] + in[i];
        to[i] = static_cast<unsigned char>(truncated(float(sum) * window.scale));
        sums[i] = sum - out[i];
    }
}

// One row of a 4-byte tail: the integer quotient.
void column_step_divided(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                         unsigned char* to, int count, const box_window& window) {
    int* const sums = static_cast<int*>(sum_bytes);
    const int size = 2 * window.r + 1;
    for (int i = 0; i < count; ++i) {
        const int sum = sums[i] + in[i];
        to[i] = static_cast<unsigned char>(sum / size);
        sums[i] = sum - out[i];
    }
}

// Rows of the AVX2 8-row blocks in a band: blocks start at y1, y1 + 8, ... up to the largest
// multiple of 8 not above y2 - 7.
int block_rows(int y1, int y2) {
    if (y2 < 7) return 0;
    const int last = (y2 - 7) / 8 * 8;
    return last >= y1 ? ((last - y1) / 8 + 1) * 8 : 0;
}

template <typename Impl>
void blur_box_form(image_unified<Impl>& img, int radius, bool rows, bool columns, int bpp,
                   isa set) {
    const int r = radius;
    const float scale = 1.0f / float(2 * r + 1);
    const bool avx = set == isa::avx2;
    const int group = avx ? 32 : 16;
    const box_window window{r, scale, avx ? narrow_division_for(r) : narrow_division{}};
    const bool narrow = window.narrow.usable;
    const column_step vector = !avx     ? column_step_sse2
                               : narrow ? avx2::blur_column_step_narrow
                                        : avx2::blur_column_step;
    const column_step tail = bpp == 1 ? column_step_truncated : column_step_divided;
    const char* timer_name = bpp == 1 ? "blur_box_bpp1 total blur" : "blur_box_bpp4 total blur";
    // The 4-byte rows pass rounds every output, the same bytes in both forms.
    const auto row_bpp4 = [=](const unsigned char* in, unsigned char* out, int width) {
        if (avx)
            avx2::blur_row_bpp4(in, out, width, r, scale, window.narrow);
        else
            row_rounded_bpp4(in, out, width, r, scale);
    };
    if (bpp == 4 && rows && columns) {
        std::vector<column_run> runs;
        for (const QRect& band : band_strips(img.rect(), image_worker_count(), true))
            add_band_runs(runs, band.left(), band.right(), 4, group, vector, narrow, tail);
        run_strips(
            img, timer_name, r, img.width() * 4,
            [&](const unsigned char* in, unsigned char* out) { row_bpp4(in, out, img.width()); },
            [&] { return column_sweep(runs, window); });
        return;
    }
    pass rows_pass;
    if (bpp == 1) {
        rows_pass = [=](const plane& s, const plane& d, QRect band) {
            const int blocks = avx && gather_fits(s, 1) ? block_rows(band.top(), band.bottom()) : 0;
            split_rows(
                band.top(), band.bottom(), blocks,
                [&](int y) { avx2::blur_rows_block_bpp1(s, d, y, r, scale); },
                [&](int y) { row_truncated_bpp1(s.row(y), d.row(y), s.width, r, scale); });
        };
    } else {
        rows_pass = [=](const plane& s, const plane& d, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) row_bpp4(s.row(y), d.row(y), s.width);
        };
    }
    const pass columns_pass = [=](const plane& s, const plane& d, QRect band) {
        std::vector<column_run> runs;
        add_band_runs(runs, band.left(), band.right(), bpp, group, vector, narrow, tail);
        column_sweep(std::move(runs), window)
            .sweep(
                band.top(), band.bottom(), s.height, [&](int p) { return s.row(p); },
                [&](int y) { return d.row(y); });
    };
    run_passes(img, timer_name, rows_pass, columns_pass, rows, columns);
}

}  // namespace
}  // namespace filters

using filters::isa;

void blur_box_bpp1_sse2(filters::gray_image& img, int radius, bool rows, bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 1, isa::sse2);
}
void blur_box_bpp1_avx2(filters::gray_image& img, int radius, bool rows, bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 1, isa::avx2);
}
void blur_box_bpp1_sse2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 1, isa::sse2);
}
void blur_box_bpp1_avx2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 1, isa::avx2);
}
void blur_box_bpp4_sse2_simple4(filters::bgra_image& img, int radius, bool rows, bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::sse2);
}
void blur_box_bpp4_avx2_simple4(filters::bgra_image& img, int radius, bool rows, bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::avx2);
}
void blur_box_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius, bool rows,
                                   bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::sse2);
}
void blur_box_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius, bool rows,
                                   bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::avx2);
}
void blur_box_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::sse2);
}
void blur_box_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns) {
    filters::blur_box_form(img, radius, rows, columns, 4, isa::avx2);
}

}  // namespace kv
