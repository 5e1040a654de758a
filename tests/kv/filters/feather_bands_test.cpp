// 4-byte feathering byte for byte against a plain model of its rules, over sizes, radii and
// worker counts that move the row bands, their 8-row blocks, the column bands and the blocks
// of 8 pixels inside a row.

#include <algorithm>
#include <cmath>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

// Both passes by the rules. Alphas of covered pixels become float(sum - g) * k4 of their
// window's alpha sum, rounded or truncated, clamped to 0 ... 255. Rows pass: rounded in the
// AVX2 8-row blocks of each row band (from its first row while a block starts at most at
// 8 floor(last / 8) - 8), truncated elsewhere. Columns pass: rounded in each column band's
// first group * floor(n / group) columns, truncated in the rest; where the rows pass left
// alpha 0, the image's pixel stays.
bytes modelled_feather(const bytes& in, int w, int h, int r, int workers, bool avx2) {
    const int d = 255 * (2 * r + 1), g = int(0.5f * float(d));
    const float k4 = 255.0f / float(d - g);
    const auto alpha = [&](int sum, bool rounded) {
        const float v = float(sum - g) * k4;
        return std::uint8_t(std::clamp(rounded ? int(std::nearbyint(v)) : int(v), 0, 255));
    };
    const auto at = [&](int x, int y) { return (std::size_t(y) * w + x) * 4; };
    bytes rows = in, out = in;
    for (const band& b : bands_of(h, workers)) {
        const int last_block = b.last / 8 * 8 - 8;
        const int block_end = avx2 && last_block >= b.first
                                  ? b.first + ((last_block - b.first) / 8 + 1) * 8
                                  : b.first;
        for (int y = b.first; y <= b.last; ++y)
            for (int x = 0; x < w; ++x) {
                if (in[at(x, y) + 3] == 0) continue;
                int sum = 0;
                for (int k = -r; k <= r; ++k) sum += in[at(std::clamp(x + k, 0, w - 1), y) + 3];
                rows[at(x, y) + 3] = alpha(sum, y < block_end);
            }
    }
    const int group = avx2 ? 32 : 16;
    for (const band& b : bands_of(w, workers)) {
        const int vector_end = b.first + group * ((b.last - b.first + 1) / group);
        for (int x = b.first; x <= b.last; ++x)
            for (int y = 0; y < h; ++y) {
                if (rows[at(x, y) + 3] == 0) continue;
                int sum = 0;
                for (int k = -r; k <= r; ++k) sum += rows[at(x, std::clamp(y + k, 0, h - 1)) + 3];
                std::copy_n(&rows[at(x, y)], 3, &out[at(x, y)]);
                out[at(x, y) + 3] = alpha(sum, x < vector_end);
            }
    }
    return out;
}

// Random colours; alphas in runs of transparent, opaque and soft pixels.
bytes pixels_with_holes(int w, int h, unsigned seed) {
    bytes v = random_bytes(std::size_t(w) * h * 4, seed);
    for (std::size_t i = 3; i < v.size(); i += 4) {
        const std::size_t run = (i / 4) / 5 % 3;
        v[i] = run == 0 ? 0 : run == 1 ? 255 : v[i];
    }
    return v;
}

}  // namespace

TEST(feathering, four_bytes_follow_the_band_rules) {
    // Widths: rows too short for a block of 8 pixels between the clamped ends, rows with
    // blocks and a remainder, column bands with and without a vector part. Heights: row bands
    // with no 8-row block, one, and several.
    const size_case sizes[] = {{1, 1},   {7, 9},    {9, 17},  {33, 16},  {65, 40},
                               {100, 9}, {131, 33}, {70, 64}, {257, 23}, {300, 5}};
    const bgra_forms<int> forms[] = {
        {"sse2", false, kv::blur_transparent_adjacent_bpp4_sse2_simple4,
         kv::blur_transparent_adjacent_bpp4_sse2_freeimage,
         kv::blur_transparent_adjacent_bpp4_sse2_crossbreed},
        {"avx2", true, kv::blur_transparent_adjacent_bpp4_avx2_simple4,
         kv::blur_transparent_adjacent_bpp4_avx2_freeimage,
         kv::blur_transparent_adjacent_bpp4_avx2_crossbreed},
    };
    for_each_case(forms, sizes, {1, 2, 5, 20}, [](auto& form, size_case s, int r, int workers) {
        const bytes pixels = pixels_with_holes(s.w, s.h, unsigned(s.w * 17 + s.h + r));
        const bytes expected = modelled_feather(pixels, s.w, s.h, r, workers, form.avx2);
        expect_in_every_store(form, s.w, s.h, pixels, expected, r);
    });
}
