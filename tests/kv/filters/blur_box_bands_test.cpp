// The 4-byte box blur byte for byte against a plain model of its rules, over sizes, radii and
// worker counts that move the row strips, the column bands and their vector parts.

#include <algorithm>
#include <cmath>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

// Both passes by the rules: the rows pass rounds every output; the columns pass runs over
// one column band per worker (the last takes the remainder) and rounds in each band's first
// group * floor(n / group) columns, the integer quotient in the rest.
bytes modelled_blur(const bytes& in, int w, int h, int r, int workers, int group) {
    const float scale = 1.0f / float(2 * r + 1);
    const auto rounded = [&](int sum) { return std::uint8_t(std::nearbyint(float(sum) * scale)); };
    const auto at = [&](int x, int y, int c) { return (std::size_t(y) * w + x) * 4 + c; };
    bytes rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = -r; k <= r; ++k) sum += in[at(std::clamp(x + k, 0, w - 1), y, c)];
                rows[at(x, y, c)] = rounded(sum);
            }
    for (const band& b : bands_of(w, workers)) {
        const int vector_end = b.first + group * ((b.last - b.first + 1) / group);
        for (int x = b.first; x <= b.last; ++x)
            for (int y = 0; y < h; ++y)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += rows[at(x, std::clamp(y + k, 0, h - 1), c)];
                    out[at(x, y, c)] =
                        x < vector_end ? rounded(sum) : std::uint8_t(sum / (2 * r + 1));
                }
    }
    return out;
}

}  // namespace

TEST(blur_box, four_bytes_follow_the_band_rules) {
    // Widths: all tail, vector part with and without a tail in each band, bands of uneven
    // widths, rows with 8-pixel blocks between their clamped ends (also for radius 130, whose
    // sums do not fit 16 bits). Heights: strips shorter than the radius, of about 2r + 1 rows,
    // and far taller.
    const size_case sizes[] = {{1, 1},   {7, 3},    {9, 17},   {33, 2},   {65, 40},
                               {100, 9}, {131, 64}, {70, 101}, {257, 23}, {300, 5}};
    const bgra_forms<int, bool, bool> forms[] = {
        {"sse2", false, kv::blur_box_bpp4_sse2_simple4, kv::blur_box_bpp4_sse2_freeimage,
         kv::blur_box_bpp4_sse2_crossbreed},
        {"avx2", true, kv::blur_box_bpp4_avx2_simple4, kv::blur_box_bpp4_avx2_freeimage,
         kv::blur_box_bpp4_avx2_crossbreed},
    };
    for_each_case(
        forms, sizes, {1, 2, 5, 20, 130}, [](auto& form, size_case s, int r, int workers) {
            const bytes pixels =
                random_bytes(std::size_t(s.w) * s.h * 4, unsigned(s.w * 31 + s.h + r));
            const bytes expected = modelled_blur(pixels, s.w, s.h, r, workers, form.avx2 ? 32 : 16);
            expect_in_every_store(form, s.w, s.h, pixels, expected, r, true, true);
        });
}
