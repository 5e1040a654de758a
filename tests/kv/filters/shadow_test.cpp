// The artificial drop shadow: what each step does to alpha and colour in both forms, the
// timers' reports, failures, and the two tasks running at once (also under ThreadSanitizer).

#include <gmock/gmock.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <set>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

using shadow_form = void (*)(kv::image_access<kv::pixel_argb>, float, float, float, float, float);

std::vector<shadow_form> forms() {
    std::vector<shadow_form> v = {kv::shadow_artificial_sse2};
    if (has_avx2()) v.push_back(kv::shadow_artificial_avx2);
    return v;
}

kv::image_access<kv::pixel_argb> view_of(bgra_image& image) {
    return {reinterpret_cast<kv::pixel_argb*>(image.data), image.width(), image.height(), 0};
}

// Runs the form on a w x h image of one pixel value; the captured timer reports are dropped.
bytes shadowed(shadow_form form, int w, int h, const bytes& pixel, float strength,
               float shadow_blur, float mask_blur, float mask_shift, float mask_smear) {
    bgra_image image = make<bgra_image>(w, h, 4, repeat(pixel, w * h));
    testing::internal::CaptureStdout();
    form(view_of(image), strength, shadow_blur, mask_blur, mask_shift, mask_smear);
    testing::internal::GetCapturedStdout();
    return pixels_of(image);
}

// The distinct values of byte b of every pixel.
std::set<int> values_of(const bytes& pixels, int b) {
    std::set<int> v;
    for (std::size_t i = std::size_t(b); i < pixels.size(); i += 4) v.insert(pixels[i]);
    return v;
}

}  // namespace

// No shadow at all: every colour byte scaled by its alpha (truncated; the AVX2 vector blocks
// round), the alpha unchanged.
TEST(drop_shadow, without_shadow_colours_are_scaled_by_alpha) {
    worker_count one(1);
    const int w = 40, h = 30;
    bytes pixels = random_bytes(std::size_t(w) * h * 4, 30);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = i % 3 ? 255 : pixels[i];
    for (shadow_form form : forms()) {
        const bool avx2 = form == kv::shadow_artificial_avx2;
        SCOPED_TRACE(avx2 ? "avx2" : "sse2");
        bgra_image image = make<bgra_image>(w, h, 4, pixels);
        testing::internal::CaptureStdout();
        form(view_of(image), 1.0f, 0, 0, 0, 0);
        testing::internal::GetCapturedStdout();
        const bytes out = pixels_of(image);
        int rounded = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const int a = pixels[i | 3];
            if (i % 4 == 3) {
                ASSERT_EQ(out[i], a) << i;
                continue;
            }
            const int truncated = pixels[i] * a / 255;
            const int nearest = int(std::nearbyint(float(pixels[i]) * (float(a) * (1.0f / 255))));
            if (out[i] != truncated) {
                ASSERT_TRUE(avx2) << i;
                ASSERT_EQ(out[i], nearest) << i;
                ++rounded;
            }
        }
        if (avx2) {
            EXPECT_GT(rounded, 0);
        }
    }
}

// Opaque pixels keep colour and alpha whatever the shadow.
TEST(drop_shadow, opaque_pixels_unchanged) {
    for (shadow_form form : forms())
        EXPECT_EQ(shadowed(form, 33, 21, {9, 99, 199, 255}, 0.8f, 0.1f, 0.05f, 0.04f, 0.02f),
                  repeat({9, 99, 199, 255}, 33 * 21));
}

// A shift of the whole height or more leaves the mask empty: the strengthened alpha is added to
// the alpha. Strength 1 keeps it; 0.5 truncates 1.5 to 1 (the AVX2 vector blocks round it to
// 2); 200 gives 200 for 1 and 255 from 2 up, in every part.
TEST(drop_shadow, strength_with_empty_mask) {
    worker_count one(1);
    const float shifts[] = {1.0f, -1.0f, 1e30f};
    for (float shift : shifts)
        for (shadow_form form : forms()) {
            const bool avx2 = form == kv::shadow_artificial_avx2;
            SCOPED_TRACE(testing::Message() << shift << (avx2 ? " avx2" : " sse2"));
            EXPECT_EQ(values_of(shadowed(form, 64, 64, {0, 0, 0, 100}, 1.0f, 0, 0, shift, 0), 3),
                      std::set<int>{200});
            EXPECT_EQ(values_of(shadowed(form, 64, 64, {0, 0, 0, 3}, 0.5f, 0, 0, shift, 0), 3),
                      avx2 ? std::set<int>({4, 5}) : std::set<int>{4});
            EXPECT_EQ(values_of(shadowed(form, 64, 64, {0, 0, 0, 1}, 200.0f, 0, 0, shift, 0), 3),
                      std::set<int>{201});
            EXPECT_EQ(values_of(shadowed(form, 64, 64, {0, 0, 0, 2}, 200.0f, 0, 0, shift, 0), 3),
                      std::set<int>{255});
        }
}

// Alpha 128 and a colour byte of 1: 1 * 128 / 255 truncates to 0; 0.502 rounds to 1.
TEST(drop_shadow, apply_rounding) {
    worker_count one(1);
    for (shadow_form form : forms()) {
        const bool avx2 = form == kv::shadow_artificial_avx2;
        const bytes out = shadowed(form, 64, 64, {1, 1, 1, 128}, 1.0f, 0, 0, 1.0f, 0);
        EXPECT_EQ(values_of(out, 3), std::set<int>{255});
        EXPECT_EQ(values_of(out, 0), avx2 ? std::set<int>({0, 1}) : std::set<int>{0});
    }
}

// With the mask shifted down by one row, the shadow remains below the covered rows; the blurs
// spread it. Both forms agree on the alpha.
TEST(drop_shadow, shadow_falls_below) {
    worker_count three(3);
    const int w = 30, h = 40;
    bytes pixels(std::size_t(w) * h * 4, 0);
    for (int y = 15; y < 25; ++y)
        for (int x = 5; x < 25; ++x) pixels[(std::size_t(y) * w + x) * 4 + 3] = 255;
    std::vector<bytes> alphas;
    for (shadow_form form : forms()) {
        bgra_image image = make<bgra_image>(w, h, 4, pixels);
        testing::internal::CaptureStdout();
        form(view_of(image), 1.0f, 0.1f, 0.0f, 0.1f, 0.0f);
        const std::string report = testing::internal::GetCapturedStdout();
        for (const char* name : {"shadow_artificial", "artificial shadow sub timer mask",
                                 "artificial shadow sub timer shadow", "apply shadow to image"})
            EXPECT_THAT(report, testing::HasSubstr(name));
        const bytes out = pixels_of(image);
        bytes a;
        for (std::size_t i = 3; i < out.size(); i += 4) a.push_back(out[i]);
        // Shift 4, blur radius 4 three times: the shadow reaches 12 rows from the alpha.
        EXPECT_EQ(a[std::size_t(20) * w + 10], 255);  // covered stays covered
        EXPECT_GT(a[std::size_t(27) * w + 15], 0);    // shadow below
        EXPECT_EQ(a[std::size_t(2) * w + 15], 0);     // none far above
        alphas.push_back(a);
    }
    if (alphas.size() == 2) {
        EXPECT_EQ(alphas[0], alphas[1]);
    }
}

TEST(drop_shadow, nothing_to_do) {
    for (float strength : {0.0f, -1.0f}) {
        bgra_image image = make<bgra_image>(5, 4, 4, random_bytes(80, 31));
        const bytes before = pixels_of(image);
        testing::internal::CaptureStdout();
        image.shadow_artificial(strength, 0.1f, 0.1f, 0.1f, 0.1f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(pixels_of(image), before);
    }
    crossbreed_image empty;
    testing::internal::CaptureStdout();
    empty.shadow_artificial(1.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A NaN strength is not 0 or less: the shadow is made, and every strengthened byte, a NaN
// product, becomes 0. What remains is the colours scaled by alpha (exact for alphas 0 and 255)
// with the alpha unchanged.
TEST(drop_shadow, nan_strength_adds_no_shadow) {
    const int w = 24, h = 16;
    bytes pixels = random_bytes(std::size_t(w) * h * 4, 34);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = (i / 4) % 7 < 3 ? 0 : 255;
    bytes expected = pixels;
    for (std::size_t i = 0; i < expected.size(); i += 4)
        if (!expected[i + 3]) expected[i] = expected[i + 1] = expected[i + 2] = 0;
    for (float strength : {std::numeric_limits<float>::quiet_NaN(), -std::nanf("")}) {
        bgra_image image = make<bgra_image>(w, h, 4, pixels);
        testing::internal::CaptureStdout();
        image.shadow_artificial(strength, 0.1f, 0.05f, 0.1f, 0.05f);
        EXPECT_THAT(testing::internal::GetCapturedStdout(),
                    testing::HasSubstr("shadow_artificial"));
        EXPECT_EQ(pixels_of(image), expected);
    }
}

// A QImage that shares its pixels with another is detached first: the other keeps its pixels.
TEST(drop_shadow, shared_qimage_is_detached) {
    QImage original(16, 8, QImage::Format_ARGB32);
    original.fill(qRgba(200, 100, 50, 128));
    const QImage copy = original;
    crossbreed_image image{original};
    testing::internal::CaptureStdout();
    image.shadow_artificial(1.0f, 0, 0, 1.0f, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(copy.pixel(3, 3), qRgba(200, 100, 50, 128));
    EXPECT_EQ(original.pixel(3, 3), qRgba(200, 100, 50, 128));
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 255);
}

// A blur radius the box blur refuses fails the call on the caller's thread, the image untouched.
TEST(drop_shadow, failing_task_reaches_the_caller) {
    bgra_image image = make<bgra_image>(8, 6, 4, random_bytes(192, 32));
    const bytes before = pixels_of(image);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(image.shadow_artificial(1.0f, 1e9f, 0, 0, 0), kv::exception);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pixels_of(image), before);
}

// Every store's member gives the plain store's bytes; runs of a few pixels stay in bounds.
TEST(drop_shadow, stores_agree) {
    for (auto [w, h] : {std::pair{37, 23}, std::pair{3, 2}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const bytes pixels = random_bytes(std::size_t(w) * h * 4, 33);
        bgra_image plain = make<bgra_image>(w, h, 4, pixels);
        freeimage_image bitmap = make<freeimage_image>(w, h, 4, pixels);
        crossbreed_image qt = make<crossbreed_image>(w, h, 4, pixels);
        testing::internal::CaptureStdout();
        kv::shadow_artificial_sse2(view_of(plain), 0.7f, 0.1f, 0.05f, 0.1f, 0.05f);
        kv::shadow_artificial_sse2(bitmap.to_image_access_argb32(), 0.7f, 0.1f, 0.05f, 0.1f, 0.05f);
        kv::shadow_artificial_sse2(qt.to_image_access(), 0.7f, 0.1f, 0.05f, 0.1f, 0.05f);
        if (has_avx2()) {
            bgra_image again = make<bgra_image>(w, h, 4, pixels);
            kv::shadow_artificial_avx2(view_of(again), 0.7f, 0.1f, 0.05f, 0.1f, 0.05f);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(pixels_of(bitmap), pixels_of(plain));
        EXPECT_EQ(pixels_of(qt), pixels_of(plain));
    }
}
