/*
 * Checks correct_orientation on every kv::image_unified store. A 3 x 2 picture whose pixels carry
 * one letter in every byte is turned by orientation codes 1 to 8 and some invalid ones, then read
 * back and compared with the expected layout, while size, bytes per pixel, metadata and is_raw
 * must hold. Further tests check that a single pixel keeps its value and ICC profile, that a 1-bit
 * bitmap's packed bytes stay put, and how orientation_code maps text to codes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kv/image/image_simple.h"

namespace {

// The upright 3 x 2 picture is a b c / d e f; each code's result, row by row.
struct turn_case {
    int code;
    int width, height;
    std::string pixels;
};
// Codes 5 to 8 swap width and height; 0, 9 and -1 lie outside 1 to 8 and leave the picture as is.
// E.g. code 6 gives rows c f, b e, a d.
const turn_case turn_cases[] = {
    {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"},  {4, 3, 2, "defabc"},
    {5, 2, 3, "adbecf"}, {6, 2, 3, "cfbead"}, {7, 2, 3, "fcebda"},  {8, 2, 3, "daebfc"},
    {0, 3, 2, "abcdef"}, {9, 3, 2, "abcdef"}, {-1, 3, 2, "abcdef"},
};

// Every byte of a pixel names it, alpha included, so whole pixels must travel.
template <typename Image>
void paint(Image& image, int bpp) {
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Byte i of pixel (x, y) gets 'a' + 3y + x + 16i, e.g. pixel (1, 1) of a 4-byte store
            // holds 'e', 'e'+16, 'e'+32, 'e'+48.
            unsigned char* p = reinterpret_cast<unsigned char*>(image.row(y)) + x * bpp;
            for (int i = 0; i < bpp; ++i)
                p[i] = static_cast<unsigned char>('a' + y * 3 + x + i * 16);
        }
}

// Returns the letters in row order, or names the column of the first pixel whose bytes no longer
// follow byte 0, which shows a turn that moved bytes rather than whole pixels.
template <typename Image>
std::string read(const Image& image, int bpp) {
    std::string names;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(image.row(y)) + x * bpp;
            names += char(p[0]);
            for (int i = 1; i < bpp; ++i)
                if (p[i] != p[0] + i * 16) return "torn pixel at " + std::to_string(x);
        }
    return names;
}

template <typename Impl>
void check_store(const char* name, const std::function<kv::image_unified<Impl>()>& make) {
    for (const turn_case& c : turn_cases) {
        SCOPED_TRACE(std::string(name) + " code " + std::to_string(c.code));
        kv::image_unified<Impl> image = make();
        // Taken before the turn, so a turn that changed the pixel size is caught below.
        const int bpp = image.bytes_per_pixel();
        paint(image, bpp);
        // Set to values correct_orientation must keep, so the turn is shown not to reset metadata
        // or is_raw.
        image.metadata["Orientation"] = "Rotate 90 CW";
        image.is_raw = true;
        image.correct_orientation(c.code);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(read(image, bpp), c.pixels);
        EXPECT_EQ(image.bytes_per_pixel(), bpp);
        EXPECT_EQ(image.metadata.at("Orientation"), "Rotate 90 CW");
        EXPECT_TRUE(image.is_raw);
    }
}

TEST(orientation, every_code_on_every_store) {
    check_store<kv::image_simple<1, unsigned char>>(
        "grey", [] { return kv::image_unified<kv::image_simple<1, unsigned char>>(3, 2, true); });
    check_store<kv::image_simple<3, unsigned char>>(
        "rgb", [] { return kv::image_unified<kv::image_simple<3, unsigned char>>(3, 2, true); });
    check_store<kv::image_simple<4, unsigned char>>(
        "bgra", [] { return kv::image_unified<kv::image_simple<4, unsigned char>>(3, 2, true); });
    check_store<kv::image_crossbreed>(
        "qimage", [] { return kv::image_unified<kv::image_crossbreed>(3, 2, true); });
    check_store<kv::image_freeimage>(
        "freeimage 32", [] { return kv::image_unified<kv::image_freeimage>(3, 2, true); });
    // 16 bits per channel (8 bytes) and padded 8-bit rows turn like 4-byte pixels.
    check_store<kv::image_freeimage>("freeimage 64", [] {
        kv::image_unified<kv::image_freeimage> image(3, 2, true);
        image.convert_to_64_bits();
        return image;
    });
    check_store<kv::image_freeimage>(
        "freeimage 8", [] { return kv::image_unified<kv::image_freeimage>(3, 2, 1); });
}

TEST(orientation, single_pixel_and_profile_stay) {
    // A 1 x 1 image is its own turn for every code, so the pixel must keep its value and the
    // profile handle, transform and FreeImage record must survive eight turns in a row.
    kv::image_unified<kv::image_freeimage> image(1, 1, true);
    image.get(0, 0) = 0x80402010u;
    kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    image.set_icc_profile(adobe.get());
    for (int code = 1; code <= 8; ++code) {
        image.correct_orientation(code);
        ASSERT_EQ(image.width(), 1);
        EXPECT_EQ(image.get(0, 0), 0x80402010u);
    }
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
              "Adobe RGB (1998)");
    EXPECT_NE(image.get_icc_profile_transform(), nullptr);
    const FIICCPROFILE* record = image.get_icc_profile();
    ASSERT_NE(record, nullptr);
    // The record's raw bytes are read back through fixture::description, independent of the
    // handle.
    EXPECT_EQ(
        fixture::description(QByteArray(static_cast<const char*>(record->data), int(record->size))),
        "Adobe RGB (1998)");
}

// A 1-bit bitmap, as a refused load leaves it: its pixels share bytes, and a turn keeps them.
TEST(orientation, sub_byte_pixels_stay) {
    // The refused load still leaves an 8 x 2 image with its packed bytes, and CaptureStderr
    // swallows what the load prints.
    QTemporaryDir dir;
    kv::fi_bitmap one_bit(FreeImage_Allocate(8, 2, 1));
    FreeImage_GetScanLine(one_bit.get(), 0)[0] = 0xa5;
    FreeImage_GetScanLine(one_bit.get(), 1)[0] = 0x3c;
    const QString path = dir.filePath("one bit.png");
    ASSERT_TRUE(fixture::save(one_bit.get(), FIF_PNG, path));
    kv::image_unified<kv::image_freeimage> image;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.load(path, true, false, false));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(image.width(), 8);
    const unsigned char top = image.row(0)[0], bottom = image.row(1)[0];
    // Codes apply one after another to the same image, so any turn that touched the bytes shows in
    // the next check.
    for (int code = 2; code <= 8; ++code) {
        SCOPED_TRACE(code);
        image.correct_orientation(code);
        ASSERT_EQ(image.width(), 8);
        ASSERT_EQ(image.height(), 2);
        EXPECT_EQ(image.row(0)[0], top);
        EXPECT_EQ(image.row(1)[0], bottom);
    }
}

TEST(orientation_text, codes) {
    const struct {
        const char* text;
        int code;
    } cases[] = {{"Horizontal (normal)", 0}, {"", 0},
                 {"Mirror horizontal", 2},   {"Rotate 180", 3},
                 {"Mirror vertical", 4},     {"Mirror horizontal and rotate 270 CW", 5},
                 {"Rotate 270 CW", 6},       {"Mirror horizontal and rotate 90 CW", 7},
                 {"Rotate 90 CW", 8},        {"rotate 90 cw", 0}};
    // Only exact, case-sensitive text maps to a code; the normal orientation, empty and unknown
    // text all give 0, not 1.
    for (const auto& c : cases) EXPECT_EQ(kv::orientation_code(c.text), c.code) << c.text;
}

}  // namespace
