/*
 * Picks the colour profile a freshly decoded bitmap is taken to have, and settles it on an
 * image_freeimage. choose_profile tries the embedded ICC record first, cut to its own length field
 * and kept only when Little CMS opens it as RGB. It then tries the tags ColorSpace and
 * InteropIndex, then falls back to sRGB, and returns the profile both as bytes and as an open
 * handle. settle_profile writes those bytes into the bitmap and takes the handle. It may convert
 * the pixels to a fallback profile when the profile lacks a D50 illuminant, and it always ends by
 * building the transform from the image's final profile to sRGB.
 */
#include "kv/image/profile_choice.h"

#include <QFile>

#include <cstdint>
#include <iostream>

#include "kv/foundation/escaped_name.h"
#include "kv/image/icc_profile.h"
#include "kv/image/monitor_profile_helper.h"
#include "kv/image/store_freeimage.h"

namespace kv {

namespace detail {

namespace {

// Yields a null handle where Little CMS cannot parse the bytes; callers test the handle, not the
// bytes.
cms_profile open_profile(const QByteArray& bytes) {
    return cms_profile(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
}

// The profile as far as its own length field (its first four bytes, big-endian) says it reaches:
// bytes past that are not the profile's, and are not carried into outputs. Empty where the field
// claims more than there is, or less than a profile's header: Little CMS would read it anyway.
QByteArray within_length_field(const FIICCPROFILE& record) {
    constexpr std::uint32_t header = 128;
    const auto* bytes = static_cast<const unsigned char*>(record.data);
    const std::uint32_t size = record.size;
    if (size < header) return {};
    // The length is big-endian. A 3000-byte record whose field says 2900 yields its first 2900
    // bytes; one whose field says 4000, or 100, yields an empty array.
    const std::uint32_t length = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                                 std::uint32_t(bytes[2]) << 8 | bytes[3];
    if (length < header || length > size) return {};
    return QByteArray(static_cast<const char*>(record.data), int(length));
}

}  // namespace

chosen_profile choose_profile(FIBITMAP* decoded, const exif_tag_map& tags, const QString& prefix,
                              const char* function) {
    chosen_profile chosen;
    const FIICCPROFILE* record = FreeImage_GetICCProfile(decoded);
    // A record with no data or a size of zero counts as no embedded profile.
    if (record && record->data && record->size) {
        chosen.bytes = within_length_field(*record);
        // Bytes rejected by the length field leave the handle null, and the checks below treat a
        // null handle as unreadable.
        if (!chosen.bytes.isEmpty()) chosen.handle = open_profile(chosen.bytes);
        // The description is the file's text: cut and escaped, it stays within its line.
        const QString description =
            monitor_profile_helper::profile_description(chosen.handle.get());
        std::cout << prefix << " has embedded ICC profile. Description: "
                  << escaped_cut(description.toStdString()) << std::endl;
        // The loader hands on RGB pixels only: a grey or CMYK profile cannot describe them.
        if (!chosen.handle)
            std::cout << prefix << " embedded ICC profile cannot be read. Ignoring it."
                      << std::endl;
        else if (cmsGetColorSpace(chosen.handle.get()) == cmsSigRgbData)
            return chosen;
        else
            std::cout << prefix
                      << " embedded ICC profile does not describe RGB pixels. Ignoring it."
                      << std::endl;
        // Reset so that neither the rejected bytes nor the rejected handle reach the EXIF path or
        // the caller.
        chosen = chosen_profile();
    }

    std::cout << prefix << " has no embedded ICC profile. Trying EXIF... ";
    const auto colour_space = tags.find("ColorSpace");
    const auto interop = tags.find("InteropIndex");
    if (colour_space == tags.end()) {
        std::cout << "EXIF profile detection failed or not available. Assuming sRGB" << std::endl;
        chosen.handle.reset(cmsCreate_sRGBProfile());
    } else if (colour_space->second == "Uncalibrated" && interop != tags.end() &&
               interop->second.left(3) == "R03") {
        // AdobeRGB is chosen only when ColorSpace is Uncalibrated and InteropIndex begins with
        // R03; Uncalibrated alone falls to the last branch and gets sRGB.
        std::cout << "AdobeRGB profile detected" << std::endl;
        QFile file(":/data/icc/AdobeRGB1998.icc");
        if (!file.open(QIODevice::ReadOnly)) {
            std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
            assert_impl(false, "../kv_toolkit/kv/image_simple.cpp", __LINE__, function, "false");
        }
        // If the resource could not be opened, readAll yields nothing, the handle stays null and
        // the assertion below stops.
        chosen.handle = open_profile(file.readAll());
    } else if (colour_space->second == "sRGB") {
        std::cout << "sRGB profile detected" << std::endl;
        chosen.handle.reset(cmsCreate_sRGBProfile());
    } else {
        std::cout << "Can't figure out color profile via EXIF! Assuming sRGB" << std::endl;
        chosen.handle.reset(cmsCreate_sRGBProfile());
    }
    assert_impl(chosen.handle != nullptr, "../kv_toolkit/kv/image_simple.cpp", __LINE__, function,
                "icc_profile");
    // Bytes are rebuilt from the handle so that settle_profile can write an EXIF-derived or
    // built-in profile into the bitmap too.
    chosen.bytes = icc_profile_bytes(chosen.handle.get());
    return chosen;
}

}  // namespace detail

void image_freeimage::settle_profile(QByteArray bytes, cms_profile handle) {
    // Empty bytes leave the bitmap's profile record as it is.
    if (bitmap && !bytes.isEmpty())
        FreeImage_CreateICCProfile(bitmap.get(), bytes.data(), long(bytes.size()));
    icc_profile = std::move(handle);

    // The D50 conversion runs only when a profile is in hand, and only while icc_skip_d50_check is
    // off.
    if (!icc_skip_d50_check && icc_profile && !has_d50_illuminant()) {
        std::cout << "Profile does NOT have a D50 illuminant. ";
        cms_profile fallback;
        // icc_fallback_profile 0 picks sRGB and 1 picks AdobeRGB. Any other value is reported and
        // left to the sRGB line below, which also covers an AdobeRGB profile that fails to load.
        if (icc_fallback_profile == 0) {
            fallback.reset(cmsCreate_sRGBProfile());
            std::cout << "Converting to sRGB." << std::endl;
        } else if (icc_fallback_profile == 1) {
            fallback.reset(load_adobe_rgb_profile());
            std::cout << "Converting to AdobeRGB." << std::endl;
        } else {
            std::cerr << "Unknown fallback profile selected. Fallback to sRGB!!!" << std::endl;
        }
        if (!fallback) fallback.reset(cmsCreate_sRGBProfile());
        create_transform(icc_profile.get(), fallback.get(), 0);
        // Grey and CMYK profiles give no transform: the pixels stay, and so does their profile.
        if (icc_profile_transform && bitmap) {
            unsigned char* first = first_row();
            // Converted in place: input and output are the same rows, walked width by height, with
            // the bitmap's pitch as both strides.
            cmsDoTransformLineStride(icc_profile_transform.get(), first, first,
                                     cmsUInt32Number(width()), cmsUInt32Number(height()),
                                     cmsUInt32Number(pitch()), cmsUInt32Number(pitch()), 0, 0);
            // Once the pixels have changed, the held profile and the bitmap's embedded record both
            // become the fallback, so they keep describing the pixels.
            icc_profile = std::move(fallback);
            QByteArray converted = icc_profile_bytes(icc_profile.get());
            FreeImage_DestroyICCProfile(bitmap.get());
            FreeImage_CreateICCProfile(bitmap.get(), converted.data(), long(converted.size()));
        } else {
            std::cout << "No transform to the fallback profile; the pixels keep their profile."
                      << std::endl;
        }
    }

    // Last, whatever happened above, the transform is rebuilt from the image's current profile to
    // sRGB, replacing any transform made for the fallback conversion.
    cms_profile srgb(cmsCreate_sRGBProfile());
    create_transform(icc_profile.get(), srgb.get(), 0);
}

}  // namespace kv
