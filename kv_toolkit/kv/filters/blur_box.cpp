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

// The narrow division on eight 16-bit lanes.
struct narrow_lanes {
    __m128i bias, multiplier, shift;
};

narrow_lanes lanes_of(const narrow_division& n) {
    return {_mm_set1_epi16(short(n.bias)), _mm_set1_epi16(short(n.multiplier)),
            _mm_cvtsi32_si128(n.shift)};
}

inline __m128i divided(__m128i sums, const narrow_lanes& n) {
    return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(sums, n.bias), n.multiplier), n.shift);
}

// Two pixels widened into 16-bit lanes.
inline __m128i widen16(const unsigned char* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// The differences of two outputs' entering and leaving pixels, the second's summed up with the
// first's.
inline __m128i pair_differences(const unsigned char* entering, const unsigned char* leaving) {
    const __m128i d = _mm_sub_epi16(widen16(entering), widen16(leaving));
    return _mm_add_epi16(d, _mm_slli_si128(d, 8));
}

// Pixels x ... x + 3 of a row, all windows inside it, on 16-bit lanes: before holds the sums of
// x - 1 in both pixels, and so does the result for x + 3.
inline __m128i narrow_row_block(const unsigned char* in, unsigned char* out, int x, int r,
                                __m128i before, const narrow_lanes& n) {
    const unsigned char* e = in + 4 * (std::int64_t(x) + r);
    const unsigned char* l = in + 4 * (std::int64_t(x) - r - 1);
    const __m128i d0 = pair_differences(e, l);
    const __m128i d1 = _mm_add_epi16(pair_differences(e + 8, l + 8), _mm_unpackhi_epi64(d0, d0));
    const __m128i s1 = _mm_add_epi16(before, d1);
    const __m128i bytes = _mm_packus_epi16(divided(_mm_add_epi16(before, d0), n), divided(s1, n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::int64_t(x)), bytes);
    return _mm_unpackhi_epi64(s1, s1);
}

// The SSE2 blocks: pixels first ... end - 1 four a step (the sums below 65536 as 16 bits).
void narrow_row_blocks(const unsigned char* in, unsigned char* out, int first, int end, int r,
                       const narrow_division& narrow, int* sums) {
    const __m128i offset = _mm_set1_epi32(0x8000);
    const __m128i start = _mm_sub_epi32(_mm_load_si128(reinterpret_cast<__m128i*>(sums)), offset);
    __m128i before = _mm_add_epi16(_mm_packs_epi32(start, start), _mm_set1_epi16(short(0x8000)));
    const narrow_lanes n = lanes_of(narrow);
    for (int x = first; x < end; x += 4) before = narrow_row_block(in, out, x, r, before, n);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums),
                    _mm_unpacklo_epi16(before, _mm_setzero_si128()));
}

// The rows pass of a 4-byte row, rounded output: one pixel a step near the clamped ends and
// between them in blocks, of 8 in the AVX2 form, of 4 on 16-bit lanes in the SSE2 form where
// the division is narrow (else one pixel a step). Both forms give the same bytes.
void row_rounded_bpp4(const unsigned char* in, unsigned char* out, int width, int r, float scale,
                      const narrow_division& narrow, bool avx) {
    alignas(16) int start[4] = {};
    for_window_start(0, r, width, [&](int p, int count) {
        for (int c = 0; c < 4; ++c) start[c] += count * in[4 * std::int64_t(p) + c];
    });
    // The window's sum without its entering pixel.
    __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
    const __m128 k = _mm_set1_ps(scale);
    const auto step = [&](int x) {
        sum = _mm_add_epi32(
            sum, widen_pixel(in + 4 * std::int64_t(clamp_to(x + std::int64_t(r), width))));
        const __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), k));
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
        std::memcpy(out + 4 * std::int64_t(x), &bytes, 4);
        sum = _mm_sub_epi32(sum, widen_pixel(in + 4 * std::int64_t(std::max(x - r, 0))));
    };
    along_line(width, r, avx ? 8 : 4, avx || narrow.usable, step, [&](int first, int end) {
        // The sums of first - 1 = r: its leaving pixel, 0, back in.
        alignas(16) int sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(sum, widen_pixel(in)));
        if (avx)
            avx2::blur_row_blocks_bpp4(in, out, first, end, r, scale, narrow, sums);
        else
            narrow_row_blocks(in, out, first, end, r, narrow, sums);
        sum = _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(sums)),
                            widen_pixel(in + 4 * std::int64_t(end - 1 - r)));
    });
}

// Sixteen bytes of a row widened into four times four int lanes.
inline void widen16x4(const unsigned char* p, __m128i& w0, __m128i& w1, __m128i& w2, __m128i& w3) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
    w0 = _mm_unpacklo_epi16(lo, zero);
    w1 = _mm_unpackhi_epi16(lo, zero);
    w2 = _mm_unpacklo_epi16(hi, zero);
    w3 = _mm_unpackhi_epi16(hi, zero);
}

// Four int sums at lane: the entering lanes in, the rounded output back; the leaving lanes out
// of the stored sums.
inline __m128i column_lanes(int* lane, __m128i entering, __m128i leaving, __m128 k) {
    auto* p = reinterpret_cast<__m128i*>(lane);
    const __m128i sum = _mm_add_epi32(_mm_load_si128(p), entering);
    _mm_store_si128(p, _mm_sub_epi32(sum, leaving));
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), k));
}

// One row of a vector part, count bytes (a multiple of 16): rounded output 16 bytes at a time.
void column_step_sse2(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                      unsigned char* to, int count, const box_window& window) {
    int* const sums = static_cast<int*>(sum_bytes);
    const __m128 k = _mm_set1_ps(window.scale);
    for (int b = 0; b < count; b += 16) {
        __m128i e0, e1, e2, e3, l0, l1, l2, l3;
        widen16x4(in + b, e0, e1, e2, e3);
        widen16x4(out + b, l0, l1, l2, l3);
        const __m128i v0 = column_lanes(sums + b, e0, l0, k);
        const __m128i v1 = column_lanes(sums + b + 4, e1, l1, k);
        const __m128i v2 = column_lanes(sums + b + 8, e2, l2, k);
        const __m128i v3 = column_lanes(sums + b + 12, e3, l3, k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + b),
                         _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)));
    }
}

// column_step_sse2 on 16-bit sums with the window's narrow division.
void column_step_narrow_sse2(const unsigned char* in, const unsigned char* out, void* sum_bytes,
                             unsigned char* to, int count, const box_window& window) {
    auto* const sums = static_cast<std::uint16_t*>(sum_bytes);
    const narrow_lanes n = lanes_of(window.narrow);
    const __m128i zero = _mm_setzero_si128();
    for (int b = 0; b < count; b += 16) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + b));
        auto* p0 = reinterpret_cast<__m128i*>(sums + b);
        auto* p1 = reinterpret_cast<__m128i*>(sums + b + 8);
        const __m128i s0 = _mm_add_epi16(_mm_load_si128(p0), _mm_unpacklo_epi8(e, zero));
        const __m128i s1 = _mm_add_epi16(_mm_load_si128(p1), _mm_unpackhi_epi8(e, zero));
        _mm_store_si128(p0, _mm_sub_epi16(s0, _mm_unpacklo_epi8(l, zero)));
        _mm_store_si128(p1, _mm_sub_epi16(s1, _mm_unpackhi_epi8(l, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + b),
                         _mm_packus_epi16(divided(s0, n), divided(s1, n)));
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
    const box_window window{r, scale, narrow_division_for(r)};
    const bool narrow = window.narrow.usable;
    const column_step vector =
        avx ? (narrow ? avx2::blur_column_step_narrow : avx2::blur_column_step)
            : (narrow ? column_step_narrow_sse2 : column_step_sse2);
    const column_step tail = bpp == 1 ? column_step_truncated : column_step_divided;
    const char* timer_name = bpp == 1 ? "blur_box_bpp1 total blur" : "blur_box_bpp4 total blur";
    // The 4-byte rows pass rounds every output, the same bytes in both forms.
    const auto row_bpp4 = [=](const unsigned char* in, unsigned char* out, int width) {
        row_rounded_bpp4(in, out, width, r, scale, window.narrow, avx);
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

// The named forms, one for each store, pixel size and instruction set.
#define KV_BLUR_BOX_FORM(name, image, bpp, set)                                     \
    void name(filters::image& img, int radius, bool rows, bool columns) {           \
        filters::blur_box_form(img, radius, rows, columns, bpp, filters::isa::set); \
    }
KV_BLUR_BOX_FORM(blur_box_bpp1_sse2, gray_image, 1, sse2)
KV_BLUR_BOX_FORM(blur_box_bpp1_avx2, gray_image, 1, avx2)
KV_BLUR_BOX_FORM(blur_box_bpp1_sse2_freeimage, freeimage_image, 1, sse2)
KV_BLUR_BOX_FORM(blur_box_bpp1_avx2_freeimage, freeimage_image, 1, avx2)
KV_BLUR_BOX_FORM(blur_box_bpp4_sse2_simple4, bgra_image, 4, sse2)
KV_BLUR_BOX_FORM(blur_box_bpp4_avx2_simple4, bgra_image, 4, avx2)
KV_BLUR_BOX_FORM(blur_box_bpp4_sse2_crossbreed, crossbreed_image, 4, sse2)
KV_BLUR_BOX_FORM(blur_box_bpp4_avx2_crossbreed, crossbreed_image, 4, avx2)
KV_BLUR_BOX_FORM(blur_box_bpp4_sse2_freeimage, freeimage_image, 4, sse2)
KV_BLUR_BOX_FORM(blur_box_bpp4_avx2_freeimage, freeimage_image, 4, avx2)
#undef KV_BLUR_BOX_FORM

}  // namespace kv
