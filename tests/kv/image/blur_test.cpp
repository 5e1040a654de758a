/*
 * Checks the blur of 4-byte-a-pixel images against a plain reference: two tent-weighted passes,
 * rows then columns, each clamping at the edges and truncating its sum. blurred runs one store's
 * blur with standard output captured and requires the "<- blur" log line. blurred_everywhere does
 * this for bgra_image, fi_image and qt_image and requires all three to give the same bytes. The
 * tests cover worked single rows, random images at many sizes and radii, a flat colour, and kept
 * metadata and profile. They also cover the assertions that refuse other pixel sizes and oversized
 * radii while leaving the pixels untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kv/image/icc_profile.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

// One tent pass summed plainly along rows or down columns of 4-channel pixels, truncated.
std::vector<int> tent_pass(const std::vector<int>& in, int w, int h, int r, bool rows) {
    // Sum of the tent weights r+1-|i| for i in -r..r; for r = 2 that is 1+2+3+2+1 = 9 = (2+1)^2.
    const int weights = (r + 1) * (r + 1);
    std::vector<int> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (int i = -r; i <= r; ++i) {
                    // Neighbours past the edge take the edge pixel, so a window wider than the
                    // image keeps adding the end values.
                    const int sx = rows ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = rows ? y : std::clamp(y + i, 0, h - 1);
                    sum += (r + 1 - std::abs(i)) * in[(std::size_t(sy) * w + sx) * 4 + k];
                }
                // Integer division truncates: 0, 255, 0 at r = 1 gives 255 * 2 / 4 = 127 in the
                // middle.
                out[(std::size_t(y) * w + x) * 4 + k] = sum / weights;
            }
    return out;
}

// Rows first, then columns over the truncated rows.
bytes reference_blur(const bytes& in, int w, int h, int r) {
    const std::vector<int> rows = tent_pass(std::vector<int>(in.begin(), in.end()), w, h, r, true);
    // The column pass reads the already truncated row results, so the stores must match this
    // double truncation, not one rounding of the full 2D sum.
    const std::vector<int> both = tent_pass(rows, w, h, r, false);
    return bytes(both.begin(), both.end());
}

template <typename Image>
bytes blurred(int w, int h, const bytes& in, int radius) {
    Image image = make<Image>(w, h, in);
    testing::internal::CaptureStdout();
    image.blur(radius);
    // Each blur must print its "<- blur" line; a store that skips it fails here even when its
    // pixels are right.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("<- blur"), std::string::npos);
    return pixels_of(image);
}

// Every 4-byte store gives the same bytes.
bytes blurred_everywhere(int w, int h, const bytes& in, int radius) {
    const bytes out = blurred<bgra_image>(w, h, in, radius);
    EXPECT_EQ(blurred<fi_image>(w, h, in, radius), out);
    EXPECT_EQ(blurred<qt_image>(w, h, in, radius), out);
    return out;
}

bytes grey4(std::initializer_list<int> values) {
    bytes v;
    // Each grey value fills all four bytes, alpha included, so one number in a case stands for a
    // whole pixel.
    for (int g : values) v.insert(v.end(), 4, std::uint8_t(g));
    return v;
}

TEST(blur, golden_rows) {
    const struct {
        std::initializer_list<int> in;
        int radius;
        std::initializer_list<int> out;
    } cases[] = {
        // 63.75 and 127.5 truncate, alpha included; the columns of one row change nothing.
        {{0, 0, 255, 0, 0}, 1, {0, 63, 127, 63, 0}},
        // The left end repeats its own pixel.
        {{255, 0, 0}, 1, {191, 63, 0}},
        {{255, 0, 0}, 0, {255, 0, 0}},
        {{255, 0, 0}, -4, {255, 0, 0}},
        // A window far beyond the ends takes the end pixels.
        {{0, 255}, 9, {114, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius);
        const int w = int(c.in.size());
        // With height 1 the column pass clamps every tap to the pixel itself and divides by the
        // same (r+1)^2, so only the row pass counts; for {0, 255} at radius 9, x = 0 gets 255 *
        // (9+8+...+1) / 100 = 114.
        EXPECT_EQ(blurred_everywhere(w, 1, grey4(c.in), c.radius), grey4(c.out));
        // The same pixels as a column.
        EXPECT_EQ(blurred_everywhere(1, w, grey4(c.in), c.radius), grey4(c.out));
    }
}

TEST(blur, matches_the_two_tent_passes) {
    // Sizes of 1 in either direction and radii far beyond both sides exercise the clamped edges.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {33, 17}, {64, 40}};
    for (auto [w, h] : sizes)
        for (int radius : {1, 2, 5, 20, 100}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << radius);
            // The seed depends on size and radius, so each case gets its own but repeatable
            // pixels.
            const bytes in = random_bytes(std::size_t(w) * h * 4, unsigned(w + 7 * h + radius));
            EXPECT_EQ(blurred_everywhere(w, h, in, radius), reference_blur(in, w, h, radius));
        }
}

TEST(blur, one_colour_stays) {
    const bytes in = [] {
        bytes v;
        for (int i = 0; i < 23 * 11; ++i) v.insert(v.end(), {0x10, 0x80, 0xC7, 0xFF});
        return v;
    }();
    // A flat image stays exact: each pass sums value * (r+1)^2 and divides by (r+1)^2, leaving no
    // remainder at any radius.
    for (int radius : {1, 3, 50, 300}) EXPECT_EQ(blurred_everywhere(23, 11, in, radius), in);
}

TEST(blur, keeps_tags_flags_and_profile) {
    fi_image image = make<fi_image>(6, 4, random_bytes(6 * 4 * 4, 2));
    kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    image.set_icc_profile(adobe.get());
    image.metadata["Make"] = "Korvane";
    image.is_tiff = true;
    testing::internal::CaptureStdout();
    image.blur(2);
    // Output is captured only to keep it out of the test log; its text is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(image.metadata.at("Make"), "Korvane");
    EXPECT_TRUE(image.is_tiff);
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
              "Adobe RGB (1998)");
}

// Pixels of other than 4 bytes and radii past the 32-bit sums are refused before anything
// changes; radius 0 is fine on any store.
TEST(blur, refusals) {
    // Runs blur and returns the string it throws, empty when it throws nothing; either way the log
    // line must appear and the pixels must be as before.
    const auto refusal = [](auto& image, int radius) {
        const bytes before = pixels_of(image);
        std::string text;
        testing::internal::CaptureStdout();
        try {
            image.blur(radius);
        } catch (const std::string& thrown) {
            text = thrown;
        }
        EXPECT_NE(testing::internal::GetCapturedStdout().find("<- blur"), std::string::npos);
        EXPECT_EQ(pixels_of(image), before);
        return text;
    };
    grey_image grey = make<grey_image>(5, 2, random_bytes(10, 1));
    rgb_image rgb = make<rgb_image>(5, 2, random_bytes(30, 1));
    fi_image fi_grey(5, 2, 1);
    fi_image fi_rgb(5, 2, true);
    fi_rgb.convert_to_bytes_per_pixel(3);
    const std::string four_bytes = "assert \"bytes_per_pixel()==4\" failed at ";
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the location after it
    // is not compared.
    EXPECT_EQ(refusal(grey, 1).rfind(four_bytes, 0), 0u);
    EXPECT_NE(refusal(grey, 1).find("blur(int) [with Impl = kv::image_simple<1, unsigned char>]"),
              std::string::npos);
    EXPECT_EQ(refusal(rgb, 2).rfind(four_bytes, 0), 0u);
    EXPECT_EQ(refusal(fi_grey, 3).rfind(four_bytes, 0), 0u);
    EXPECT_EQ(refusal(fi_rgb, 3).rfind(four_bytes, 0), 0u);
    // Radius 0 and negative radii throw nothing even on 1- and 3-byte stores.
    EXPECT_EQ(refusal(grey, 0), "");
    EXPECT_EQ(refusal(fi_rgb, -1), "");

    bgra_image bgra = make<bgra_image>(5, 2, random_bytes(40, 1));
    // One past the limit and the int maximum both hit the same radius assertion.
    EXPECT_EQ(refusal(bgra, 2896).rfind("assert \"radius<=2895\" failed at ", 0), 0u);
    EXPECT_EQ(refusal(bgra, 2147483647).rfind("assert \"radius<=2895\" failed at ", 0), 0u);
}

}  // namespace
