// Erosion from transparency, 1 byte: the rows pass marks with 255 the pixels whose row window
// holds no 0 (else 0); the columns pass clears every image byte whose column window of marks
// holds a 0. Running counts of zeros; both forms give the same bytes.

#include "kv/filters/filter_frame.h"
#include "kv/filters/kernels_avx2.h"

namespace kv {
namespace filters {
namespace {

void row_marks(const plane& s, const plane& d, int y, int r) {
    const unsigned char* in = s.row(y);
    unsigned char* out = d.row(y);
    slide(
        0, s.width - 1, r, s.width, 0, [&](int p) { return int(in[p] == 0); },
        [&](int x, int zeros) { out[x] = zeros == 0 ? 255 : 0; });
}

void column_clear(const plane& s, const plane& d, int x, int y1, int y2, int r) {
    slide(
        y1, y2, r, s.height, 0, [&](int p) { return int(s.row(p)[x] == 0); },
        [&](int y, int zeros) {
            if (zeros > 0) d.row(y)[x] = 0;
        });
}

template <typename Impl>
void erode_form(image_unified<Impl>& img, int radius, isa set) {
    const int r = radius;
    const bool avx = set == isa::avx2;
    const pass rows_pass = [=](const plane& s, const plane& d, QRect band) {
        const int y1 = band.top(), y2 = band.bottom();
        const int blocks = avx && gather_fits(s, 1) ? (y2 - y1 + 1) / 8 * 8 : 0;
        split_rows(
            y1, y2, blocks, [&](int y) { avx2::erode_rows_block(s, d, y, r); },
            [&](int y) { row_marks(s, d, y, r); });
    };
    const pass columns_pass = [=](const plane& s, const plane& d, QRect band) {
        const int y1 = band.top(), y2 = band.bottom();
        int x = band.left();
        if (avx)
            for (; x + 7 <= band.right(); x += 8) avx2::erode_column_group(s, d, x, y1, y2, r);
        for (; x <= band.right(); ++x) column_clear(s, d, x, y1, y2, r);
    };
    run_passes(img, "shrink_from_transparent_bpp1 total shrink", rows_pass, columns_pass);
}

}  // namespace
}  // namespace filters

// The named forms, one for each store and instruction set.
#define KV_ERODE_FORM(name, image, set)                      \
    void name(filters::image& img, int radius) {             \
        filters::erode_form(img, radius, filters::isa::set); \
    }
KV_ERODE_FORM(shrink_from_transparent_bpp1_sse2_simple1, gray_image, sse2)
KV_ERODE_FORM(shrink_from_transparent_bpp1_avx2_simple1, gray_image, avx2)
KV_ERODE_FORM(shrink_from_transparent_bpp1_sse2_freeimage, freeimage_image, sse2)
KV_ERODE_FORM(shrink_from_transparent_bpp1_avx2_freeimage, freeimage_image, avx2)
#undef KV_ERODE_FORM

}  // namespace kv
