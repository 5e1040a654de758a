/*
 * Tests image rotation on every pixel store: the member rotated and the row functions rotate_sse2
 * and rotate_avx2, which it hands the work to. The main test compares their bytes with reference,
 * which maps each result pixel back onto the source by the inverse turn about the centre. It also
 * reproduces which columns each form processes in groups, because rounding differs inside and
 * outside those groups. The other tests pin single cases: angle zero copies, NaN and infinite
 * angles, one pixel, empty images, refused depths, worker counts and the timer's name. Stdout is
 * captured around each call of rotated so its timer report stays out of the test output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kv/foundation/cpu.h"
#include "kv/foundation/int_settings.h"
#include "kv/image/icc_profile.h"
#include "kv/image/rotate.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

// AVX2 expectations are checked only when this is true. Otherwise the AVX2 form is never called,
// and the member is held to the SSE2 bytes.
bool has_avx2() {
    return kv::simd_support::instance().avx2;
}

// The division by 180 is done in float and only then widened. reference and run_form both use this
// function, so the reference and the row functions see the same float radian value for an angle.
float radians_of(float angle) {
    return float(double(angle / 180.0f) * 3.141592653589793);
}

// Keeps a sample index in 0..last. With last = w - 1, a source position left of the image or past
// its right edge repeats the edge pixel; for example -3 becomes 0 and w + 2 becomes w - 1.
int clamp(int v, int last) {
    return std::max(0, std::min(v, last));
}

// The rule both row functions follow, one pixel at a time. Columns before group_end were
// placed in groups: nearest rounds to even there and truncates elsewhere. Bilinear halves
// round to even for 4-byte pixels and in the AVX2 groups of 1-byte pixels, else away from
// zero; 3-byte pixels blend step by step.
bytes reference(const bytes& src, int w, int h, int bpp, float angle, bool interpolate,
                int group_end, bool avx2) {
    const float radians = radians_of(angle);
    const float c = std::cos(radians), s = std::sin(radians);
    // The centre is half the size, not (w - 1) / 2, so for w = 3 the turn is about 1.5, a pixel
    // corner. That is why the 90-degree 3 x 3 case reads off the image and needs clamping.
    const float cx = float(w) * 0.5f, cy = float(h) * 0.5f;
    const auto at = [&](int x, int y) { return &src[(std::size_t(y) * w + x) * bpp]; };
    bytes out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            // Inverse mapping: result (x, y) reads the source position turned back by the angle.
            // At 90 degrees c is about 0 and s is 1, so sx = y and sy = 3 - x on a 3 x 3 image.
            // Result (0, 0) therefore reads row 3, which is clamped to 2.
            const float sx = cx + (dx * c + dy * s), sy = cy + (dy * c - dx * s);
            std::uint8_t* to = &out[(std::size_t(y) * w + x) * bpp];
            const bool grouped = x < group_end;
            if (!interpolate) {
                // nearbyint follows the default rounding mode and rounds halves to even, so 2.5
                // becomes 2. trunc cuts toward zero, so -0.7 becomes 0 before the clamp.
                const int X = clamp(int(grouped ? std::nearbyint(sx) : std::trunc(sx)), w - 1);
                const int Y = clamp(int(grouped ? std::nearbyint(sy) : std::trunc(sy)), h - 1);
                std::copy_n(at(X, Y), bpp, to);
                continue;
            }
            // The weights fx and fy lie in [0, 1). Each neighbour index is clamped on its own, so
            // on the last column x1 equals x0 and the blend repeats the edge.
            const float fx0 = std::floor(sx), fy0 = std::floor(sy);
            const float fx = sx - fx0, fy = sy - fy0;
            const int x0 = clamp(int(fx0), w - 1), x1 = clamp(int(fx0) + 1, w - 1);
            const int y0 = clamp(int(fy0), h - 1), y1 = clamp(int(fy0) + 1, h - 1);
            for (int k = 0; k < bpp; ++k) {
                const float p00 = at(x0, y0)[k], p10 = at(x1, y0)[k];
                const float p01 = at(x0, y1)[k], p11 = at(x1, y1)[k];
                int v;
                // Each product is rounded by adding 0.5 and truncating, first down the column and
                // then across, with a cap of 255 after each sum. For 101 and 101 at fx = 0.5 this
                // gives r(50.5) + r(50.5) = 51 + 51 = 102.
                if (bpp == 3) {
                    const auto r = [](float t) { return int(double(t) + 0.5); };
                    const int a = std::min(255, r(p00 * (1 - fy)) + r(p01 * fy));
                    const int b = std::min(255, r(p10 * (1 - fy)) + r(p11 * fy));
                    v = std::min(255, r(float(a) * (1 - fx)) + r(float(b) * fx));
                } else {
                    const float f =
                        (1 - fx) * ((1 - fy) * p00 + fy * p01) + fx * ((1 - fy) * p10 + fy * p11);
                    // For f = 2.5 the even rounding gives 2 and std::round gives 3. The even
                    // rounding applies to every 4-byte pixel, and to 1-byte pixels only inside
                    // AVX2 groups.
                    const bool even = bpp == 4 || (avx2 && grouped);
                    v = clamp(int(even ? std::nearbyint(f) : std::round(f)), 255);
                }
                to[k] = std::uint8_t(v);
            }
        }
    return out;
}

// Where the groups of n end in a row of width w (the row functions start at column 0).
int group_end(int w, int n) {
    // The last multiple of n that is at most w - 1. For w = 9 and n = 4 it gives 8, so columns
    // 0..7 are grouped and column 8 is not. For w = 8 it gives 4, so columns 4..7 are not grouped.
    // n = 0 gives no groups at all.
    return n == 0 ? 0 : ((w - 1) / n) * n;
}

template <typename Image>
bytes run_form(bool avx2, const Image& source, float angle, bool interpolate) {
    // Calls one row function directly over the source's whole rect, so the member's own checks and
    // copies are bypassed. The bytes it returns come only from that form.
    Image result(source.width(), source.height(), false);
    if (avx2)
        kv::rotate_avx2(result, source.rect(), radians_of(angle), interpolate, source);
    else
        kv::rotate_sse2(result, source.rect(), radians_of(angle), interpolate, source);
    return pixels_of(result);
}

// The member, its timer's report kept off the test's output.
template <typename Image>
Image turned(const Image& image, float angle, bool interpolate) {
    // The captured text is fetched and thrown away so the next test starts with stdout released.
    testing::internal::CaptureStdout();
    Image result = image.rotated(angle, interpolate);
    testing::internal::GetCapturedStdout();
    return result;
}

// The widths fall below, at and just past the group sizes 4 and 8 (7, 8, 9, 16, 17 and 33). The
// angles include negatives, turns past 360 and one close to zero.
const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {8, 3}, {9, 9}, {16, 2}, {17, 4}, {33, 20}};
const float angles[] = {90, -90, 30, -17.5f, 45, 180, 200.25f, 1000, 0.01f};

// Both forms, and the member, against the rule, on every store.
TEST(rotated, both_forms_follow_the_rule) {
    // for_each_store calls the lambda once for each store; t carries that store's image type, and
    // name labels the trace.
    for_each_store([](auto t, const char* name) {
        using Image = typename decltype(t)::image;
        for (auto [w, h] : sizes)
            for (float angle : angles)
                for (bool interpolate : {false, true}) {
                    SCOPED_TRACE(testing::Message() << name << " " << w << "x" << h << " angle "
                                                    << angle << (interpolate ? " bilinear" : ""));
                    const int bpp = Image(1, 1, false).bytes_per_pixel();
                    // The seed w * h keeps each size's input the same from run to run.
                    const bytes in = random_bytes(std::size_t(w) * h * bpp, unsigned(w * h));
                    const Image image = make<Image>(w, h, in);
                    // SSE2 groups are 4 columns wide for every depth. AVX2 groups are 8 wide, and
                    // 3-byte pixels get no AVX2 groups (n = 0). The member must give whichever
                    // result matches the CPU it runs on.
                    const bytes sse2 =
                        reference(in, w, h, bpp, angle, interpolate, group_end(w, 4), false);
                    EXPECT_EQ(run_form(false, image, angle, interpolate), sse2);
                    const bytes avx2 = reference(in, w, h, bpp, angle, interpolate,
                                                 group_end(w, bpp == 3 ? 0 : 8), true);
                    if (has_avx2()) {
                        EXPECT_EQ(run_form(true, image, angle, interpolate), avx2);
                    }
                    EXPECT_EQ(pixels_of(turned(image, angle, interpolate)),
                              has_avx2() ? avx2 : sse2);
                }
    });
}

TEST(rotated, avx2_and_sse2_agree_on_bilinear_4_byte_pixels) {
    if (!has_avx2()) GTEST_SKIP() << "no AVX2";
    // Bilinear 4-byte pixels round halves to even in both forms, so the different group widths
    // cannot change any byte. The odd width 61 leaves a tail after the last group.
    const int w = 61, h = 37;
    const bgra_image image = make<bgra_image>(w, h, random_bytes(std::size_t(w) * h * 4, 7));
    for (float angle : {3.0f, 90.0f, -123.4f, 359.0f})
        EXPECT_EQ(run_form(true, image, angle, true), run_form(false, image, angle, true)) << angle;
}

// result(x, y) = source(column y, row 3 - x clamped to 2): rows 2, 2 and 1 of the source, read
// down the result's columns.
TEST(rotated, three_by_three_by_ninety_degrees) {
    for_each_store([](auto t, const char* name) {
        using Image = typename decltype(t)::image;
        SCOPED_TRACE(name);
        const int bpp = Image(1, 1, false).bytes_per_pixel();
        bytes in;
        // Source pixel i holds 10 * i in every byte. For example, result (0, 0) reads column 0,
        // row min(3, 2) = 2, which is pixel 6, so it holds 60.
        for (int i = 0; i < 9; ++i) in.insert(in.end(), std::size_t(bpp), std::uint8_t(10 * i));
        bytes expected;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                expected.insert(expected.end(), std::size_t(bpp),
                                std::uint8_t(10 * (std::min(3 - x, 2) * 3 + y)));
        const Image image = make<Image>(3, 3, in);
        EXPECT_EQ(pixels_of(turned(image, 90, true)), expected);
        EXPECT_EQ(run_form(false, image, 90, true), expected);
        if (has_avx2()) {
            EXPECT_EQ(run_form(true, image, 90, true), expected);
        }
    });
}

// A whole turn gives back the same bytes but clears the tags and the three format flags, as any
// nonzero angle does; only angle 0 keeps them.
TEST(rotated, full_turn_gives_the_pixels_back_without_tags) {
    for_each_store([](auto t, const char* name) {
        using Image = typename decltype(t)::image;
        for (auto [w, h] : {std::pair{1, 1}, {13, 9}, {64, 3}, {257, 131}}) {
            SCOPED_TRACE(testing::Message() << name << " " << w << "x" << h);
            const int bpp = Image(1, 1, false).bytes_per_pixel();
            const bytes in = random_bytes(std::size_t(w) * h * bpp, 11);
            Image image = make<Image>(w, h, in);
            image.metadata["Make"] = "Korvane";
            image.is_jpeg = image.is_tiff = image.is_raw = true;
            const Image full = turned(image, 360, true);
            EXPECT_EQ(pixels_of(full), in);
            EXPECT_TRUE(full.metadata.empty());
            EXPECT_FALSE(full.is_jpeg || full.is_tiff || full.is_raw);
        }
    });
}

TEST(rotated, single_pixel_stays_at_every_finite_angle) {
    for_each_store([](auto t, const char* name) {
        using Image = typename decltype(t)::image;
        const int bpp = Image(1, 1, false).bytes_per_pixel();
        // Only the first bpp bytes are used, so the same literal serves every depth. On a 1 x 1
        // image every sample clamps to (0, 0), even at 1e6 degrees.
        const bytes in = {0x12, 0x34, 0x56, 0x78};
        const bytes pixel(in.begin(), in.begin() + bpp);
        const Image image = make<Image>(1, 1, pixel);
        for (float angle : {1.0f, 45.0f, -90.0f, 137.3f, 180.0f, 1e6f})
            for (bool interpolate : {false, true})
                EXPECT_EQ(pixels_of(turned(image, angle, interpolate)), pixel)
                    << name << " " << angle;
    });
}

TEST(rotated, empty_images_stay_empty) {
    for_each_store([](auto t, const char* name) {
        using Image = typename decltype(t)::image;
        // A default-constructed image has no pixels, so no band is processed.
        const Image empty;
        for (bool interpolate : {false, true}) {
            const Image result = turned(empty, 30, interpolate);
            EXPECT_EQ(result.width(), 0) << name;
            EXPECT_EQ(result.height(), 0) << name;
        }
    });
}

// Only 0 (and -0) copies: tags, flags and the FreeImage profile go along.
TEST(rotated, angle_zero_is_a_copy) {
    const bytes in = random_bytes(5 * 4 * 4, 3);
    fi_image image = make<fi_image>(5, 4, in);
    kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    image.set_icc_profile(adobe.get());
    image.metadata["Orientation"] = "Rotate 90 CW";
    image.is_jpeg = true;
    // -0.0f compares equal to 0, so it takes the copy path too. 1e-3 degrees already drops the
    // profile, the tags and the flag, while the result stays at 4 bytes per pixel.
    for (float zero : {0.0f, -0.0f}) {
        const fi_image copy = turned(image, zero, false);
        EXPECT_EQ(pixels_of(copy), in);
        EXPECT_EQ(copy.metadata, image.metadata);
        EXPECT_TRUE(copy.is_jpeg);
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(copy.get_icc_profile_handle()),
                  "Adobe RGB (1998)");
        EXPECT_NE(copy.get_icc_profile_transform(), nullptr);
    }
    const fi_image other = turned(image, 1e-3f, false);
    EXPECT_TRUE(other.metadata.empty());
    EXPECT_FALSE(other.is_jpeg);
    EXPECT_EQ(other.get_icc_profile_handle(), nullptr);
    EXPECT_EQ(other.bytes_per_pixel(), 4);
}

// A NaN or infinite angle turns by no angle at all: every position is NaN. Nearest then takes
// the first source pixel everywhere and bilinear weights give 0, on both forms.
TEST(rotated, nan_and_infinite_angles_are_defined) {
    const bytes in = random_bytes(9 * 4 * 4, 5);
    const bgra_image image = make<bgra_image>(9, 4, in);
    bytes first_everywhere;
    // 36 is 9 x 4 pixels, each given the bytes of source pixel 0.
    for (int i = 0; i < 36; ++i)
        first_everywhere.insert(first_everywhere.end(), in.begin(), in.begin() + 4);
    for (float angle :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(angle);
        for (bool avx2 : {false, true}) {
            if (avx2 && !has_avx2()) continue;
            EXPECT_EQ(run_form(avx2, image, angle, false), first_everywhere);
            EXPECT_EQ(run_form(avx2, image, angle, true), bytes(in.size(), 0));
        }
        // The member is checked here only with nearest sampling.
        EXPECT_EQ(pixels_of(turned(image, angle, false)), first_everywhere);
    }
}

// Halves: 101 and 101 weighted one half each give 51 + 51; an area of 255 stays 255.
TEST(rotated, three_channel_blend_rounds_each_product) {
    const rgb_image pair = make<rgb_image>(2, 1, {101, 0, 255, 101, 0, 255});
    const kv::pixel<3, unsigned char> half = pair.sample_bilinear(0.5f, 0);
    // The blue halves are 127.5 each and round to 128 + 128. The cap keeps the sum at 255.
    EXPECT_EQ(half, (kv::pixel<3, unsigned char>{{102, 0, 255}}));
    const rgb_image white = make<rgb_image>(3, 3, bytes(27, 255));
    // The positions include -1.5 and 2.9, outside the 3 x 3 image, where clamped neighbours still
    // give pure white.
    for (float x : {0.0f, 0.25f, 0.5f, 1.7f, 2.9f, -1.5f})
        for (float y : {0.0f, 0.33f, 0.5f, 1.9f})
            EXPECT_EQ(white.sample_bilinear(x, y), (kv::pixel<3, unsigned char>{{255, 255, 255}}))
                << x << "," << y;
}

// The timer is named after the member as the compiler spells it, with the data volume.
TEST(rotated, timer_names_the_member_per_store) {
    // The expected text follows GCC's pretty-function spelling, including the space before
    // "[with". The timer's output on stdout is searched for it.
    const std::string member =
        "kv::image_unified<Impl> kv::image_unified<Impl>::rotated(float, bool) const ";
    const auto name_of = [&](const auto& image) {
        testing::internal::CaptureStdout();
        image.rotated(10, false);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_NE(name_of(grey_image(4, 4, true))
                  .find(member + "[with Impl = kv::image_simple<1, unsigned char>]"),
              std::string::npos);
    EXPECT_NE(name_of(rgb_image(4, 4, true))
                  .find(member + "[with Impl = kv::image_simple<3, unsigned char>]"),
              std::string::npos);
    EXPECT_NE(name_of(bgra_image(4, 4, true))
                  .find(member + "[with Impl = kv::image_simple<4, unsigned char>]"),
              std::string::npos);
    EXPECT_NE(name_of(fi_image(4, 4, true)).find(member + "[with Impl = kv::image_freeimage]"),
              std::string::npos);
    EXPECT_NE(name_of(qt_image(4, 4, true)).find(member + "[with Impl = kv::image_crossbreed]"),
              std::string::npos);
}

// The row functions read 4-byte pixels: other depths are refused before any band runs.
TEST(rotated, freeimage_of_other_depths_is_refused) {
    // rotated throws a std::string carrying the failed assert and the member's full name. Stdout
    // is captured around the call and then released.
    fi_image grey(5, 3, 1);
    fi_image rgb(5, 3, true);
    rgb.convert_to_bytes_per_pixel(3);
    for (fi_image* image : {&grey, &rgb}) {
        testing::internal::CaptureStdout();
        try {
            image->rotated(45, true);
            ADD_FAILURE() << "not refused";
        } catch (const std::string& text) {
            EXPECT_NE(text.find("assert \"bytes_per_pixel()==4\" failed at "
                                "../kv_toolkit/kv/image_simple.h:"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("::rotated(float, bool) const [with Impl = kv::image_freeimage]"),
                      std::string::npos)
                << text;
        }
        testing::internal::GetCapturedStdout();
        // Angle 0 copies any depth.
        EXPECT_EQ(turned(*image, 0, true).bytes_per_pixel(), image->bytes_per_pixel());
    }
}

// The row functions called on their own refuse a source or a result of other depths before
// they read or write a row.
TEST(rotated, row_functions_refuse_freeimage_of_other_depths) {
    fi_image grey(5, 3, 1);
    fi_image rgb(5, 3, true);
    rgb.convert_to_bytes_per_pixel(3);
    const fi_image wide = make<fi_image>(5, 3, random_bytes(5 * 3 * 4, 4));
    fi_image wide_result(5, 3, true);
    // Each case pairs a 4-byte side with a non-4-byte side, in both roles. The message must start
    // with the assert text, and the result's bytes must be unchanged, which shows no row was
    // written.
    const std::pair<fi_image*, const fi_image*> cases[] = {
        {&wide_result, &grey}, {&wide_result, &rgb}, {&grey, &wide}, {&rgb, &wide}};
    for (bool avx2 : {false, true}) {
        if (avx2 && !has_avx2()) continue;
        for (auto [result, source] : cases) {
            SCOPED_TRACE(testing::Message()
                         << (avx2 ? "avx2 " : "sse2 ") << "result of " << result->bytes_per_pixel()
                         << ", source of " << source->bytes_per_pixel());
            const bytes before = pixels_of(*result);
            try {
                if (avx2)
                    kv::rotate_avx2(*result, source->rect(), 0.5f, true, *source);
                else
                    kv::rotate_sse2(*result, source->rect(), 0.5f, true, *source);
                ADD_FAILURE() << "not refused";
            } catch (const std::string& text) {
                EXPECT_EQ(text.rfind("assert \"bytes_per_pixel()==4\" failed at ", 0), 0u) << text;
            }
            EXPECT_EQ(pixels_of(*result), before);
        }
    }
}

// The pixels from one worker are the baseline for 3 and 8 workers. The setting is erased at the
// end so later tests use the default count; EXPECT failures do not skip that step.
TEST(rotated, any_worker_count_gives_the_same_pixels) {
    const int w = 50, h = 41;
    const fi_image image = make<fi_image>(w, h, random_bytes(std::size_t(w) * h * 4, 9));
    const bytes one = [&] {
        kv::int_settings()["custom_core_count"] = 1;
        return pixels_of(turned(image, 33, true));
    }();
    for (int workers : {3, 8}) {
        kv::int_settings()["custom_core_count"] = workers;
        EXPECT_EQ(pixels_of(turned(image, 33, true)), one) << workers;
    }
    kv::int_settings().erase("custom_core_count");
}

}  // namespace
