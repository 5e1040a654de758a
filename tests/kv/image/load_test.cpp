/*
 * Tests how kv::image_freeimage loads images. Most cases build a small bitmap with FreeImage, save
 * it to a QTemporaryDir and load it back through the path constructor, loadFromData, load, or
 * decode_file followed by finish_load. They then check the pixel layout, the ICC profile chosen
 * and its transform, and the text captured from standard output and standard error. The globals
 * kv::icc_fallback_profile and kv::icc_skip_d50_check are set just before a load and put back to
 * their defaults right after it, so later cases and tests start from the defaults. Each
 * CaptureStdout or CaptureStderr is paired with one GetCaptured call before the same stream is
 * captured again.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>
#include <cmath>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "../../file_bytes.h"
#include "fixtures.h"
#include "kv/image/image_simple.h"

namespace {

// Two pixels of every FreeImage pixel type, saved as TIFF and loaded again.
struct type_case {
    // Used both as the scoped trace and as the stem of the saved TIFF's file name.
    const char* name;
    // Passed with bpp to FreeImage_AllocateT, which builds a two-by-one bitmap of this type.
    FREE_IMAGE_TYPE type;
    int bpp;
    // Writes both pixels into scanline 0, the bitmap's only row.
    std::function<void(unsigned char* row)> fill;
    // 4 where the loader yields 8-bit ARGB pixels, 8 where it yields four 16-bit channels; it is
    // asserted before check runs, so check never reads the wrong layout.
    int loaded_bytes_per_pixel;
    std::function<void(const kv::image_freeimage&)> check;
};

// Copies the values' raw bytes into row, so row must hold values.size() * sizeof(T) bytes. For
// example, six floats take 24 bytes, exactly a two-pixel RGBF row of 12 bytes each.
template <typename T>
void put(unsigned char* row, std::initializer_list<T> values) {
    std::memcpy(row, values.begin(), values.size() * sizeof(T));
}

// A grey level g is repeated into red, green and blue by multiplying by 0x010101, then made
// opaque; g = 100 gives 0xff646464.
void expect_grey(const kv::image_freeimage& image, int first, int second) {
    EXPECT_EQ(image.get(0, 0), 0xff000000u | first * 0x010101u);
    EXPECT_EQ(image.get(1, 0), 0xff000000u | second * 0x010101u);
}

// Reads the first four 16-bit channels of row 0, which is the first pixel's red, green, blue and
// alpha when bytes_per_pixel is 8. The RGBA16 case confirms that order.
void expect_wide(const kv::image_freeimage& image, std::initializer_list<std::uint16_t> first) {
    auto* channels = reinterpret_cast<const std::uint16_t*>(image.row(0));
    EXPECT_EQ(std::vector<std::uint16_t>(channels, channels + 4),
              std::vector<std::uint16_t>(first));
}

// Every case goes through the same round trip: allocate, fill, save as TIFF, load from the path,
// check the width of the result and its pixels, and check that a profile transform exists.
TEST(load, every_pixel_type_becomes_rgb) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const type_case cases[] = {
        {"8-bit palette", FIT_BITMAP, 8,
         [](auto* r) {
             // The expected greys show that palette index n loads as grey level n.
             put<unsigned char>(r, {100, 7});
         },
         4, [](auto& i) { expect_grey(i, 100, 7); }},
        {"24-bit", FIT_BITMAP, 24,
         [](auto* r) {
             // FreeImage keeps 24-bit pixels as blue, green, red in memory, so bytes 10, 20, 30
             // read back as 0xff1e140a: red 30, green 20, blue 10, with opaque alpha added.
             put<unsigned char>(r, {10, 20, 30, 1, 2, 3});
         },
         4, [](auto& i) { EXPECT_EQ(i.get(0, 0), 0xff1e140au); }},
        {"32-bit", FIT_BITMAP, 32,
         [](auto* r) {
             // The fourth byte, 40 (0x28), is kept as alpha instead of being forced opaque.
             put<unsigned char>(r, {10, 20, 30, 40, 1, 2, 3, 4});
         },
         4, [](auto& i) { EXPECT_EQ(i.get(0, 0), 0x281e140au); }},
        {"RGB16", FIT_RGB16, 48,
         [](auto* r) {
             // Three-channel 16-bit input gains an opaque alpha of 65535.
             put<std::uint16_t>(r, {1000, 2000, 3000});
         },
         8,
         [](auto& i) {
             expect_wide(i, {1000, 2000, 3000, 65535});
         }},
        {"RGBA16", FIT_RGBA16, 64,
         [](auto* r) {
             put<std::uint16_t>(r, {1, 2, 3, 4});
         },
         8,
         [](auto& i) {
             expect_wide(i, {1, 2, 3, 4});
         }},
        {"RGBF", FIT_RGBF, 96,
         [nan](auto* r) {
             // Floats map onto 0..65535 truncated and clamped: 0.5 gives 32767, 1.5 gives 65535
             // and -1.0 gives 0. Only the first pixel is checked, so the NaN in the second pixel
             // just has to load.
             put<float>(r, {0.5f, 1.5f, -1.0f, nan, 1, 1});
         },
         8,
         [](auto& i) {
             expect_wide(i, {32767, 65535, 0, 65535});
         }},
        {"RGBAF", FIT_RGBAF, 128,
         [](auto* r) {
             // 0.25 * 65535 = 16383.75 and 0.5 * 65535 = 32767.5 both truncate down, to 16383 and
             // 32767.
             put<float>(r, {0.25f, 0, 1, 0.5f});
         },
         8,
         [](auto& i) {
             expect_wide(i, {16383, 0, 65535, 32767});
         }},
        // 16-bit grey keeps its high byte: a uniform grey stays grey.
        {"UINT16 uniform", FIT_UINT16, 16,
         [](auto* r) {
             // 0x8080 keeps its high byte 0x80, so both pixels come out the same grey 128.
             put<std::uint16_t>(r, {0x8080, 0x8080});
         },
         4, [](auto& i) { expect_grey(i, 0x80, 0x80); }},
        {"UINT16", FIT_UINT16, 16,
         [](auto* r) {
             // The high bytes decide: 0x12ff becomes 0x12 and 0xff00 becomes 0xff.
             put<std::uint16_t>(r, {0x12ff, 0xff00});
         },
         4, [](auto& i) { expect_grey(i, 0x12, 0xff); }},
        // Signed grey as ImageMagick shows it: 16-bit offset by half its range, 32-bit read as
        // unsigned.
        {"INT16", FIT_INT16, 16,
         [](auto* r) {
             // Adding half the range: -100 + 32768 = 32668 (0x7f9c), high byte 127; 100 + 32768 =
             // 32868 (0x8064), high byte 128.
             put<std::int16_t>(r, {-100, 100});
         },
         4, [](auto& i) { expect_grey(i, 127, 128); }},
        {"UINT32", FIT_UINT32, 32,
         [](auto* r) {
             // With two samples the larger becomes 255 and the smaller 0, as in the FLOAT and
             // DOUBLE cases too.
             put<std::uint32_t>(r, {100000, 0});
         },
         4, [](auto& i) { expect_grey(i, 255, 0); }},
        {"INT32", FIT_INT32, 32,
         [](auto* r) {
             // -5 comes out as 255, above 5, which matches reading it as the unsigned 0xfffffffb.
             put<std::int32_t>(r, {-5, 5});
         },
         4, [](auto& i) { expect_grey(i, 255, 0); }},
        {"FLOAT", FIT_FLOAT, 32,
         [](auto* r) {
             put<float>(r, {0.25f, 0.75f});
         },
         4, [](auto& i) { expect_grey(i, 0, 255); }},
        {"DOUBLE", FIT_DOUBLE, 64,
         [](auto* r) {
             put<double>(r, {3.0, -3.0});
         },
         4, [](auto& i) { expect_grey(i, 255, 0); }},
        {"COMPLEX", FIT_COMPLEX, 128,
         [](auto* r) {
             // The first pixel is 3 + 4i and the second is 0, so the first outranks the second and
             // becomes 255.
             put<double>(r, {3, 4, 0, 0});
         },
         4, [](auto& i) { expect_grey(i, 255, 0); }},
    };
    QTemporaryDir dir;
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.name);
        // fi_bitmap owns the allocation; the ASSERT below ends the test if FreeImage refuses this
        // type and depth.
        kv::fi_bitmap bitmap(FreeImage_AllocateT(c.type, 2, 1, c.bpp));
        ASSERT_TRUE(bitmap);
        c.fill(FreeImage_GetScanLine(bitmap.get(), 0));
        const QString path = dir.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(fixture::save(bitmap.get(), FIF_TIFF, path));

        // The load's profile log goes to standard output; it is captured and discarded here.
        testing::internal::CaptureStdout();
        kv::image_freeimage image(path, false, exif_tag_map());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(image.bytes_per_pixel(), c.loaded_bytes_per_pixel);
        c.check(image);
        // Every pixel type, the 16-bit and float ones included, ends with a profile transform.
        EXPECT_NE(image.get_icc_profile_transform(), nullptr);
    }
}

// Returns an empty string when saving fails, so callers check path.isEmpty() before loading.
QString saved(const QTemporaryDir& dir, const QString& name, FIBITMAP* bitmap,
              FREE_IMAGE_FORMAT format, int flags = 0) {
    const QString path = dir.filePath(name);
    return fixture::save(bitmap, format, path, flags) ? path : QString();
}

// The colour depends on position. Red is 40, 120 or 200 for x from 0 to 2; green is 60 or 160 for
// y of 0 or 1; blue is fixed at 90. So picture(1, 1) is 0xff78a05a. Larger x or y would carry into
// the next channel.
kv::pixel_argb picture(int x, int y) {
    return 0xff000000u | (x * 80 + 40) << 16 | (y * 100 + 60) << 8 | 90;
}

// The image's profile handle and the bytes attached to its bitmap are the profile described so.
void expect_profile(const kv::image_freeimage& image, const char* description) {
    // The profile is checked twice: once through the Little CMS handle, and once through the raw
    // bytes attached to the bitmap, so both must agree.
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
              description);
    const FIICCPROFILE* record = image.get_icc_profile();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(
        fixture::description(QByteArray(static_cast<const char*>(record->data), int(record->size))),
        description);
}

// The profile an image ends with, by what the file embeds and what its tags say.
TEST(load, profile_choice) {
    const QByteArray adobe = fixture::adobe_profile();
    // A copy of the Adobe profile that the cases below treat as having no D50 illuminant.
    const QByteArray non_d50 = fixture::with_illuminant_z(adobe, 54060);
    const exif_tag_map none;
    const exif_tag_map srgb_tag{{"ColorSpace", "sRGB"}};
    const exif_tag_map adobe_tags{{"ColorSpace", "Uncalibrated"},
                                  {"InteropIndex", "R03 - DCF option file (Adobe RGB)"}};
    const exif_tag_map uncalibrated{{"ColorSpace", "Uncalibrated"}};
    const exif_tag_map adobe_name{{"ColorSpace", "Adobe RGB"}};
    const exif_tag_map lower{{"ColorSpace", "srgb"}};
    const exif_tag_map r98{{"ColorSpace", "Uncalibrated"},
                           {"InteropIndex", "R98 - DCF basic file (sRGB)"}};
    // Only the exact tag "sRGB", or "Uncalibrated" with an R03 interop index, picks a profile
    // here. R98, the name "Adobe RGB" and lower-case "srgb" all fall back to sRGB. A non-RGB
    // profile is set aside before any D50 test, so the CMYK cases take the EXIF path.
    const struct {
        const char* name;
        QByteArray embedded;
        exif_tag_map tags;
        // When set, the source is 16-bit RGBA instead of 8-bit, so the load keeps 8 bytes per
        // pixel.
        bool wide;
        // Copied into kv::icc_fallback_profile. 0 and 1 lead to sRGB and Adobe RGB conversions; 7
        // is an unknown value that ends in sRGB.
        int fallback;
        const char* description;
        // A piece of the standard-output log expected to appear, not the whole log; the
        // unknown-fallback case checks only the prefix shared with the others.
        const char* log;
        // When true, the expected pixels are the file's pixels run through Little CMS from the
        // embedded profile to the fallback.
        bool converted;
    } cases[] = {
        {"embedded", adobe, none, false, 0, "Adobe RGB (1998)",
         "has embedded ICC profile. Description: Adobe RGB (1998)\n", false},
        {"EXIF sRGB",
         {},
         srgb_tag,
         false,
         0,
         "sRGB built-in",
         " has no embedded ICC profile. Trying EXIF... sRGB profile detected\n",
         false},
        {"EXIF Adobe RGB",
         {},
         adobe_tags,
         false,
         0,
         "Adobe RGB (1998)",
         " has no embedded ICC profile. Trying EXIF... AdobeRGB profile detected\n",
         false},
        {"Uncalibrated without R03",
         {},
         uncalibrated,
         false,
         0,
         "sRGB built-in",
         "Trying EXIF... Can't figure out color profile via EXIF! Assuming sRGB\n",
         false},
        {"Uncalibrated with R98",
         {},
         r98,
         false,
         0,
         "sRGB built-in",
         "Can't figure out color profile via EXIF! Assuming sRGB\n",
         false},
        {"Adobe RGB by name",
         {},
         adobe_name,
         false,
         0,
         "sRGB built-in",
         "Can't figure out color profile via EXIF! Assuming sRGB\n",
         false},
        {"lower-case srgb",
         {},
         lower,
         false,
         0,
         "sRGB built-in",
         "Can't figure out color profile via EXIF! Assuming sRGB\n",
         false},
        {"none",
         {},
         none,
         false,
         0,
         "sRGB built-in",
         "Trying EXIF... EXIF profile detection failed or not available. Assuming sRGB\n",
         false},
        {"not D50", non_d50, none, false, 0, "sRGB built-in",
         "Profile does NOT have a D50 illuminant. Converting to sRGB.\n", true},
        {"not D50, 16 bits", non_d50, none, true, 0, "sRGB built-in",
         "Profile does NOT have a D50 illuminant. Converting to sRGB.\n", true},
        {"not D50 to AdobeRGB", non_d50, none, false, 1, "Adobe RGB (1998)",
         "Profile does NOT have a D50 illuminant. Converting to AdobeRGB.\n", true},
        {"not D50, unknown fallback", non_d50, none, false, 7, "sRGB built-in",
         "Profile does NOT have a D50 illuminant. ", true},
        {"grey", fixture::grey_profile(), none, false, 0, "sRGB built-in",
         "does not describe RGB pixels. Ignoring it.\n", false},
        {"CMYK", fixture::cmyk_profile(), adobe_tags, false, 0, "Adobe RGB (1998)",
         "does not describe RGB pixels. Ignoring it.\n", false},
        {"CMYK, not D50", fixture::with_illuminant_z(fixture::cmyk_profile(), 1), none, false, 0,
         "sRGB built-in", "EXIF profile detection failed or not available. Assuming sRGB\n", false},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::fi_bitmap bitmap =
            c.wide ? fixture::bitmap_64(2, 2,
                                        [](int x, int y) {
                                            return fixture::rgba16{std::uint16_t(9000 + 20000 * x),
                                                                   std::uint16_t(30000 + 9000 * y),
                                                                   20000, 65535};
                                        })
                   : fixture::bitmap_32(2, 2, picture);
        // Cases with no embedded profile save the bitmap bare, so only the tags can choose a
        // profile.
        if (!c.embedded.isEmpty()) fixture::attach_profile(bitmap.get(), c.embedded);
        const QString path = saved(dir, QString(c.name) + ".tif", bitmap.get(), FIF_TIFF);
        ASSERT_FALSE(path.isEmpty());

        // Set just before the load and reset at once afterwards, before any ASSERT can leave the
        // loop, so no later case or test sees it changed.
        kv::icc_fallback_profile = c.fallback;
        // A copy is passed, so the comparison with c.tags afterwards shows whether the load added
        // any entries.
        exif_tag_map tags = c.tags;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, tags);
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        kv::icc_fallback_profile = 0;

        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // The log begins with the path in the local 8-bit encoding.
        EXPECT_EQ(log.rfind(QFile::encodeName(path).toStdString(), 0), 0u) << log;
        EXPECT_EQ(errors.find("nullptr"), std::string::npos) << errors;
        // Only an unknown fallback (above 1) must print its warning on standard error.
        if (c.fallback > 1)
            EXPECT_NE(errors.find("Unknown fallback profile selected. Fallback to sRGB!!!\n"),
                      std::string::npos)
                << errors;
        expect_profile(image, c.description);
        // Holds in every case: the profile either had a D50 illuminant already or the pixels were
        // converted to one that has it.
        EXPECT_TRUE(image.has_d50_illuminant());
        EXPECT_NE(image.get_icc_profile_transform(), nullptr);
        EXPECT_EQ(tags, c.tags);  // the lookups add no entries

        // The pixels against a conversion with the file's own profile.
        const bool wide = image.bytes_per_pixel() == 8;
        const int bytes = wide ? 8 : 4;
        // FreeImage stores scanlines bottom-up, so scanline 1 of this two-row bitmap is the top
        // row, which the loader returns as row(0).
        const unsigned char* top = FreeImage_GetScanLine(bitmap.get(), 1);
        std::vector<unsigned char> expected(top, top + 2 * bytes);
        if (c.converted) {
            kv::cms_profile from(cmsOpenProfileFromMem(c.embedded.constData(), c.embedded.size()));
            kv::cms_profile to(c.fallback == 1 ? kv::load_adobe_rgb_profile()
                                               : cmsCreate_sRGBProfile());
            // 8-bit FreeImage pixels sit as blue, green, red, alpha in memory, hence BGRA for them
            // and RGBA for the 16-bit layout.
            const cmsUInt32Number format = wide ? TYPE_RGBA_16 : TYPE_BGRA_8;
            kv::cms_transform t(cmsCreateTransform(from.get(), format, to.get(), format, 0, 0));
            ASSERT_TRUE(t);
            const std::vector<unsigned char> source(expected);
            cmsDoTransform(t.get(), source.data(), expected.data(), 2);
            // For the sRGB fallback this confirms that the conversion really changed the bytes, so
            // the final comparison cannot pass just because the pixels were left alone.
            if (c.fallback == 0) EXPECT_NE(source, expected);
        }
        EXPECT_EQ(std::vector<unsigned char>(image.row(0), image.row(0) + 2 * bytes), expected);
    }
}

// A non-D50 RGB profile from which Little CMS builds no transform: the pixels are not run
// through a missing transform; they and their profile stay as the file has them.
TEST(load, non_d50_profile_without_transform_keeps_pixels) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(2, 2, picture);
    const QByteArray profile =
        fixture::with_illuminant_z(fixture::rgb_profile_without_transform(), 54060);
    fixture::attach_profile(bitmap.get(), profile);
    const QString path = saved(dir, "no transform.tif", bitmap.get(), FIF_TIFF);
    ASSERT_FALSE(path.isEmpty());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kv::image_freeimage image(path, false, exif_tag_map());
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Profile does NOT have a D50 illuminant. Converting to sRGB.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(errors.find("create_transform failed to create icc_profile_transform!\n"),
              std::string::npos)
        << errors;
    ASSERT_EQ(image.bytes_per_pixel(), 4);
    // Every pixel is still picture(x, y): no transform was applied.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(image.get(x, y), picture(x, y)) << x << "," << y;
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
              "Test RGB without tags");
    const FIICCPROFILE* record = image.get_icc_profile();
    ASSERT_NE(record, nullptr);
    // The attached record is byte for byte the profile that was saved.
    EXPECT_EQ(QByteArray(static_cast<const char*>(record->data), int(record->size)), profile);
    EXPECT_EQ(image.get_icc_profile_transform(), nullptr);
}

TEST(load, d50_check_can_be_skipped) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(2, 2, picture);
    fixture::attach_profile(bitmap.get(),
                            fixture::with_illuminant_z(fixture::adobe_profile(), 54060));
    const QString path = saved(dir, "skip.tif", bitmap.get(), FIF_TIFF);
    // Reset right after the load so later tests run the D50 check again.
    kv::icc_skip_d50_check = true;
    testing::internal::CaptureStdout();
    kv::image_freeimage image(path, false, exif_tag_map());
    const std::string log = testing::internal::GetCapturedStdout();
    kv::icc_skip_d50_check = false;
    // With the check skipped, the log says nothing about D50.
    EXPECT_EQ(log.find("D50"), std::string::npos);
    EXPECT_EQ(image.get(1, 1), picture(1, 1));
    // The non-D50 profile is kept and reported as such.
    EXPECT_FALSE(image.has_d50_illuminant());
}

// Fault: profile bytes that Little CMS cannot read stayed attached and reached saved files.
// They are ignored as a profile of other pixels is: the tags choose one, else sRGB.
TEST(load, unreadable_embedded_profile_is_dropped) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(1, 1, picture);
    // 200 bytes that Little CMS cannot read as a profile.
    const QByteArray junk(200, 'x');
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        exif_tag_map tags;
        const char* description;
    } cases[] = {{"junk.tif", FIF_TIFF, {}, "sRGB built-in"},
                 {"junk.jpg",
                  FIF_JPEG,
                  {{"ColorSpace", "Uncalibrated"}, {"InteropIndex", "R03 - DCF option file"}},
                  "Adobe RGB (1998)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh 24-bit copy for each case, the depth JPEG saving takes, so attaching junk never
        // touches the shared bitmap.
        kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(bitmap.get()));
        fixture::attach_profile(stored.get(), junk);
        const QString path = saved(dir, c.name, stored.get(), c.format);
        ASSERT_FALSE(path.isEmpty());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, c.tags);
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        // The log shows the steps in order: an empty description, the profile refused, then the
        // search that would follow if no profile were embedded.
        EXPECT_NE(log.find("has embedded ICC profile. Description: \n"), std::string::npos) << log;
        EXPECT_NE(log.find(" embedded ICC profile cannot be read. Ignoring it.\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" has no embedded ICC profile. Trying EXIF... "), std::string::npos)
            << log;
        EXPECT_EQ(errors.find("nullptr"), std::string::npos) << errors;
        ASSERT_EQ(image.bytes_per_pixel(), 4);
        expect_profile(image, c.description);
        EXPECT_NE(image.get_icc_profile_transform(), nullptr);
    }
}

// A profile's own length field bounds it: bytes after it (a profile record as large as its file)
// are not carried into the output, on either road; a field claiming more than there is makes it
// unreadable.
TEST(load, a_profile_ends_where_its_length_field_says) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(1, 1, picture);
    // The profile's serialised bytes give the exact length the kept record must have.
    const kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    const QByteArray profile = kv::icc_profile_bytes(adobe.get());
    // More than a 128-byte ICC header, so there is a length field to alter and a body after it.
    ASSERT_GT(profile.size(), 128);
    QByteArray claiming_more = profile;
    // The ICC size field is the first four bytes, big-endian; for a profile under 64 KB, byte 1 is
    // 0, so adding 1 claims 65536 more bytes than exist.
    claiming_more[1] = char(claiming_more[1] + 1);
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        QByteArray record;
        const char* description;
    } cases[] = {{"longer.tif", FIF_TIFF, profile + QByteArray(5000, 'x'), "Adobe RGB (1998)"},
                 {"longer.jpg", FIF_JPEG, profile + QByteArray(5000, 'x'), "Adobe RGB (1998)"},
                 {"claiming.tif", FIF_TIFF, claiming_more, "sRGB built-in"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(bitmap.get()));
        fixture::attach_profile(stored.get(), c.record);
        const QString path = saved(dir, c.name, stored.get(), c.format);
        ASSERT_FALSE(path.isEmpty());
        testing::internal::CaptureStdout();
        kv::image_freeimage image(path, false, exif_tag_map());
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(image.is_valid());
        expect_profile(image, c.description);
        const FIICCPROFILE* kept = image.get_icc_profile();
        // The over-claiming record is refused, and expect_profile has already found sRGB, so there
        // is no length to compare.
        if (c.record == claiming_more) continue;
        ASSERT_NE(kept, nullptr);
        // The 5000 trailing bytes are cut: the kept record is exactly the profile's own length.
        EXPECT_EQ(kept->size, long(profile.size()));
    }
}

TEST(load, formats_by_content_then_name) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(3, 2, picture);
    // PNG bytes under a JPEG name: decoded losslessly as PNG.
    const QString png_as_jpeg = saved(dir, "really png.jpg", bitmap.get(), FIF_PNG);
    testing::internal::CaptureStdout();
    kv::image_freeimage from_png(png_as_jpeg, false, exif_tag_map());
    testing::internal::GetCapturedStdout();
    // The PNG decoder ran despite the .jpg name, so the size and exact pixels survive.
    ASSERT_EQ(from_png.width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(from_png.get(x, y), picture(x, y));

    // Wireless bitmaps carry no signature: found by name, not from memory. Their one bit per
    // pixel is then refused, after decoding.
    kv::fi_bitmap one_bit(FreeImage_Allocate(3, 2, 1));
    const QString wbmp = saved(dir, "nosig.wbmp", one_bit.get(), FIF_WBMP);
    QFile file(wbmp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    testing::internal::CaptureStderr();
    // Found by its name, decoded with width 3, then refused for its depth. The memory load finds
    // no format and prints nothing on standard error, so exactly one line is expected.
    kv::image_freeimage by_name(wbmp, false, exif_tag_map());
    kv::image_freeimage from_memory;
    from_memory.loadFromData(bytes, exif_tag_map());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(by_name.width(), 3);
    EXPECT_EQ(from_memory.get_bitmap(), nullptr);
    EXPECT_EQ(errors, "Can't load " + QFile::encodeName(wbmp).toStdString() +
                          ". Unsupported bits per pixel 1\n");

    // The same decoder from memory logs as "Image".
    QFile png(png_as_jpeg);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    testing::internal::CaptureStdout();
    kv::image_freeimage memory;
    memory.loadFromData(png.readAll(), exif_tag_map());
    const std::string memory_log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(memory.get(2, 1), picture(2, 1));
    // Without a path the log names the source "Image".
    EXPECT_EQ(memory_log.rfind("Image has no embedded ICC profile.", 0), 0u) << memory_log;
}

TEST(load, refusals) {
    QTemporaryDir dir;
    kv::fi_bitmap one_bit(FreeImage_Allocate(8, 2, 1));
    const QString path = saved(dir, "one bit.png", one_bit.get(), FIF_PNG);
    testing::internal::CaptureStderr();
    kv::image_freeimage image(path, false, exif_tag_map());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Can't load " + QFile::encodeName(path).toStdString() +
                          ". Unsupported bits per pixel 1\n");
    // Refused, yet the width stays 8 and no profile handle is made.
    EXPECT_FALSE(image.is_valid());
    EXPECT_EQ(image.width(), 8);
    EXPECT_EQ(image.get_icc_profile_handle(), nullptr);

    const struct {
        const char* name;
        QByteArray content;
    } empty_cases[] = {{"missing.png", QByteArray()},
                       {"empty.png", QByteArray("")},
                       {"garbage.xyz", QByteArray("no image here")}};
    for (const auto& c : empty_cases) {
        SCOPED_TRACE(c.name);
        const QString file_path = dir.filePath(c.name);
        // QByteArray() is null, so missing.png is never written; QByteArray("") is empty but not
        // null, so empty.png is written as an empty file.
        if (!c.content.isNull()) {
            QFile f(file_path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kv::image_freeimage failed(file_path, false, exif_tag_map());
        // These loads fail before any profile is chosen, so standard output stays empty. Standard
        // error is read only to release the capture.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed.get_bitmap(), nullptr);
    }
    kv::image_freeimage none;
    // Empty data gives no bitmap rather than failing elsewhere.
    none.loadFromData(QByteArray(), exif_tag_map());
    EXPECT_EQ(none.get_bitmap(), nullptr);
}

// A Photoshop file of one channel, 1 bit deep (bitmap mode), raw, its rows of zeros.
QByteArray one_bit_psd(unsigned w, unsigned h) {
    // Writes v big-endian in two bytes; be32 joins two of them.
    const auto be16 = [](unsigned v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    const auto be32 = [&](unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    // The header in order: signature, version 1, six reserved bytes, one channel, height, width,
    // depth 1, colour mode 0, three empty section lengths, and compression 0. Then come (w + 7) /
    // 8 zero bytes per row; for 8 by 2 that is 1 byte per row and 2 in all.
    return "8BPS" + be16(1) + QByteArray(6, '\0') + be16(1) + be32(h) + be32(w) + be16(1) +
           be16(0) + be32(0) + be32(0) + be32(0) + be16(0) + QByteArray(int((w + 7) / 8 * h), '\0');
}

// A depth FreeImage decodes but the program takes not is named as it is, in one line; so is a
// file too large to read, which says so once.
TEST(load, refusals_name_the_true_depth_once) {
    QTemporaryDir dir;
    kv::fi_bitmap four_bits(FreeImage_Allocate(8, 2, 4));
    const QString bmp = saved(dir, "four bits.bmp", four_bits.get(), FIF_BMP);
    const QString koala = dir.filePath("picture.koa"), psd = dir.filePath("one bit.psd");
    // Written by hand: two header bytes, then 10001 bytes of data, which the case expects to be
    // refused at 4 bits per pixel.
    ASSERT_TRUE(
        test_files::write_file(koala, QByteArray("\x00\x60", 2) + QByteArray(10001, '\x11')));
    ASSERT_TRUE(test_files::write_file(psd, one_bit_psd(8, 2)));
    const struct {
        QString path;
        const char* line;
    } cases[] = {{bmp, ". Unsupported bits per pixel 4"},
                 {koala, ". Unsupported bits per pixel 4"},
                 {psd, ". Unsupported bits per pixel 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(c.path, false, exif_tag_map());
        // The whole of standard error must be this single line: the refusal is not repeated.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't load " + QFile::encodeName(c.path).toStdString() + c.line + "\n");
        EXPECT_FALSE(image.is_valid());
        // After a refusal, failure_said reports that the failure was already printed.
        EXPECT_TRUE(image.failure_said());
    }

    // Past 2 GB, without the disk space: a sparse file.
    const QString large = dir.filePath("large.psd");
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(one_bit_psd(8, 2));
    // Resizing to 2^31 bytes extends the file past 2 GB; the comment above calls it sparse.
    ASSERT_TRUE(file.resize(qint64(1) << 31));
    file.close();
    // Both roads, decode_file alone and a full load, must print the too-large line exactly once.
    for (const bool decode_only : {false, true}) {
        SCOPED_TRACE(decode_only);
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        if (decode_only)
            EXPECT_FALSE(image.decode_file(large));
        else
            image.load(large, exif_tag_map());
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "Can't load " + QFile::encodeName(large).toStdString() + ". The file is too large.\n");
        EXPECT_TRUE(image.failure_said());
    }
}

// Decodes the file, then finishes the load with 16 MB of address space to spare; exits with 0
// when the image was given up.
void finish_with_little_memory(const QString& path) {
    kv::image_freeimage image;
    // Decoding runs with normal memory, so only the work in finish_load meets the limit.
    image.decode_file(path);
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // The limit is the current size plus 16 MB. For example, 50000 pages of 4096 bytes is
    // 204800000, plus 16777216 gives 221577216.
    const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
    const rlimit limit = {bytes, bytes};
    // RLIMIT_AS caps the address space of this process only; it runs inside the EXPECT_EXIT child.
    setrlimit(RLIMIT_AS, &limit);
    image.finish_load(exif_tag_map(), path, kv::image_freeimage::load_function);
    // _Exit skips destructors and atexit handlers. Exit code 0 means the image was given up, 1
    // means a bitmap survived.
    std::_Exit(image.get_bitmap() ? 1 : 0);
}

// Fault: a conversion that found no memory said that the pixel type could not be converted.
TEST(load, conversion_out_of_memory_says_so) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The memory cap would measure the sanitizers' reserves, not the conversion.
    GTEST_SKIP() << "the sanitizers' allocators keep address space of their own";
#endif
    QTemporaryDir dir;
    // Decoded it holds 48 MB; its 32-bit form needs 64 MB more.
    kv::fi_bitmap big(FreeImage_Allocate(4096, 4096, 24));
    const QString path = saved(dir, "big.png", big.get(), FIF_PNG);
    ASSERT_FALSE(path.isEmpty());
    // The threadsafe style starts the child by running the test binary again, so it begins in a
    // fresh process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(finish_with_little_memory(path), testing::ExitedWithCode(0),
                "Can't load .*big.png. Out of memory while converting pixel type 1 to RGB.\n");
}

TEST(load, radiance_values_above_one_saturate) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap(FreeImage_AllocateT(FIT_RGBF, 2, 1));
    // The first pixel is (4.0, 0.5, 0.0) and the second (1.0, 2.0, 0.25).
    put<float>(FreeImage_GetScanLine(bitmap.get(), 0), {4.0f, 0.5f, 0.0f, 1.0f, 2.0f, 0.25f});
    const QString path = saved(dir, "bright.hdr", bitmap.get(), FIF_HDR);
    ASSERT_FALSE(path.isEmpty());
    testing::internal::CaptureStdout();
    kv::image_freeimage image(path, false, exif_tag_map());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(image.bytes_per_pixel(), 8);
    const auto* c = reinterpret_cast<const std::uint16_t*>(image.row(0));
    // Radiance values above 1 clamp to 65535 rather than wrapping around.
    EXPECT_EQ(c[0], 65535);
    EXPECT_NEAR(c[1], 32767, 256);  // Radiance keeps 8-bit mantissas
    EXPECT_EQ(c[2], 0);
    // Channels 4 to 7 belong to the second pixel: red 1.0 maps to 65535, and green 2.0 saturates
    // to 65535.
    EXPECT_EQ(c[4], 65535);
    EXPECT_EQ(c[5], 65535);
}

TEST(load, non_ascii_path) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(3, 2, picture);
    const QString path =
        saved(dir, QString::fromUtf8("Grüße aus Köln – ß ÄÖÜ 写真.png"), bitmap.get(), FIF_PNG);
    ASSERT_FALSE(path.isEmpty());
    testing::internal::CaptureStdout();
    kv::image_freeimage image(path, false, exif_tag_map());
    // The std::string constructor takes the same path as UTF-8.
    kv::image_freeimage from_utf8(path.toUtf8().toStdString());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(image.get(2, 1), picture(2, 1));
    EXPECT_EQ(from_utf8.get(0, 1), picture(0, 1));
    // The log begins with the path in UTF-8, with no characters lost.
    EXPECT_EQ(log.rfind(path.toUtf8().toStdString(), 0), 0u) << log;
    EXPECT_EQ(kv::freeimage_format_from_suffix(path), int(FIF_PNG));
}

TEST(load, format_from_suffix) {
    const struct {
        const char* path;
        int format;
        const char* log;
    } cases[] = {{"/nowhere/x.JPG", FIF_JPEG, "ending: jpg (int)ret: -1 \n"},
                 {"/nowhere/x.koala", FIF_KOALA, "ending: koala (int)ret: -1 \n"},
                 {"/nowhere/x.jpg2", FIF_JP2, "ending: jpg2 (int)ret: -1 \n"},
                 {"/nowhere/x.wdp", FIF_JXR, "ending: wdp (int)ret: -1 \n"},
                 {"/nowhere/x.abc", -1, "ending: abc (int)ret: -1 \n"},
                 {"/nowhere/noext", -1, "ending: /nowhere/noext (int)ret: -1 \n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(kv::freeimage_format_from_suffix(c.path), c.format);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    }
    std::ostringstream out;
    // The QString is written as UTF-8: ö becomes the two bytes C3 B6.
    kv::operator<<(out, QString::fromUtf8("Köln"));
    EXPECT_EQ(out.str(), "K\xc3\xb6ln");
}

}  // namespace

// FreeImage asks the system's libtiff for EXIF fields that it does not know on every TIFF load;
// those errors say nothing of the file and stay off standard error. An error about the file
// itself is still a line.
TEST(load, tiff_errors_are_lines_of_the_file_alone) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(3, 2, picture);
    const QString tiff = saved(dir, "plain.tif", bitmap.get(), FIF_TIFF);
    testing::internal::CaptureStderr();
    kv::image_freeimage plain(tiff, false, exif_tag_map());
    // A well-formed TIFF leaves standard error empty, with none of libtiff's tag messages.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plain.width(), 3);

    QFile file(tiff);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Twelve bytes are removed from the header region, so the stored offsets no longer match the
    // data.
    bytes.remove(8, 12);  // the strip's place and the directory's offsets now point astray
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kv::image_freeimage broken;
    broken.loadFromData(bytes, exif_tag_map());
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(broken.get_bitmap(), nullptr);
    // The unknown-tag noise stays filtered even on a broken file, while the file's real error
    // still reaches standard error.
    EXPECT_EQ(errors.find("Internal error, unknown tag"), std::string::npos) << errors;
    EXPECT_NE(errors, "") << "the damaged file says nothing";
}
