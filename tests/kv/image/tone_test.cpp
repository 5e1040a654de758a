/*
 * Checks the tone operations: the 8- and 16-bit gamma tables, gamma applied to images of 1, 4 and
 * 8 bytes a pixel, the black and white points found in a histogram of channel sums, and the
 * stretch that adjust_black_white makes from them. Each operation prints report lines to standard
 * output, so each call is wrapped in a capture, and some tests search the captured text. Pixel
 * sizes an operation does not handle must print one line and leave every byte as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/image/image_simple.h"
#include "kv/image/tone.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

TEST(gamma, tables) {
    // 0.45454544 is about 1/2.2. Each entry is rounded to the nearest integer, e.g. 128:
    // (128/255)^0.4545 * 255 = 186.4 gives 186, and 1 gives 20.5, which rounds to 21.
    const auto table = kv::gamma_table_8(0.45454544f);
    const struct {
        int in, out;
    } cases[] = {{0, 0}, {1, 21}, {64, 136}, {128, 186}, {254, 255}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(table[c.in], c.out) << c.in;
    // Gamma 1 must give back every input exactly, so the rounding cannot shift any value.
    const auto identity = kv::gamma_table_8(1.0f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);

    const auto wide = kv::gamma_table_16(0.45454544f);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[65535], 65535);
    // 32768/65535 raised to 0.4545, times 65535, is 47824.4; the tolerance of 1 allows either
    // rounding.
    EXPECT_NEAR(wide[32768], 47824, 1);  // 0.5^(1/2.2) of full scale
    // The 16-bit table must never decrease, over all 65536 entries.
    for (int i = 1; i < 65536; ++i) ASSERT_LE(wide[i - 1], wide[i]);
}

TEST(gamma, applies_to_colour_channels_only) {
    fi_image four(2, 1, true);
    // The word is ARGB. Through the 8-bit table red 128 becomes 0xba, green 64 becomes 0x88 and
    // blue 1 becomes 0x15, while alpha 0x10 must come through unchanged.
    four.get(0, 0) = 0x10804001u;  // alpha 0x10, red 128, green 64, blue 1
    testing::internal::CaptureStdout();
    four.gamma(0.45454544f);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(four.get(0, 0), 0x10ba8815u);  // 186, 136, 21
    EXPECT_NE(report.find("<- gamma"), std::string::npos) << report;
    EXPECT_NE(report.find("calc gamma lut 8bit"), std::string::npos) << report;

    fi_image wide(1, 1, true);
    // Eight bytes a pixel: four 16-bit channels, the fourth being alpha. 0 and 65535 are fixed
    // points of the table, and alpha 1234 must be left alone.
    wide.convert_to_64_bits();
    auto* c = reinterpret_cast<std::uint16_t*>(wide.row(0));
    c[0] = 32768, c[1] = 0, c[2] = 65535, c[3] = 1234;
    testing::internal::CaptureStdout();
    wide.gamma(0.45454544f);
    testing::internal::GetCapturedStdout();
    const auto table = kv::gamma_table_16(0.45454544f);
    EXPECT_EQ(c[0], table[32768]);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 65535);
    EXPECT_EQ(c[3], 1234);

    // A one-channel image of bytes goes through the same 8-bit table, so 128 becomes 186.
    kv::image_unified<kv::image_simple<1, unsigned char>> grey(2, 2, true);
    grey.data[3] = 128;
    testing::internal::CaptureStdout();
    grey.gamma(0.45454544f);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(grey.data[3], 186);
}

TEST(gamma, unsupported_sizes_leave_pixels) {
    const struct {
        int bytes;
        const char* line;
    } cases[] = {{2,
                  "gamma does not support images with 2 bytes per pixel. Only 1, 4 or 8 bytes per "
                  "pixel are supported.\n"},
                 {3,
                  "gamma does not support images with 3 bytes per pixel. Only 1, 4 or 8 bytes per "
                  "pixel are supported.\n"}};
    for (const auto& c : cases) {
        fi_image image(2, 2, true);
        image.get(0, 0) = 0xff808080u;
        // The four-byte pixel is narrowed to 2 or 3 bytes. gamma must then print the refusal line
        // and not touch those bytes.
        image.convert_to_bytes_per_pixel(c.bytes);
        const std::vector<unsigned char> before(image.row(0), image.row(0) + c.bytes);
        testing::internal::CaptureStdout();
        image.gamma(0.5f);
        const std::string out = testing::internal::GetCapturedStdout();
        // rfind with position 0 returns 0 only when the output begins with the line.
        EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
        EXPECT_EQ(std::vector<unsigned char>(image.row(0), image.row(0) + c.bytes), before);
    }
}

// The histogram has 765 bins, one for each possible sum of three 8-bit channels. The results are
// per channel, so each bin number is divided by 3.
TEST(black_white, points_of_a_histogram) {
    // 1000 pixels: limit 1 at 0.1 percent. Two dark outliers and two bright ones are clipped.
    std::vector<std::int64_t> h(765, 0);
    h[3] = 1, h[30] = 1, h[300] = 996, h[600] = 1, h[700] = 1;
    // With limit 1 the single count at bin 3 is clipped, so black falls one bin below 30. Likewise
    // the count at 700 is clipped, so white falls one bin above 600.
    const auto p = kv::find_black_white(h, 1);
    EXPECT_FLOAT_EQ(p.black, 29 / 3.0f);
    EXPECT_FLOAT_EQ(p.white, 601 / 3.0f);

    // On an empty histogram neither search finds a count: black runs to the top bin, 764/3, and
    // white to 0.
    const auto none = kv::find_black_white(std::vector<std::int64_t>(765, 0), 0);
    EXPECT_FLOAT_EQ(none.black, 764 / 3.0f);
    EXPECT_FLOAT_EQ(none.white, 0.0f);
    std::vector<std::int64_t> ends(765, 0);
    ends[0] = 5, ends[764] = 5;
    // With counts at both end bins the points stay at 0 and 764/3 rather than going one bin past
    // either end.
    const auto full = kv::find_black_white(ends, 0);
    EXPECT_FLOAT_EQ(full.black, 0.0f);
    EXPECT_FLOAT_EQ(full.white, 764 / 3.0f);
}

// Returns a width x 3 image in which every pixel is the given colour.
fi_image uniform(kv::pixel_argb colour, int width = 4) {
    fi_image image(width, 3, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) image.get(x, y) = colour;
    return image;
}

// A uniform grey v has black (3v-1)/3 and white (3v+1)/3, so it maps to 1/3 * 255 / (2/3) = 127.5,
// truncated to 0x7f, whatever v is. At 100 percent every pixel is clipped, black passes white, and
// the stretch runs backwards. Alpha is never changed.
TEST(black_white, stretches_four_byte_pixels) {
    const struct {
        const char* name;
        kv::pixel_argb in;
        float percent;
        kv::pixel_argb out;
    } cases[] = {
        {"black stays", 0xff000000u, 0.1f, 0xff000000u},
        {"white stays", 0xffffffffu, 0.1f, 0xffffffffu},
        {"grey 1", 0x40010101u, 0.1f, 0x407f7f7fu},
        {"grey 128", 0xff808080u, 0.1f, 0xff7f7f7fu},
        {"grey 254", 0xfffefefeu, 0.1f, 0xff7f7f7fu},
        {"inverted by 100 percent: 0", 0xff000000u, 100.0f, 0xffffffffu},
        {"inverted: 1", 0xff010101u, 100.0f, 0xfffdfdfdu},
        {"inverted: 128", 0xff808080u, 100.0f, 0xff7e7e7eu},
        {"inverted: 254", 0xfffefefeu, 100.0f, 0xff000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fi_image image = uniform(c.in);
        testing::internal::CaptureStdout();
        image.adjust_black_white(c.percent);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(image.get(3, 2), c.out);
        EXPECT_NE(report.find("<- adjust_black_white"), std::string::npos);
    }
}

TEST(black_white, known_histogram_on_an_image) {
    // 1000 pixels: one black, one at grey 10, the rest grey 100 and 200, one white.
    fi_image image(100, 10, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x) image.get(x, y) = x < 50 ? 0xff646464u : 0xffc8c8c8u;
    // Limit 1 of 1000 clips the one black pixel and the one white one. Their values still map to 0
    // and 255, so the stretch is held to the channel range.
    image.get(0, 0) = 0xff000000u;
    image.get(1, 0) = 0xff0a0a0au;
    image.get(99, 9) = 0xffffffffu;
    testing::internal::CaptureStdout();
    image.adjust_black_white(0.1f);
    testing::internal::GetCapturedStdout();
    // black (30 - 1) / 3, white (600 + 1) / 3: 100 -> 115, 200 -> 245.
    const float black = 29 / 3.0f, scale = 255.0f / (601 / 3.0f - black);
    EXPECT_EQ(image.get(10, 5) & 0xff, unsigned((100 - black) * scale));
    EXPECT_EQ(image.get(60, 5) & 0xff, unsigned((200 - black) * scale));
    EXPECT_EQ(image.get(0, 0), 0xff000000u);
    EXPECT_EQ(image.get(99, 9), 0xffffffffu);
}

// Returns a 10 x 10 image of 16-bit channels: columns 0-4 are grey left, columns 5-9 grey right,
// and alpha is 1234 throughout.
fi_image wide(std::uint16_t left, std::uint16_t right) {
    fi_image image(10, 10, true);
    image.convert_to_64_bits();
    for (int y = 0; y < 10; ++y) {
        auto* c = reinterpret_cast<std::uint16_t*>(image.row(y));
        for (int x = 0; x < 10; ++x, c += 4) {
            c[0] = c[1] = c[2] = x < 5 ? left : right;
            c[3] = 1234;
        }
    }
    return image;
}

TEST(black_white, eight_byte_pixels) {
    // 100 pixels: nothing is clipped. White stays white; two greys spread to the full range.
    fi_image white = wide(65535, 65535);
    fi_image spread = wide(10000, 50000);
    testing::internal::CaptureStdout();
    white.adjust_black_white(0.1f);
    spread.adjust_black_white(0.1f);
    testing::internal::GetCapturedStdout();
    const auto* w = reinterpret_cast<const std::uint16_t*>(white.row(9));
    EXPECT_EQ(std::vector<std::uint16_t>(w, w + 4),
              (std::vector<std::uint16_t>{65535, 65535, 65535, 1234}));
    const auto* s = reinterpret_cast<const std::uint16_t*>(spread.row(9));
    // The lower grey maps to 0 and the upper one to about 65535. s[4 * 9] is the first channel of
    // pixel x = 9.
    EXPECT_EQ(s[0], 0);
    EXPECT_NEAR(s[4 * 9], 65535, 1);
    EXPECT_EQ(s[4 * 9 + 3], 1234);
}

// 2000 pixels: limit 2, so two white highlights are clipped against a uniform grey. Their
// stretched value, some 6e9, lies far past any integer channel: it saturates to white.
TEST(black_white, clipped_eight_byte_highlights_stay_white) {
    fi_image image(50, 40, true);
    image.convert_to_64_bits();
    for (int y = 0; y < 40; ++y) {
        auto* c = reinterpret_cast<std::uint16_t*>(image.row(y));
        for (int x = 0; x < 50; ++x, c += 4) {
            // Only the last two pixels of the last row, x = 48 and 49, are highlights.
            const bool highlight = y == 39 && x >= 48;
            c[0] = c[1] = c[2] = highlight ? 65535 : 1000;
            c[3] = 1234;
        }
    }
    testing::internal::CaptureStdout();
    image.adjust_black_white(0.1f);
    testing::internal::GetCapturedStdout();
    // Eight values, the two highlight pixels: each must come out as white with alpha 1234.
    const auto* last = reinterpret_cast<const std::uint16_t*>(image.row(39)) + 4 * 48;
    EXPECT_EQ(std::vector<std::uint16_t>(last, last + 8),
              (std::vector<std::uint16_t>{65535, 65535, 65535, 1234, 65535, 65535, 65535, 1234}));
    // The grey lies midway between black 2999 / 3 and white 3001 / 3.
    EXPECT_NEAR(reinterpret_cast<const std::uint16_t*>(image.row(0))[0], 32767, 2);
}

TEST(black_white, unsupported_sizes_leave_pixels) {
    // A one-byte-a-pixel image, which adjust_black_white refuses; its first byte must stay 77.
    fi_image grey(3, 2, 1);
    grey.row(0)[0] = 77;
    testing::internal::CaptureStdout();
    grey.adjust_black_white(0.1f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("adjust_black_white does not support images with 1 bytes per pixel. Only 4 "
                        "or 8 bytes per pixel are supported.\n",
                        0),
              0u)
        << out;
    EXPECT_EQ(grey.row(0)[0], 77);
}

}  // namespace
