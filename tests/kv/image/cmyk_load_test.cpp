// CMYK JPEGs and TIFFs made by ImageMagick, loaded against ImageMagick's own conversion.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <string>

#include "cmyk_fixtures.h"
#include "fixtures.h"
#include "kv/image/image_simple.h"
#include "kv/image/monitor_profile_helper.h"

namespace {

// Channel means (red, green, blue) of a loaded image, 0..255 also for 16 bits a channel.
std::array<double, 3> means(const kv::image_freeimage& image) {
    std::array<double, 3> sum{0, 0, 0};
    // At 8 bytes a pixel the channels are read as four 16-bit values straight from the row;
    // otherwise the packed 32-bit pixel comes from get.
    const bool wide = image.bytes_per_pixel() == 8;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (wide) {
                // Each pixel spans four uint16 values; only the first three are summed, as red,
                // green and blue.
                const auto* p = reinterpret_cast<const std::uint16_t*>(image.row(y)) + 4 * x;
                // Dividing by 257 maps 65535 to 255, so 8- and 16-bit images compare on one scale.
                for (int c = 0; c < 3; ++c) sum[c] += p[c] / 257.0;
            } else {
                const kv::pixel_argb p = image.get(x, y);
                // Shifts of 16, 8 and 0 take red, green and blue from the packed pixel; c = 1
                // gives (p >> 8) & 0xff, green.
                for (int c = 0; c < 3; ++c) sum[c] += (p >> (16 - 8 * c)) & 0xff;
            }
        }
    }
    // The divisor is multiplied in double, so width * height cannot overflow int.
    for (double& s : sum) s /= double(image.width()) * image.height();
    return sum;
}

std::string text(const std::array<double, 3>& m) {
    return std::to_string(m[0]) + ", " + std::to_string(m[1]) + ", " + std::to_string(m[2]);
}

}  // namespace

// Fault: CMYK pixels were turned into RGB without their profile, which was then ignored; they
// now go through it to sRGB, as ImageMagick converts them.
TEST(cmyk_load, converted_through_the_embedded_profile) {
    const QString missing = fixture::imagemagick_missing();
    // Skips rather than fails where the tool or the profiles are not installed.
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const struct {
        const char* name;
        QStringList arguments;
        int bytes_per_pixel;
        const char* format;
    } cases[] = {
        {"cmyk.jpg", {}, 4, ""},
        {"cmyk.tif", {}, 4, ""},
        {"cmyk lzw.tif", {"-compress", "lzw"}, 4, ""},
        {"cmyk big-endian.tif", {"-define", "tiff:endian=msb"}, 4, ""},
        {"cmyk tiled.tif", {"-define", "tiff:tile-geometry=16x16"}, 4, ""},
        {"cmyk tiled 16.tif", {"-depth", "16", "-define", "tiff:tile-geometry=16x16"}, 8, ""},
        {"cmyk 16.tif", {"-depth", "16"}, 8, ""},
        {"cmyk bigtiff.tif", {}, 4, "TIFF64"},
        {"cmyk bigtiff big-endian.tif", {"-define", "tiff:endian=msb"}, 4, "TIFF64"},
        {"cmyk bigtiff tiled.tif", {"-define", "tiff:tile-geometry=16x16"}, 4, "TIFF64"}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        // Each case is made fresh in the temporary folder, which is removed when dir goes out of
        // scope.
        ASSERT_TRUE(fixture::cmyk_picture(path, c.arguments, true, c.format));
        const std::array<double, 3> expected = fixture::reference_means(path);
        // reference_means gives -1 on failure, so a negative first mean means there is no
        // reference to compare with.
        ASSERT_GE(expected[0], 0);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Both streams are captured so the loader's messages can be searched: a create_transform
        // error or a "does not describe RGB pixels" note fails the case.
        kv::image_freeimage image(path, false, exif_tag_map());
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("create_transform"), std::string::npos) << errors;
        EXPECT_EQ(log.find("does not describe RGB pixels"), std::string::npos) << log;
        ASSERT_EQ(image.width(), 70);
        ASSERT_EQ(image.height(), 46);
        // The 16-bit TIFFs must load at 8 bytes a pixel, all others at 4.
        EXPECT_EQ(image.bytes_per_pixel(), c.bytes_per_pixel);
        const std::array<double, 3> loaded = means(image);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(loaded[k], expected[k], 8) << text(loaded) << " against " << text(expected);
        // The pixels are sRGB now, and say so.
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
                  "sRGB built-in");
        EXPECT_NE(image.get_icc_profile_transform(), nullptr);
    }
}

// Without a profile, CMYK pixels keep FreeImage's own conversion to RGB.
TEST(cmyk_load, without_a_profile_keeps_freeimages_conversion) {
    const QString missing = fixture::imagemagick_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        int flags;
    } cases[] = {{"plain.jpg", FIF_JPEG, JPEG_ACCURATE}, {"plain.tif", FIF_TIFF, 0}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(fixture::cmyk_picture(path, {}, false));
        // FreeImage's own load and 32-bit conversion of the same file give the expected pixels.
        kv::fi_bitmap own(FreeImage_Load(c.format, QFile::encodeName(path).constData(), c.flags));
        ASSERT_TRUE(own);
        kv::fi_bitmap expected(FreeImage_ConvertTo32Bits(own.get()));

        testing::internal::CaptureStdout();
        kv::image_freeimage image(path, false, exif_tag_map());
        const std::string log = testing::internal::GetCapturedStdout();
        // The loader must report that the file carries no profile.
        EXPECT_NE(log.find("has no embedded ICC profile"), std::string::npos) << log;
        ASSERT_EQ(image.width(), 70);
        ASSERT_EQ(image.bytes_per_pixel(), 4);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const kv::pixel_argb*>(
                FreeImage_GetScanLine(expected.get(), image.height() - 1 - y));
            // Every pixel must match exactly; each difference adds 1 through the bool.
            for (int x = 0; x < image.width(); ++x) differing += image.get(x, y) != row[x];
        }
        EXPECT_EQ(differing, 0);
    }
}
