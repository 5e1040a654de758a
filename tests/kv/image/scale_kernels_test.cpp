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

// Each value repeated in every channel of a 4-byte pixel.
bytes spread4(const bytes& grey) {
    bytes v;
    for (uint8_t g : grey) v.insert(v.end(), 4, g);
    return v;
}

}  // namespace

TEST(scale_kernels, area_mean_golden_values) {
    struct case_t {
        bytes in;
        int out_count;
        bytes out;
    };
    const case_t cases[] = {
        {{10, 20, 30, 40}, 2, {15, 35}},
        {{0, 90, 180}, 2, {30, 150}},
        {{100, 200, 50, 25, 0}, 1, {75}},
        {{7, 8, 9}, 3, {7, 8, 9}},
        {{2, 3}, 1, {3}},  // 2.5: halves away from zero
        {{255, 255, 255, 255, 255, 255, 255}, 3, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(reduce_plain(c.in, 1, c.out_count), c.out);
        EXPECT_EQ(reduce_fast(c.in, 1, c.out_count), c.out);
        EXPECT_EQ(reduce_fast(spread4(c.in), 4, c.out_count), spread4(c.out));
    }
}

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

// The columns pass walks rows once for many byte columns; each byte column comes out as the
// plain walk down that column gives it, in the vector lanes and in the remainder.
TEST(scale_kernels, columns_equal_plain_columns) {
    const int pitch = 37, rows = 211;
    const bytes image = random_bytes(size_t(pitch) * rows, 5);
    for (int n : {211, 100, 3, 1}) {
        for (auto [begin, end] : {std::pair<int, int>{0, 37}, {5, 18}, {36, 37}}) {
            SCOPED_TRACE(testing::Message() << n << " rows, bytes " << begin << "-" << end);
            bytes fast(size_t(pitch) * n, 0xAB), plain(size_t(pitch) * n, 0xAB);
            ks::reduce_columns(image.data(), pitch, rows, fast.data(), pitch, n, begin, end);
            for (int x = begin; x < end; ++x)
                ks::reduce_line(image.data() + x, rows, pitch, plain.data() + x, n, pitch, 1);
            EXPECT_EQ(fast, plain);
        }
    }
}

TEST(scale_kernels, enlargement_golden_values) {
    struct case_t {
        bytes in;
        int out_count;
        bytes out4, out1;
    };
    const case_t cases[] = {
        {{0, 100, 200}, 5, {0, 59, 119, 179, 200}, {0, 12, 73, 133, 192}},
        {{0, 255}, 4, {0, 127, 255, 255}, {0, 7, 135, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        const int s = int(c.in.size());
        for (auto [taps, expected] : {std::pair{ks::taps_bpp4(s, c.out_count), c.out4},
                                      std::pair{ks::taps_bpp1(s, c.out_count), c.out1}}) {
            bytes out;
            for (const auto& t : taps)
                out.push_back(uint8_t(ks::bilinear(c.in[size_t(t.first)], c.in[size_t(t.second)],
                                                   c.in[size_t(t.first)], c.in[size_t(t.second)],
                                                   uint32_t(t.weight), 0)));
            EXPECT_EQ(out, expected);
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
