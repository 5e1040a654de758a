#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "store_bytes.h"

namespace {

using namespace store_bytes;
using places = std::set<std::pair<int, int>>;

// The places whose first byte differs from fill.
template <typename Image>
places painted(const Image& image, std::uint8_t fill = 0) {
    places out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (reinterpret_cast<const std::uint8_t*>(image.row(y))[x * image.bytes_per_pixel()] !=
                fill)
                out.insert({x, y});
    return out;
}

std::uint8_t grey_at(const grey_image& image, int x, int y) {
    return image.row(y)[x];
}

grey_image blank_grey(int w, int h, std::uint8_t fill = 0) {
    return make<grey_image>(w, h, bytes(std::size_t(w) * h, fill));
}

const kv::pixel<1, unsigned char> white{{255}};

TEST(line_outcode, regions) {
    const struct {
        int x, y, code;
    } cases[] = {{5, 5, 0},   {-1, 5, 1},   {20, 5, 2}, {5, -1, 4}, {5, 20, 8},
                 {-1, -1, 5}, {20, 20, 10}, {0, 19, 0}, {19, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(kv::line_outcode(c.x, c.y, 19, 19), c.code) << c.x << "," << c.y;
}

TEST(clip_line, table) {
    const struct {
        int x0, y0, x1, y1, max;
        bool outside;
        int cx0, cy0, cx1, cy1;
    } cases[] = {
        {3, 4, 10, 12, 19, false, 3, 4, 10, 12},
        {-5, 2, -1, 9, 19, true, -5, 2, -1, 9},
        {-10, 5, 10, 5, 19, false, 0, 5, 10, 5},
        // 19 * 10 / 30 = 6.33 truncates.
        {0, 0, 30, 10, 19, false, 0, 0, 19, 6},
        {30, 10, 0, 0, 19, false, 19, 6, 0, 0},
        {-10, -10, 30, 30, 19, false, 0, 0, 19, 19},
        {25, 0, 0, 25, 19, false, 19, 6, 6, 19},
        // Beyond a corner without entering.
        {15, -10, 30, 5, 19, true, 0, 0, 0, 0},
        // An empty image rejects everything.
        {0, 0, 0, 0, -1, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        ASSERT_EQ(kv::clip_line(x0, y0, x1, y1, c.max, c.max), c.outside);
        if (c.outside) continue;
        EXPECT_EQ((std::array{x0, y0, x1, y1}), (std::array{c.cx0, c.cy0, c.cx1, c.cy1}));
    }
}

// Far-away and random ends: clipping ends, and a kept segment lies inside.
TEST(clip_line, ends_inside_for_any_ends) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> near(-60, 60);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    for (int i = 0; i < 200000; ++i) {
        const bool far = i % 4 == 0;
        int x0 = far ? any(rng) : near(rng), y0 = far ? any(rng) : near(rng);
        int x1 = near(rng), y1 = near(rng);
        const int w = 1 + i % 37, h = 1 + i % 23;
        if (!kv::clip_line(x0, y0, x1, y1, w - 1, h - 1)) {
            ASSERT_EQ(kv::line_outcode(x0, y0, w - 1, h - 1), 0);
            ASSERT_EQ(kv::line_outcode(x1, y1, w - 1, h - 1), 0);
        }
    }
}

TEST(distance_to_segment, table) {
    const struct {
        int px, py, x0, y0, x1, y1;
        float d;
    } cases[] = {
        {3, 4, 0, 0, 0, 0, 5},
        {5, 3, 0, 0, 10, 0, 3},
        {-3, 4, 0, 0, 10, 0, 5},
        {13, 4, 0, 0, 10, 0, 5},
        {0, 10, 0, 0, 10, 10, 7.0710678f},
        {7, 7, 0, 0, 10, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(kv::distance_to_segment(c.px, c.py, c.x0, c.y0, c.x1, c.y1), c.d)
            << c.px << "," << c.py;
}

TEST(draw_line, writes_the_clipped_bresenham_line) {
    const struct {
        int x0, y0, x1, y1;
        places pixels;
    } cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {4, 4, 4, 4, {{4, 4}}},
        {-3, 1, 2, 1, {{0, 1}, {1, 1}, {2, 1}}},
        {-3, -1, -1, 5, {}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        grey_image image = blank_grey(8, 6);
        image.draw_line(c.x0, c.y0, c.x1, c.y1, white);
        EXPECT_EQ(painted(image), c.pixels);
    }
    // Every store writes all bytes of its colour, unblended.
    bgra_image bgra = make<bgra_image>(8, 6, random_bytes(8 * 6 * 4, 1));
    bgra.draw_line(0, 0, 7, 5, kv::pixel<4, unsigned char>{{1, 2, 3, 0}});
    EXPECT_EQ(bgra.get(7, 5), (kv::pixel<4, unsigned char>{{1, 2, 3, 0}}));
    rgb_image rgb = make<rgb_image>(8, 6, random_bytes(8 * 6 * 3, 1));
    rgb.draw_line(0, 0, 7, 5, kv::pixel<3, unsigned char>{{9, 8, 7}});
    EXPECT_EQ(rgb.get(0, 0), (kv::pixel<3, unsigned char>{{9, 8, 7}}));
    qt_image qt(8, 6, true);
    qt.draw_line(7, 0, 0, 5, 0x11223344u);
    EXPECT_EQ(qt.get(7, 0), 0x11223344u);
    fi_image fi(8, 6, true);
    fi.draw_line(7, 0, 0, 5, 0x11223344u);
    EXPECT_EQ(fi.get(0, 5), 0x11223344u);
}

// The FreeImage accessor checks each pixel: a line outside returns silently, the first pixel
// written to a 3-byte bitmap throws.
TEST(draw_line, freeimage_of_other_depths_throws_at_the_first_pixel) {
    fi_image rgb(8, 6, true);
    rgb.convert_to_bytes_per_pixel(3);
    rgb.draw_line(-5, -5, -1, -9, 0xffffffffu);
    try {
        rgb.draw_line(0, 0, 3, 3, 0xffffffffu);
        ADD_FAILURE() << "not refused";
    } catch (const std::string& text) {
        EXPECT_EQ(text.rfind("assert \"bpp_==4\" failed at ../kv_toolkit/kv/image_simple.h:", 0),
                  0u);
        EXPECT_NE(text.find(" in kv::pixel_argb& kv::image_freeimage::get(int, int) const\n"),
                  std::string::npos)
            << text;
    }
}

void thick(grey_image& image, int x0, int y0, int x1, int y1, float width, float hardness,
           int px = 0, int py = 0, float pw = -1, float ph = -1) {
    image.draw_thick_line(x0, y0, x1, y1, white, width, hardness, px, py, pw, ph);
}

TEST(draw_thick_line, thin_widths_draw_the_one_pixel_line) {
    for (float width : {1.0f, 0.5f, 0.0f, -3.0f}) {
        grey_image image = blank_grey(8, 6);
        thick(image, 0, 0, 5, 2, width, 0.5f);
        EXPECT_EQ(painted(image), (places{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}))
            << width;
    }
    // Steep, backwards and flat lines: major + 1 pixels from end to end.
    for (auto [x0, y0, x1, y1] : {std::array{1, 5, 3, 0}, {6, 1, 0, 3}, {2, 2, 2, 2}}) {
        grey_image image = blank_grey(8, 6);
        thick(image, x0, y0, x1, y1, 1, 0);
        const places p = painted(image);
        EXPECT_EQ(int(p.size()), std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1);
        EXPECT_TRUE(p.count({x0, y0}) && p.count({x1, y1}));
    }
}

// A sample of a thick line: the grey at (x, y), or some_grey for any grey above 0.
constexpr int some_grey = -1;
struct band_sample {
    int x, y, grey;
};
constexpr int half_grey = 512 * 255 / 1024;

// The line (10, 20)-(30, 20) of width 10 and the hardness, drawn on black, sampled.
void expect_band(float hardness, std::initializer_list<band_sample> samples) {
    grey_image image = blank_grey(40, 40, 0);
    thick(image, 10, 20, 30, 20, 10, hardness);
    for (const band_sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "hardness " << hardness << " at " << s.x << "," << s.y);
        if (s.grey == some_grey)
            EXPECT_GT(grey_at(image, s.x, s.y), 0);
        else
            EXPECT_EQ(grey_at(image, s.x, s.y), s.grey);
    }
}

// Hardness 0: full on the segment, 512 of 1024 at distance 5, nothing from 10 on.
TEST(draw_thick_line, coverage_falls_off_linearly) {
    expect_band(0, {{20, 20, 255},
                    {20, 25, half_grey},
                    {20, 15, half_grey},
                    {20, 30, 0},
                    // Round ends: covered up to 10 from the start point.
                    {0, 20, 0},
                    {1, 20, some_grey},
                    {3, 27, some_grey},
                    {2, 28, 0}});
    // Hardness 0.5: full up to 2.5, half at 5.
    expect_band(0.5f, {{20, 22, 255}, {20, 25, half_grey}});
}

// Hardness 1 leaves no soft edge; above 1 the fall-off turns negative, which is full coverage
// all over the searched quadrilateral. No division by zero reaches an integer.
TEST(draw_thick_line, hardness_of_one_and_more) {
    expect_band(1, {{20, 25, 255}, {20, 26, 0}, {20, 34, 0}});
    expect_band(1.5f, {{20, 30, 255}, {20, 33, 0}});
    grey_image nan = blank_grey(40, 40, 0);
    thick(nan, 10, 20, 30, 20, 10, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(painted(nan), places{});
}

TEST(draw_thick_line, previous_segment_adds_only_the_missing_coverage) {
    // (25, 25): 5 from this segment (512 of 1024), 7.07 from the previous one (724): extra
    // coverage (724 - 512) / 724 * 1024 = 299.
    grey_image image = blank_grey(40, 40, 0);
    thick(image, 20, 20, 30, 20, 10, 0, 10, 20);
    EXPECT_EQ(grey_at(image, 25, 25), 299 * 255 / 1024);
    // Already as covered by the previous segment: untouched.
    EXPECT_EQ(grey_at(image, 20, 25), 0);
    EXPECT_EQ(grey_at(image, 30, 20), 255);
    // (0, 0) is no previous point, and a previous width of 1 or less makes no correction.
    for (auto [px, py, pw] : {std::tuple{0, 0, -1.0f}, {10, 20, 1.0f}}) {
        grey_image plain = blank_grey(40, 40, 0);
        thick(plain, 20, 20, 30, 20, 10, 0, px, py, pw);
        EXPECT_EQ(grey_at(plain, 25, 25), 512 * 255 / 1024);
        EXPECT_EQ(grey_at(plain, 20, 25), 512 * 255 / 1024);
    }
    // A previous segment that fully covers the pixel (q2 = 0), also one of length 0.
    for (auto [px, py] : {std::pair{10, 20}, {20, 20}}) {
        grey_image covered = blank_grey(40, 40, 0);
        thick(covered, 20, 20, 30, 20, 10, 0, px, py, 40, 0.5f);
        EXPECT_EQ(grey_at(covered, 20, 25), 0);
        EXPECT_EQ(grey_at(covered, 25, 25), 0);
        // A previous hardness of 1: no soft edge to subtract beyond its core.
        grey_image hard = blank_grey(40, 40, 0);
        thick(hard, 20, 20, 30, 20, 10, 0, px, py, 4, 1);
        EXPECT_EQ(grey_at(hard, 25, 25), 512 * 255 / 1024);
    }
}

TEST(draw_thick_line, one_pixel_line_over_thin_bands_only) {
    // A transparent colour: the band only lowers alpha, the one-pixel line writes it whole.
    const kv::pixel<4, unsigned char> clear{{0, 0, 0, 0}};
    for (float width : {2.0f, 4.0f}) {
        bgra_image image = make<bgra_image>(20, 20, bytes(20 * 20 * 4, 200));
        image.draw_thick_line(2, 10, 17, 10, clear, width, 0, 0, 0, -1, -1);
        EXPECT_EQ(image.get(10, 10)[0], width < 4 ? 0 : 200) << width;
        EXPECT_EQ(image.get(10, 10)[3], 0) << width;
        EXPECT_EQ(image.get(10, 11)[0], 200) << width;
        EXPECT_LT(image.get(10, 11)[3], 200) << width;
    }
    // Width 2: the line's own pixels hold exactly the colour whatever the band wrote.
    grey_image image = blank_grey(20, 20, 9);
    thick(image, 1, 1, 15, 7, 2, 0);
    for (auto [x, y] : places{{1, 1}, {8, 4}, {15, 7}}) EXPECT_EQ(grey_at(image, x, y), 255);
}

TEST(draw_thick_line, compositing_per_pixel_size) {
    // 3 bytes: the band goes toward the colour's grey, the one-pixel line writes the colour.
    rgb_image rgb = make<rgb_image>(20, 20, bytes(20 * 20 * 3, 0));
    rgb.draw_thick_line(2, 10, 17, 10, kv::pixel<3, unsigned char>{{0, 0, 255}}, 6, 0.5f, 0, 0, -1,
                        -1);
    EXPECT_EQ(rgb.get(10, 11), (kv::pixel<3, unsigned char>{{85, 85, 85}}));
    EXPECT_EQ(rgb.get(10, 10), (kv::pixel<3, unsigned char>{{85, 85, 85}}));
    rgb.draw_thick_line(2, 5, 17, 5, kv::pixel<3, unsigned char>{{0, 0, 255}}, 2, 0.5f, 0, 0, -1,
                        -1);
    EXPECT_EQ(rgb.get(10, 5), (kv::pixel<3, unsigned char>{{0, 0, 255}}));
    // 4 bytes: an opaque colour at full coverage replaces the pixel; half coverage composites
    // straight alpha; a transparent colour lowers alpha by the coverage.
    const auto check = [](auto image) {
        image.draw_thick_line(10, 20, 30, 20, 0xff204080u, 10, 0, 0, 0, -1, -1);
        EXPECT_EQ(image.get(20, 20), 0xff204080u);
        // Coverage 512: a = 127, y = 127/255, over opaque black.
        const float y = 127.0f / 255, z = 1 - y, k = 1 / (y + z);
        const auto channel = [&](int c) { return unsigned(int((0 * z + float(c) * y) * k)); };
        EXPECT_EQ(image.get(20, 25),
                  0xff000000u | channel(0x20) << 16 | channel(0x40) << 8 | channel(0x80));
        image.draw_thick_line(10, 30, 30, 30, 0x00ffffffu, 10, 0, 0, 0, -1, -1);
        EXPECT_EQ(image.get(20, 35) >> 24, unsigned((1024 - 512) * 255 / 1024));
    };
    check(qt_image(40, 40, true));
    check(fi_image(40, 40, true));
}

TEST(draw_thick_line, round_dot_and_lines_outside) {
    grey_image dot = blank_grey(30, 30, 0);
    thick(dot, 15, 15, 15, 15, 6, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const float d = std::hypot(float(x - 15), float(y - 15));
            EXPECT_EQ(grey_at(dot, x, y) > 0, d < 6) << x << "," << y;
        }
    // The band would reach into the image, but the segment lies wholly outside.
    grey_image outside = blank_grey(20, 20, 0);
    thick(outside, -3, -3, -3, 30, 10, 0);
    EXPECT_EQ(painted(outside), places{});
    // Nothing to draw on an empty image.
    grey_image empty;
    thick(empty, 0, 0, 5, 5, 3, 0);
    EXPECT_EQ(empty.fill_polygon({{0, 0}, {5, 0}, {0, 5}}, white, false), 0);
}

TEST(draw_polyline, segments_and_closing) {
    const std::vector<kv::point> corners = {{2, 2}, {17, 4}, {9, 16}};
    grey_image poly = blank_grey(20, 20, 0);
    poly.draw_polyline(corners, white, 3, 0.3f, true);
    grey_image by_hand = blank_grey(20, 20, 0);
    thick(by_hand, 2, 2, 17, 4, 3, 0.3f);
    thick(by_hand, 17, 4, 9, 16, 3, 0.3f);
    thick(by_hand, 9, 16, 2, 2, 3, 0.3f);
    EXPECT_EQ(pixels_of(poly), pixels_of(by_hand));

    grey_image one = blank_grey(20, 20, 0);
    one.draw_polyline({{5, 5}}, white, 3, 0, true);
    EXPECT_EQ(painted(one), places{});
    // Two points closed: there and back again.
    grey_image two = blank_grey(20, 20, 0);
    two.draw_polyline({{2, 3}, {15, 9}}, white, 2, 0, true);
    grey_image twice = blank_grey(20, 20, 0);
    thick(twice, 2, 3, 15, 9, 2, 0);
    thick(twice, 15, 9, 2, 3, 2, 0);
    EXPECT_EQ(pixels_of(two), pixels_of(twice));
}

TEST(fill_polygon, triangle) {
    grey_image image = blank_grey(20, 20, 0);
    EXPECT_EQ(image.fill_polygon({{0, 0}, {10, 0}, {0, 10}}, white, false), 45);
    places expected;
    for (int y = 1; y <= 9; ++y)
        for (int x = 0; x < 10 - y; ++x) expected.insert({x, y});
    EXPECT_EQ(painted(image), expected);
}

// Crossings at quarters of a pixel are truncated: row y ends before floor(y / 4).
TEST(fill_polygon, crossings_truncate_toward_zero) {
    grey_image image = blank_grey(20, 20, 0);
    EXPECT_EQ(image.fill_polygon({{0, 0}, {4, 16}, {0, 16}}, white, false), 28);
    places expected;
    for (int y = 1; y <= 16; ++y)
        for (int x = 0; x < y / 4; ++x) expected.insert({x, y});
    EXPECT_EQ(painted(image), expected);
}

TEST(fill_polygon, even_odd_and_clamping) {
    // Two overlapping squares traced as one polygon: their overlap is outside.
    const std::vector<kv::point> squares = {{2, 2}, {10, 2}, {10, 10}, {2, 10}, {2, 2},
                                            {6, 6}, {14, 6}, {14, 14}, {6, 14}, {6, 6}};
    grey_image image = blank_grey(20, 20, 0);
    const int count = image.fill_polygon(squares, white, false);
    EXPECT_EQ(count, int(painted(image).size()));
    EXPECT_EQ(grey_at(image, 4, 4), 255);
    EXPECT_EQ(grey_at(image, 8, 8), 0);
    EXPECT_EQ(grey_at(image, 12, 12), 255);
    // A shape reaching past every side fills the image.
    grey_image all = blank_grey(7, 5, 0);
    EXPECT_EQ(all.fill_polygon({{-50, -50}, {60, -40}, {70, 60}, {-40, 50}}, white, false), 35);
    // One point writes nothing; two points at most one pixel a row.
    grey_image thin = blank_grey(20, 20, 0);
    EXPECT_EQ(thin.fill_polygon({{3, 3}}, white, false), 0);
    const int line = thin.fill_polygon({{1, 1}, {18, 14}}, white, false);
    EXPECT_LE(line, 14);
    EXPECT_EQ(line, int(painted(thin).size()));
}

// Far more crossings in one row than the image has rows.
TEST(fill_polygon, many_crossings_in_a_short_image) {
    std::vector<kv::point> zigzag;
    for (int i = 0; i < 200; ++i) zigzag.push_back({i * 2, i % 2 == 0 ? -5 : 10});
    zigzag.push_back({400, 20});
    zigzag.push_back({0, 20});
    grey_image image = blank_grey(400, 4, 0);
    const int count = image.fill_polygon(zigzag, white, false);
    EXPECT_GT(count, 0);
    EXPECT_EQ(count, int(painted(image).size()));
}

TEST(fill_polygon, alpha_only) {
    const std::vector<kv::point> square = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    bgra_image bgra = make<bgra_image>(6, 6, bytes(6 * 6 * 4, 7));
    EXPECT_EQ(bgra.fill_polygon(square, kv::pixel<4, unsigned char>{{1, 2, 3, 4}}, true), 9);
    EXPECT_EQ(bgra.get(2, 2), (kv::pixel<4, unsigned char>{{7, 7, 7, 4}}));
    EXPECT_EQ(bgra.get(0, 0), (kv::pixel<4, unsigned char>{{7, 7, 7, 7}}));
    fi_image fi(6, 6, true);
    fi.fill_polygon(square, 0x80112233u, true);
    EXPECT_EQ(fi.get(2, 2), 0x80000000u);
    fi.fill_polygon(square, 0x80112233u, false);
    EXPECT_EQ(fi.get(3, 3), 0x80112233u);
    rgb_image rgb = make<rgb_image>(6, 6, bytes(6 * 6 * 3, 7));
    rgb.fill_polygon(square, kv::pixel<3, unsigned char>{{1, 2, 3}}, true);
    EXPECT_EQ(rgb.get(2, 2), (kv::pixel<3, unsigned char>{{1, 2, 3}}));
}

// Members that walk rows as 4-byte pixels refuse other depths before they draw anything.
TEST(drawing, freeimage_of_other_depths_is_refused) {
    fi_image grey(8, 6, 1);
    const auto refused = [&](const std::function<void()>& draw, const char* member) {
        const bytes before = pixels_of(grey);
        try {
            draw();
            ADD_FAILURE() << member << " not refused";
        } catch (const std::string& text) {
            EXPECT_EQ(text.rfind("assert \"bytes_per_pixel()==4\" failed at ", 0), 0u) << text;
            EXPECT_NE(text.find(member), std::string::npos) << text;
        }
        EXPECT_EQ(pixels_of(grey), before);
    };
    refused(
        [&] {
            grey.fill_polygon({{0, 0}, {5, 0}, {0, 5}}, 0xffffffffu, false);
        },
        "::fill_polygon(");
    refused([&] { grey.draw_thick_line(-9, -9, -5, -5, 0xffffffffu, 3, 0, 0, 0, -1, -1); },
            "::draw_thick_line(");
    refused([&] { grey.draw_polyline({{1, 1}}, 0xffffffffu, 3, 0, false); }, "::draw_polyline(");
}

}  // namespace
