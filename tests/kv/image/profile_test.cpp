/*
 * Tests the ICC helpers: fixed-point and byte-order conversions, the profiles built into the Qt
 * resources, profile text, and how kv::image_freeimage attaches, copies, drops and checks profiles
 * and builds its transforms. Profiles come from Little CMS or the fixtures and are held in
 * kv::cms_profile and kv::cms_transform. Failed transforms are checked by what create_transform
 * prints to stderr.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "kv/image/image_simple.h"

namespace {

TEST(icc_numbers, conversions) {
    // icc_swap32 reverses the order of the four bytes.
    EXPECT_EQ(kv::icc_swap32(0x11223344u), 0x44332211u);
    const struct {
        double value;
        std::int32_t fixed;
    } cases[] = {{0.9642, 63190}, {1.0, 65536}, {0.8249, 54061}, {-1.5, -98304}, {0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(kv::double_to_s15fixed16(c.value), c.fixed);
    }
    EXPECT_DOUBLE_EQ(kv::s15fixed16_to_double(98304), 1.5);
    EXPECT_DOUBLE_EQ(kv::s15fixed16_to_double(-98304), -1.5);
    // INT32_MIN / 65536 is exactly -32768, the lowest value the format holds.
    EXPECT_DOUBLE_EQ(kv::s15fixed16_to_double(INT32_MIN), -32768.0);
}

// The compiled-in profiles carry their spaces' primaries and curves: a colour converted from
// sRGB lands where the published definitions put it.
TEST(icc_resources, compiled_in_profiles) {
    // srgb is an 8-bit sRGB colour and expected the same colour in the profile's space, matched
    // within 3 levels a channel.
    const struct {
        const char* path;
        const char* description;
        std::array<int, 3> srgb;
        std::array<int, 3> expected;
    } cases[] = {
        {":/data/icc/AdobeRGB1998.icc", "Adobe RGB (1998)", {0, 255, 0}, {144, 255, 60}},
        {":/data/icc/ITU-R_BT709.icc", "ITU-R BT.709", {128, 128, 128}, {118, 118, 118}},
        {":/data/icc/ITU-R_BT2020.icc", "ITU-R BT.2020", {255, 0, 0}, {202, 59, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Little CMS returns null for bytes it cannot parse as a profile, which the next line
        // catches.
        kv::cms_profile profile(cmsOpenProfileFromMem(bytes.constData(), bytes.size()));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(profile.get()), c.description);
        EXPECT_EQ(cmsGetColorSpace(profile.get()), cmsSigRgbData);
        EXPECT_EQ(cmsGetDeviceClass(profile.get()), cmsSigDisplayClass);
        // The version comes back as a double, so it is compared within 1e-6.
        EXPECT_NEAR(cmsGetProfileVersion(profile.get()), 2.1, 1e-6);

        kv::image_freeimage image(1, 1);
        image.set_icc_profile(profile.get());
        // The profile's media white must read as D50 once it is attached to an image.
        EXPECT_TRUE(image.has_d50_illuminant());

        kv::cms_profile srgb(cmsCreate_sRGBProfile());
        kv::cms_transform to_space(cmsCreateTransform(srgb.get(), TYPE_RGB_8, profile.get(),
                                                      TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
        unsigned char in[3] = {static_cast<unsigned char>(c.srgb[0]),
                               static_cast<unsigned char>(c.srgb[1]),
                               static_cast<unsigned char>(c.srgb[2])};
        unsigned char out[3];
        cmsDoTransform(to_space.get(), in, out, 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 3) << "channel " << i;
    }
    // The Adobe RGB profile also loads through its own loader, not only through the resource path.
    kv::cms_profile loaded(kv::load_adobe_rgb_profile());
    EXPECT_NE(loaded, nullptr);
}

TEST(profile_text, descriptions_come_through_whole) {
    kv::cms_profile srgb(cmsCreate_sRGBProfile());
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(srgb.get()), "sRGB built-in");
    for (auto text : {&kv::monitor_profile_helper::profile_description,
                      &kv::monitor_profile_helper::profile_manufacturer,
                      &kv::monitor_profile_helper::profile_model})
        EXPECT_TRUE(text(nullptr).isEmpty());

    // Writing an empty ASCII description over sRGB's built-in one must read back empty; the
    // printed size shows any length left over.
    cmsMLU* empty = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(empty, "en", "US", "");
    cmsWriteTag(srgb.get(), cmsSigProfileDescriptionTag, empty);
    cmsMLUfree(empty);
    const QString text = kv::monitor_profile_helper::profile_description(srgb.get());
    EXPECT_TRUE(text.isEmpty()) << text.size();
}

// Copies the bytes of the image's profile record, or gives empty when there is no record or no
// data, so comparisons check contents and not pointers.
QByteArray attached(const kv::image_freeimage& image) {
    const FIICCPROFILE* record = image.get_icc_profile();
    return record && record->data
               ? QByteArray(static_cast<const char*>(record->data), int(record->size))
               : QByteArray();
}

TEST(profile_members, attach_copy_and_remove) {
    kv::image_freeimage source(2, 2);
    kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    source.set_icc_profile(adobe.get());
    EXPECT_EQ(fixture::description(attached(source)), "Adobe RGB (1998)");
    // Attaching a profile makes both the forward and the reverse transform.
    EXPECT_NE(source.get_icc_profile_transform(), nullptr);
    EXPECT_NE(source.get_icc_profile_transform_reverse(), nullptr);

    kv::image_freeimage target(2, 2);
    target.copy_icc_profile(source);
    EXPECT_EQ(attached(target), attached(source));
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(target.get_icc_profile_handle()),
              "Adobe RGB (1998)");

    // A record of the image's own bitmap survives being attached again.
    target.set_icc_profile(target.get_icc_profile());
    EXPECT_EQ(attached(target), attached(source));

    const kv::image_freeimage plain(2, 2);
    // Copying from an image with no profile clears the target's bytes and handle.
    target.copy_icc_profile(plain);
    EXPECT_TRUE(attached(target).isEmpty());
    EXPECT_EQ(target.get_icc_profile_handle(), nullptr);

    // The cast picks the cmsHPROFILE overload over the FIICCPROFILE* one; a null profile removes
    // what was attached.
    source.set_icc_profile(static_cast<cmsHPROFILE>(nullptr));
    EXPECT_TRUE(attached(source).isEmpty());
    EXPECT_EQ(source.get_icc_profile_handle(), nullptr);
}

TEST(profile_members, transforms_that_cannot_be_made) {
    kv::image_freeimage image(1, 1);
    kv::cms_profile srgb(cmsCreate_sRGBProfile());
    image.set_icc_profile(srgb.get());
    ASSERT_NE(image.get_icc_profile_transform(), nullptr);

    // Stderr is captured across all three failing calls so that each message can be searched in
    // one text.
    testing::internal::CaptureStderr();
    image.create_transform(nullptr, srgb.get(), 0);
    EXPECT_EQ(image.get_icc_profile_transform(), nullptr);
    image.create_transform(srgb.get(), nullptr, 0);
    const QByteArray grey = fixture::grey_profile();
    kv::cms_profile grey_profile(cmsOpenProfileFromMem(grey.constData(), grey.size()));
    // Between the grey fixture profile and sRGB both directions fail, and the forward message must
    // be printed before the reverse one.
    image.create_transform(grey_profile.get(), srgb.get(), 0);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("create_transform from_profile is nullptr. Can't create transform!\n"),
              std::string::npos);
    EXPECT_NE(text.find("create_transform to_profile is nullptr. Can't create transform!\n"),
              std::string::npos);
    const auto forward = text.find("create_transform failed to create icc_profile_transform!\n");
    const auto reverse =
        text.find("create_transform failed to create icc_profile_transform_reverse!\n");
    EXPECT_NE(forward, std::string::npos) << text;
    EXPECT_NE(reverse, std::string::npos) << text;
    EXPECT_LT(forward, reverse);
    EXPECT_EQ(image.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(image.get_icc_profile_transform_reverse(), nullptr);

    // A null transform is made again even after the failures above.
    image.create_null_transform();
    EXPECT_NE(image.get_icc_profile_transform(), nullptr);
}

TEST(profile_members, d50_illuminant_exactly) {
    // 54061 is the D50 Z of 0.8249 in s15Fixed16, so changing it by one, to 54060, must fail the
    // check; the match is exact.
    const struct {
        const char* name;
        QByteArray profile;
        bool d50;
    } cases[] = {
        {"sRGB", fixture::srgb_profile(), true},
        {"Z 54061", fixture::with_illuminant_z(fixture::srgb_profile(), 54061), true},
        {"Z 54060", fixture::with_illuminant_z(fixture::srgb_profile(), 54060), false},
        {"none", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::image_freeimage image(1, 1);
        if (!c.profile.isEmpty()) {
            // The record's data points into c.profile's buffer, and its size is the profile's
            // length.
            FIICCPROFILE record{0, long(c.profile.size()),
                                const_cast<char*>(c.profile.constData())};
            image.set_icc_profile(&record);
        }
        EXPECT_EQ(image.has_d50_illuminant(), c.d50);
    }
}

}  // namespace
