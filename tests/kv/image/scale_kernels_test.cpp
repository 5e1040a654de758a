#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kv/image/scale_kernels.h"

namespace ks = kv::scale_kernels;

namespace {

using bytes = std::vector<uint8_t>;

bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

bytes reduce_plain(const bytes& source, int bpp, int result_count) {
    bytes out(size_t(result_count) * bpp);
    ks::reduce_line(source.data(), int(source.size()) / bpp, bpp, out.data(), result_count, bpp,
                    bpp);
    return out;
}

bytes reduce_fast(const bytes& source, int bpp, int result_count) {
    bytes out(size_t(result_count) * bpp);
    ks::reduce_row(source.data(), int(source.size()) / bpp, out.data(), result_count, bpp);
    return out;
}

}  // namespace

// The SSE2 rows pass gives exactly the plain walk's bytes for every ratio.
TEST(scale_kernels, vector_rows_equal_plain_rows) {
    const std::pair<int, int> ratios[] = {{1, 1},       {2, 1},    {3, 2},       {7, 3},
                                          {97, 96},     {100, 37}, {6000, 1500}, {6000, 7},
                                          {4095, 4094}, {5000, 1}, {1, 1},       {13, 13}};
    unsigned seed = 1;
    for (auto [s, n] : ratios) {
        SCOPED_TRACE(testing::Message() << s << " -> " << n);
        const bytes row = random_bytes(size_t(s) * 4, seed++);
        EXPECT_EQ(reduce_fast(row, 4, n), reduce_plain(row, 4, n));
    }
}

// The columns walk keeps one accumulator per byte column; each byte column comes out as the
// plain walk down that column gives it, in the vector lanes and in the remainder, also when
// the result rows are computed in bands that start inside the walk.
TEST(scale_kernels, columns_equal_plain_columns) {
    const int pitch = 37, rows = 211;
    const bytes image = random_bytes(size_t(pitch) * rows, 5);
    for (int n : {211, 100, 7, 3, 1}) {
        bytes plain(size_t(pitch) * n, 0xAB);
        for (int x = 0; x < pitch; ++x)
            ks::reduce_line(image.data() + x, rows, pitch, plain.data() + x, n, pitch, 1);
        for (int bands : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << n << " rows in " << bands << " bands");
            bytes fast(size_t(pitch) * n, 0xAB);
            int asked = -1;
            for (int b = 0; b < bands; ++b) {
                const int first = n * b / bands, end = n * (b + 1) / bands;
                asked = -1;
                ks::reduce_rows(
                    rows, n, first, end, pitch,
                    [&](int j) {
                        EXPECT_GE(j, asked);  // rows are asked for in order
                        EXPECT_LT(j, rows);
                        asked = j;
                        return &image[size_t(j) * pitch];
                    },
                    [&](int k) { return &fast[size_t(k) * pitch]; });
            }
            EXPECT_EQ(fast, plain);
        }
    }
}

// Positions are full-width integers: a line of 40,000 samples enlarged keeps every tap in
// order and inside the line, and the last one reaches the last sample. A line of one sample
// enlarged a thousand times never reads past it.
TEST(scale_kernels, taps_stay_inside_long_and_short_lines) {
    struct case_t {
        int source, result;
    };
    for (const auto& c :
         {case_t{40000, 80000}, case_t{70000, 70001}, case_t{1, 1000}, case_t{3, 5000}}) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.result);
        for (const auto& taps :
             {ks::taps_bpp4(c.source, c.result), ks::taps_bpp1(c.source, c.result)}) {
            int previous = 0;
            for (const auto& t : taps) {
                ASSERT_GE(t.first, previous);
                ASSERT_LT(t.second, c.source);
                ASSERT_LE(t.second - t.first, 1);
                ASSERT_TRUE(t.weight >= 0 && t.weight < 256);
                previous = t.first;
            }
            EXPECT_EQ(taps.back().second, c.source - 1);
        }
    }
}
