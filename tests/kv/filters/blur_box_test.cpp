// Box blur: golden values, where each form rounds, truncates or divides, and agreement with
// the exact mean on random images.

#include <algorithm>
#include <cmath>
#include <utility>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

using gray_form = void (*)(gray_image&, int, bool, bool);
using bgra_form = void (*)(bgra_image&, int, bool, bool);

// 1 for the positions in the ranges [first, last], 0 elsewhere.
std::vector<int> marks(int n, std::vector<std::pair<int, int>> ranges) {
    std::vector<int> v(std::size_t(n), 0);
    for (auto [a, b] : ranges)
        for (int i = a; i <= b; ++i) v[std::size_t(i)] = 1;
    return v;
}

// Which lines of a pass round. A line 2, 0, 0, ... blurred with radius 1 gives 2/3 at its
// second position: 1 where the output is rounded, 0 where truncated or divided. rows: the
// probe lines are rows (column 0 holds 2) and only the rows pass runs; else they are columns.
template <typename Image, typename Form>
std::vector<int> rounded_lines(Form form, int bpp, int lines, bool rows) {
    const int w = rows ? 9 : lines, h = rows ? lines : 3;
    bytes pixels(std::size_t(w) * h * bpp, 0);
    for (int i = 0; i < (rows ? h : w); ++i)
        for (int b = 0; b < bpp; ++b)
            pixels[(rows ? std::size_t(i) * w : std::size_t(i)) * bpp + b] = 2;
    Image image = make<Image>(w, h, bpp, pixels);
    form(image, 1, rows, !rows);
    const bytes out = pixels_of(image);
    std::vector<int> found;
    for (int i = 0; i < lines; ++i) {
        const std::size_t at = (rows ? std::size_t(i) * w + 1 : std::size_t(w) + i) * bpp;
        for (int b = 1; b < bpp; ++b) EXPECT_EQ(out[at + b], out[at]) << "lanes apart";
        found.push_back(out[at]);
    }
    return found;
}

}  // namespace

TEST(blur_box, golden_row) {
    worker_count one(1);
    const bytes row = {2, 0, 0, 0, 0};
    gray_image single = make<gray_image>(5, 1, 1, row);
    kv::blur_box_bpp1_sse2(single, 1, true, false);
    EXPECT_EQ(pixels_of(single), (bytes{1, 0, 0, 0, 0}));
    if (!has_avx2()) return;
    const struct {
        int height;
        bytes each_row;
    } cases[] = {{8, {1, 1, 0, 0, 0}}, {7, {1, 0, 0, 0, 0}}, {1, {1, 0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        gray_image image = make<gray_image>(5, c.height, 1, repeat(row, c.height));
        kv::blur_box_bpp1_avx2(image, 1, true, false);
        EXPECT_EQ(pixels_of(image), repeat(c.each_row, c.height));
    }
}

// Every window holds 2r + 1 samples, the edges counted once for each clamped position.
TEST(blur_box, windows_clamped_at_the_edges) {
    bgra_image narrow = make<bgra_image>(3, 1, 4, {0, 0, 0, 0, 30, 30, 30, 30, 60, 60, 60, 60});
    narrow.blur_box(5, true, false);  // (6*0 + 30 + 4*60) / 11, 330 / 11, (4*0 + 30 + 6*60) / 11
    EXPECT_EQ(pixels_of(narrow), (bytes{25, 25, 25, 25, 30, 30, 30, 30, 35, 35, 35, 35}));
    for (bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        gray_image one = make<gray_image>(1, 1, 1, {77});
        (avx2 ? kv::blur_box_bpp1_avx2 : kv::blur_box_bpp1_sse2)(one, 7, true, true);
        EXPECT_EQ(pixels_of(one), bytes{77});
        bgra_image four = make<bgra_image>(1, 1, 4, {1, 2, 3, 4});
        (avx2 ? kv::blur_box_bpp4_avx2_simple4 : kv::blur_box_bpp4_sse2_simple4)(four, 7, true,
                                                                                 true);
        EXPECT_EQ(pixels_of(four), (bytes{1, 2, 3, 4}));
    }
}

// A uniform 1-byte image is kept by radii 1 to 19 in every part; radius 20 is the first whose
// truncated output lowers 255 (255 * 41 * fl(1/41) = 254.99998). 4-byte images keep it always.
TEST(blur_box, uniform_images) {
    worker_count three(3);
    for (bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        SCOPED_TRACE(avx2 ? "avx2" : "sse2");
        const gray_form gray = avx2 ? kv::blur_box_bpp1_avx2 : kv::blur_box_bpp1_sse2;
        const bgra_form four =
            avx2 ? kv::blur_box_bpp4_avx2_simple4 : kv::blur_box_bpp4_sse2_simple4;
        for (int r = 1; r <= 19; ++r)
            for (int v : {1, 37, 128, 254, 255}) {
                gray_image image = make<gray_image>(45, 19, 1, bytes(45 * 19, std::uint8_t(v)));
                gray(image, r, true, true);
                ASSERT_EQ(pixels_of(image), bytes(45 * 19, std::uint8_t(v))) << r << " " << v;
            }
        for (int r : {1, 9, 20, 41, 300}) {
            bgra_image image = make<bgra_image>(45, 19, 4, repeat({255, 0, 17, 254}, 45 * 19));
            four(image, r, true, true);
            ASSERT_EQ(pixels_of(image), repeat({255, 0, 17, 254}, 45 * 19)) << r;
        }
    }
    // The SSE2 rows pass truncates everywhere: 254; a columns pass after it keeps 254 where it
    // rounds (columns 0 ... 15 of a 20-column band) and truncates to 253 in its tail.
    worker_count one(1);
    gray_image rows = make<gray_image>(20, 4, 1, bytes(80, 255));
    kv::blur_box_bpp1_sse2(rows, 20, true, false);
    EXPECT_EQ(pixels_of(rows), bytes(80, 254));
    gray_image both = make<gray_image>(20, 4, 1, bytes(80, 255));
    kv::blur_box_bpp1_sse2(both, 20, true, true);
    const bytes row = {254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
                       254, 254, 254, 254, 254, 254, 253, 253, 253, 253};
    EXPECT_EQ(pixels_of(both), repeat(row, 4));
}

// Where each form rounds (1) and where it truncates or divides (0), for one and more bands.
TEST(blur_box, rounding_layout) {
    const bool avx2_ok = has_avx2();
    struct layout_case {
        const char* name;
        bool avx2;
        int bpp, workers, lines;
        bool rows;
        std::vector<std::pair<int, int>> rounded;
    };
    const layout_case cases[] = {
        // 1-byte rows pass: AVX2 rounds in 8-row blocks that end at least 7 rows before the
        // band's last row's multiple of 8.
        {"1 byte rows, sse2", false, 1, 1, 100, true, {}},
        {"1 byte rows, avx2, 7 rows", true, 1, 1, 7, true, {}},
        {"1 byte rows, avx2, 8 rows", true, 1, 1, 8, true, {{0, 7}}},
        {"1 byte rows, avx2, 100 rows", true, 1, 1, 100, true, {{0, 95}}},
        {"1 byte rows, avx2, two bands", true, 1, 2, 100, true, {{0, 47}, {50, 89}}},
        // 4-byte rows pass: one worker, rounded everywhere in both forms.
        {"4 byte rows, sse2", false, 4, 3, 20, true, {{0, 19}}},
        {"4 byte rows, avx2", true, 4, 3, 20, true, {{0, 19}}},
        // Columns pass: vector part over 16 (SSE2) or 32 (AVX2) columns of the band, rounded.
        {"1 byte columns, sse2, 20", false, 1, 1, 20, false, {{0, 15}}},
        {"1 byte columns, avx2, 20", true, 1, 1, 20, false, {}},
        {"1 byte columns, sse2, 40", false, 1, 1, 40, false, {{0, 31}}},
        {"1 byte columns, avx2, 40", true, 1, 1, 40, false, {{0, 31}}},
        {"1 byte columns, sse2, two bands", false, 1, 2, 40, false, {{0, 15}, {20, 35}}},
        {"4 byte columns, sse2, 20", false, 4, 1, 20, false, {{0, 15}}},
        {"4 byte columns, avx2, 20", true, 4, 1, 20, false, {}},
        {"4 byte columns, sse2, 40", false, 4, 1, 40, false, {{0, 31}}},
        {"4 byte columns, avx2, 40", true, 4, 1, 40, false, {{0, 31}}},
        {"4 byte columns, avx2, 70", true, 4, 1, 70, false, {{0, 63}}},
    };
    for (const auto& c : cases) {
        if (c.avx2 && !avx2_ok) continue;
        SCOPED_TRACE(c.name);
        worker_count count(c.workers);
        const std::vector<int> found =
            c.bpp == 1
                ? rounded_lines<gray_image>(
                      c.avx2 ? kv::blur_box_bpp1_avx2 : kv::blur_box_bpp1_sse2, 1, c.lines, c.rows)
                : rounded_lines<bgra_image>(
                      c.avx2 ? kv::blur_box_bpp4_avx2_simple4 : kv::blur_box_bpp4_sse2_simple4, 4,
                      c.lines, c.rows);
        EXPECT_EQ(found, marks(c.lines, c.rounded));
    }
}

// On random images every byte is within one step of rounding per pass of the exact separable
// mean, every store gives the same bytes as the plain one, and the last row and column are
// blurred like the others.
TEST(blur_box, close_to_the_exact_mean_everywhere) {
    const int w = 45, h = 23, r = 2;
    for (int bpp : {1, 4}) {
        const bytes pixels = random_bytes(std::size_t(w) * h * bpp, 10 + bpp);
        // Exact box mean through clamped windows.
        std::vector<double> rows_mean(pixels.size()), mean(pixels.size());
        const auto at = [&](int x, int y, int b) {
            return (std::size_t(y) * w + std::size_t(x)) * bpp + b;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < bpp; ++b) {
                    double sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += pixels[at(std::clamp(x + k, 0, w - 1), y, b)];
                    rows_mean[at(x, y, b)] = sum / (2 * r + 1);
                }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < bpp; ++b) {
                    double sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += rows_mean[at(x, std::clamp(y + k, 0, h - 1), b)];
                    mean[at(x, y, b)] = sum / (2 * r + 1);
                }
        for (bool avx2 : {false, true}) {
            if (avx2 && !has_avx2()) continue;
            for (int workers : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message()
                             << bpp << " bytes, avx2 " << avx2 << ", " << workers << " workers");
                worker_count count(workers);
                bytes out;
                if (bpp == 1) {
                    gray_image plain = make<gray_image>(w, h, 1, pixels);
                    freeimage_image bitmap = make<freeimage_image>(w, h, 1, pixels);
                    (avx2 ? kv::blur_box_bpp1_avx2 : kv::blur_box_bpp1_sse2)(plain, r, true, true);
                    (avx2 ? kv::blur_box_bpp1_avx2_freeimage : kv::blur_box_bpp1_sse2_freeimage)(
                        bitmap, r, true, true);
                    out = pixels_of(plain);
                    EXPECT_EQ(pixels_of(bitmap), out);
                } else {
                    bgra_image plain = make<bgra_image>(w, h, 4, pixels);
                    freeimage_image bitmap = make<freeimage_image>(w, h, 4, pixels);
                    crossbreed_image qt = make<crossbreed_image>(w, h, 4, pixels);
                    (avx2 ? kv::blur_box_bpp4_avx2_simple4 : kv::blur_box_bpp4_sse2_simple4)(
                        plain, r, true, true);
                    (avx2 ? kv::blur_box_bpp4_avx2_freeimage : kv::blur_box_bpp4_sse2_freeimage)(
                        bitmap, r, true, true);
                    (avx2 ? kv::blur_box_bpp4_avx2_crossbreed : kv::blur_box_bpp4_sse2_crossbreed)(
                        qt, r, true, true);
                    out = pixels_of(plain);
                    EXPECT_EQ(pixels_of(bitmap), out);
                    EXPECT_EQ(pixels_of(qt), out);
                }
                for (std::size_t i = 0; i < out.size(); ++i)
                    ASSERT_LE(std::abs(out[i] - mean[i]), 2.0) << "byte " << i;
            }
        }
    }
}

// The 4-byte rows pass gives the same bytes in both forms, any size and radius.
TEST(blur_box, four_byte_rows_pass_same_in_both_forms) {
    SKIP_WITHOUT_AVX2();
    worker_count two(2);
    for (int w : {1, 5, 50})
        for (int h : {1, 2, 3, 7})
            for (int r : {1, 3, 60}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " r " << r);
                const bytes pixels = random_bytes(std::size_t(w) * h * 4, unsigned(w * h + r));
                bgra_image sse2 = make<bgra_image>(w, h, 4, pixels);
                bgra_image avx2 = make<bgra_image>(w, h, 4, pixels);
                kv::blur_box_bpp4_sse2_simple4(sse2, r, true, false);
                kv::blur_box_bpp4_avx2_simple4(avx2, r, true, false);
                ASSERT_EQ(pixels_of(avx2), pixels_of(sse2));
            }
}
