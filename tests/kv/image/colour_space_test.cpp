/*
 * Pins the exact results of the kv colour conversions: RGB to HSV and HSL, HSL and HSV back to RGB
 * at 8 and 16 bits, in integer and float, and tint_image on QImages. Expected values are the
 * functions' own whole-number outputs, including their truncation, rounding, overflow and
 * clamping, so any change of formula shows up as a changed number. expect_hsl runs one table
 * through rgb_to_hsl at a chosen channel type, and of copies the three components of an rgb_colour
 * into a comparable array.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "kv/image/colour_space.h"

namespace {

using rgb = std::array<int, 3>;

rgb of(const kv::rgb_colour& c) {
    return {c[0], c[1], c[2]};
}

TEST(rgb_to_hsv, whole_numbers) {
    const struct {
        rgb in;
        rgb hsv;
    } cases[] = {
        {{255, 0, 0}, {0, 100, 100}},     {{255, 255, 0}, {60, 100, 100}},
        {{0, 255, 0}, {120, 100, 100}},   {{0, 0, 255}, {239, 100, 100}},  // 0.6666666 * 360
        {{128, 128, 128}, {0, 0, 50}},    {{200, 50, 50}, {0, 75, 78}},
        {{255, 0, 128}, {329, 100, 100}}, {{0, 0, 0}, {0, 0, 0}},
    };
    // Saturation and value are truncated percentages: 200, 50, 50 gives s = 150 / 200 = 75 and v =
    // 200 / 255 = 0.784, so 78.
    for (const auto& c : cases) {
        int h, s, v;
        kv::rgb_to_hsv(c.in[0], c.in[1], c.in[2], h, s, v);
        EXPECT_EQ((rgb{h, s, v}), c.hsv) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

TEST(rgb_to_hsv, floats) {
    float h, s, v;
    kv::rgb_to_hsv(0, 0, 255, h, s, v);
    // The float hue of pure blue stays just short of 240; it is not rounded to it.
    EXPECT_EQ(h, 239.99998f);
    EXPECT_EQ(s, 1.0f);
    kv::rgb_to_hsv(255, 128, 0, h, s, v);
    // For 255, 128, 0 the hue is 60 * 128 / 255 = 30.117647.
    EXPECT_EQ(h, 30.117647f);
    EXPECT_EQ(v, 1.0f);
    kv::rgb_to_hsv(90, 90, 90, h, s, v);
    // Grey has no hue; it is reported as 0, with saturation 0.
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
}

// An RGB triple and the HSL triple rgb_to_hsl gives for it.
struct hsl_case {
    rgb in;
    rgb hsl;
};

// rgb_to_hsl on channels of type Channel.
template <typename Channel>
void expect_hsl(std::initializer_list<hsl_case> cases) {
    for (const auto& c : cases) {
        int h, s, l;
        // Casting to Channel picks the 8-bit or 16-bit overload, whose input scales differ.
        kv::rgb_to_hsl(Channel(c.in[0]), Channel(c.in[1]), Channel(c.in[2]), h, s, l);
        EXPECT_EQ((rgb{h, s, l}), c.hsl) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

TEST(rgb_to_hsl, eight_and_sixteen_bits) {
    // Hue is in thousandths of a degree, saturation and lightness in thousandths of a percent;
    // 8-bit reds come out at hue 360000 while the 16-bit red below comes out at 0, and both are
    // pinned.
    expect_hsl<unsigned char>({
        {{255, 0, 0}, {360000, 100000, 50000}},
        {{200, 50, 50}, {360000, 58823, 49019}},
        {{255, 128, 0}, {30117, 100000, 50000}},
        {{128, 128, 128}, {0, 0, 50196}},
        {{0, 255, 0}, {120000, 100000, 50000}},
        {{0, 0, 255}, {240000, 100000, 50000}},
    });
    // Grey 1000 gives lightness 1000 / 65535 * 100000 = 1525.9, truncated to 1525.
    expect_hsl<unsigned short>({
        {{65535, 0, 0}, {0, 100000, 50000}},
        // (0 - 40000) * 60000 leaves 32 bits: 360000 - 36621.
        {{65535, 0, 40000}, {323379, 100000, 50000}},
        {{0, 65535, 65535}, {180000, 100000, 50000}},
        {{40000, 0, 65535}, {276621, 100000, 50000}},
        {{1000, 1000, 1000}, {0, 0, 1525}},
    });
}

TEST(hsl_to_rgb, fixed_point) {
    const struct {
        rgb hsl;
        rgb rgb8;
        rgb rgb16;
    } cases[] = {
        {{0, 100000, 50000}, {255, 0, 0}, {65535, 0, 0}},
        {{360000, 100000, 50000}, {255, 0, 0}, {65535, 0, 0}},
        {{-60000, 100000, 50000}, {255, 0, 255}, {65535, 0, 65535}},
        {{300000, 100000, 50000}, {255, 0, 255}, {65535, 0, 65535}},
        // The saturation is limited to 50000 at lightness 25000.
        {{120000, 100000, 25000}, {0, 128, 0}, {0, 32768, 0}},
        // v * 65536 leaves 32 bits.
        {{30000, 100000, 75000}, {255, 192, 128}, {65535, 49152, 32768}},
        {{0, 0, 100000}, {255, 255, 255}, {65535, 65535, 65535}},
        {{0, 0, 50000}, {128, 128, 128}, {32768, 32768, 32768}},
        // Out-of-range saturation and lightness are clamped; any hue wraps.
        {{720000 + 30000, 900000, 75000}, {255, 192, 128}, {65535, 49152, 32768}},
        {{-2147483647 - 1, -5, -5}, {0, 0, 0}, {0, 0, 0}},
    };
    // Every case runs through each output type; the 8-bit and int forms must agree, as must the
    // 16-bit int, unsigned short and float forms.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hsl[0] << "," << c.hsl[1] << "," << c.hsl[2]);
        unsigned char r8, g8, b8;
        // Hues -60000 and 300000 both give magenta, as 0 and 360000 both give red.
        kv::hsl_to_rgb_8(c.hsl[0], c.hsl[1], c.hsl[2], r8, g8, b8);
        EXPECT_EQ((rgb{r8, g8, b8}), c.rgb8);
        int ri, gi, bi;
        kv::hsl_to_rgb_8(c.hsl[0], c.hsl[1], c.hsl[2], ri, gi, bi);
        EXPECT_EQ((rgb{ri, gi, bi}), c.rgb8);
        unsigned short r16, g16, b16;
        // Grey at lightness 50000 is pinned at 128 and 32768, above the truncated halves 127 and
        // 32767.
        kv::hsl_to_rgb_16(c.hsl[0], c.hsl[1], c.hsl[2], r16, g16, b16);
        EXPECT_EQ((rgb{r16, g16, b16}), c.rgb16);
        kv::hsl_to_rgb_16(c.hsl[0], c.hsl[1], c.hsl[2], ri, gi, bi);
        EXPECT_EQ((rgb{ri, gi, bi}), c.rgb16);
        float rf, gf, bf;
        kv::hsl_to_rgb_16(c.hsl[0], c.hsl[1], c.hsl[2], rf, gf, bf);
        // The float form is compared after truncation to int, so fractions below one are not
        // checked.
        EXPECT_EQ((rgb{int(rf), int(gf), int(bf)}), c.rgb16);
    }
}

TEST(hsl_to_rgb, keep_saturation_moves_the_lightness) {
    const struct {
        rgb hsl;
        rgb lightness_used;
    } cases[] = {
        {{0, 100000, 90000}, {0, 100000, 50000}},
        {{0, 100000, 10000}, {0, 100000, 50000}},
        {{200000, 50000, 90000}, {200000, 50000, 75000}},
        {{200000, 50000, 10000}, {200000, 50000, 25000}},
        {{200000, 50000, 60000}, {200000, 50000, 60000}},
    };
    // keep_saturation moves the lightness into the range where the saturation is not limited, to
    // its nearer end: at saturation 100000 both 90000 and 10000 become 50000, and at 50000 they
    // become 75000 and 25000, while 60000 stays.
    for (const auto& c : cases) {
        unsigned short r, g, b, er, eg, eb;
        kv::hsl_to_rgb_16_keep_saturation(c.hsl[0], c.hsl[1], c.hsl[2], r, g, b);
        kv::hsl_to_rgb_16(c.lightness_used[0], c.lightness_used[1], c.lightness_used[2], er, eg,
                          eb);
        EXPECT_EQ((rgb{r, g, b}), (rgb{er, eg, eb})) << c.hsl[2];
    }
    unsigned short r, g, b;
    kv::hsl_to_rgb_16_keep_saturation(0, 100000, 90000, r, g, b);
    // Full red: lightness 90000 at full saturation is drawn at 50000.
    EXPECT_EQ((rgb{r, g, b}), (rgb{65535, 0, 0}));
}

TEST(hsv_to_rgb, floats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float h, s, v;
        rgb out;
    } cases[] = {
        {0, 1, 1, {255, 0, 0}},
        {-30, 1, 1, {255, 0, 128}},
        {30, 0.5f, 1, {255, 191, 128}},
        {720 + 30, 0.5f, 1, {255, 191, 128}},
        {-360, 1, 1, {255, 0, 0}},
        {240, 1, 1, {0, 0, 255}},
        // Grey by truncation, a whisker of saturation by rounding.
        {0, 0, 0.5f, {127, 127, 127}},
        {0, 0.0001f, 0.5f, {128, 127, 127}},
        // A hue without a value counts as 0; values beyond the range are limited.
        {nan, 1, 1, {255, 0, 0}},
        {inf, 1, 1, {255, 0, 0}},
        {-inf, 1, 1, {255, 0, 0}},
        {0, 0, 2, {255, 255, 255}},
        {120, 2, 1, {0, 255, 0}},
        {60, nan, 1, {0, 255, 0}},
    };
    // Each case is checked in both the rgb_colour and the packed form, which must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(of(kv::hsv_to_rgb(c.h, c.s, c.v)), c.out) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(kv::hsv_to_rgb_packed(c.h, c.s, c.v),
                  std::uint32_t(c.out[0] << 16 | c.out[1] << 8 | c.out[2]));
    }
}

TEST(hsv_to_rgb, whole_numbers) {
    const struct {
        int h, s, v;
        rgb out;
    } cases[] = {
        {30, 50, 100, {255, 192, 128}}, {0, 0, 50, {127, 127, 127}},
        {-30, 100, 100, {255, 0, 128}}, {-360, 100, 100, {255, 0, 0}},
        {60, 100, 100, {255, 255, 0}},  {200, 150, 300, {0, 170, 255}},
    };
    // Saturation and value are percents clamped to 100: 200, 150, 300 gives blue 255, red 0 and
    // green 255 * (240 - 200) / 60 = 170.
    for (const auto& c : cases) {
        EXPECT_EQ(of(kv::hsv_to_rgb(c.h, c.s, c.v)), c.out) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(kv::hsv_to_rgb_packed(c.h, c.s, c.v),
                  std::uint32_t(c.out[0] << 16 | c.out[1] << 8 | c.out[2]));
    }
    EXPECT_EQ(kv::hsv_to_rgb_packed(60, 100, 100), 0x00ffff00u);
    EXPECT_EQ(kv::hsv_to_rgb_packed(0, 0, 100), 0x00ffffffu);
}

TEST(tint_image, each_byte_by_its_own_channel) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(200, 100, 50, 255));
    image.setPixel(1, 1, qRgba(10, 20, 30, 128));
    const QImage before = image.copy();

    // Tinting by white leaves the image as it is.
    EXPECT_EQ(kv::tint_image(image, Qt::white), image);
    const QImage black = kv::tint_image(image, QColor(0, 0, 0, 255));
    EXPECT_EQ(black.pixel(0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(black.pixel(1, 1), qRgba(0, 0, 0, 128));
    // Red by the red component (blue is the first byte in memory), halves away from zero.
    const QImage tinted = kv::tint_image(image, QColor(255, 128, 0, 64));
    // Each channel is scaled by the colour's own channel over 255: green 100 * 128 / 255 = 50.2
    // gives 50, and alpha 128 * 64 / 255 = 32.1 gives 32.
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(200, 50, 0, 64));
    EXPECT_EQ(tinted.pixel(1, 1), qRgba(10, 10, 0, 32));
    // The source image is left unchanged; the tinted result is a separate image.
    EXPECT_EQ(image, before);

    // Another format is converted to ARGB32 first.
    QImage rgb888(2, 2, QImage::Format_RGB888);
    rgb888.fill(QColor(100, 150, 200));
    const QImage from_rgb = kv::tint_image(rgb888, QColor(255, 0, 255));
    EXPECT_EQ(from_rgb.format(), QImage::Format_ARGB32);
    // 100 * 255 / 255, 150 * 0 / 255 and 200 * 255 / 255 give 100, 0, 200, with alpha 255.
    EXPECT_EQ(from_rgb.pixel(1, 1), qRgba(100, 0, 200, 255));
}

}  // namespace
