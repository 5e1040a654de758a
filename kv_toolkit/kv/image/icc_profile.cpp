/*
 * Implements the loader's ICC support: the fallback settings, the compiled-in Adobe RGB profile
 * read from the Qt resources, s15Fixed16 conversions, profile serialisation, profile text as
 * QString, and the profile members of image_freeimage. Each setter keeps three things in step: the
 * bitmap's FreeImage ICC record, the Little CMS handle icc_profile, and a forward and reverse
 * transform to sRGB. The setters rebuild the transforms through create_transform, whose pixel
 * format follows the bitmap's depth, so the bitmap should hold its final pixels before a profile
 * is set.
 */
#include "kv/image/icc_profile.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "kv/image/monitor_profile_helper.h"
#include "kv/image/store_freeimage.h"

namespace kv {

bool icc_skip_d50_check = false;
int icc_fallback_profile = 0;

cmsHPROFILE load_adobe_rgb_profile() {
    QFile file(":/data/icc/AdobeRGB1998.icc");
    if (!file.open(QIODevice::ReadOnly)) {
        std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    return cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
}

// Reverses the byte order unconditionally, e.g. 0x11223344 becomes 0x44332211; callers use it to
// read big-endian ICC words.
std::uint32_t icc_swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The magnitude is taken in 64 bits so INT32_MIN negates without overflow. It splits into the
// integer part (high 16 bits) and a fraction over 65536: 98304 (0x18000) gives 1 + 32768/65536 =
// 1.5, and -98304 gives -1.5.
double s15fixed16_to_double(std::int32_t value) {
    const std::int64_t magnitude = value < 0 ? -std::int64_t(value) : std::int64_t(value);
    const double result = double(magnitude >> 16) + double(magnitude & 0xffff) / 65536.0;
    return value < 0 ? -result : result;
}

// Rounds half up to the nearest 1/65536: 0.25 gives 16384, and 1.5 gives floor(98304.5) = 98304.
std::int32_t double_to_s15fixed16(double value) {
    return std::int32_t(std::floor(value * 65536.0 + 0.5));
}

// Little CMS is asked twice, first with no buffer for the size and then to write. An empty array
// means no profile, a zero size or a failed write.
QByteArray icc_profile_bytes(cmsHPROFILE profile) {
    if (!profile) return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
    QByteArray bytes(int(size), '\0');
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    return bytes;
}

QString monitor_profile_helper::profile_info(cmsHPROFILE profile, cmsInfoType info) {
    if (!profile) return {};
    // The first call has no buffer and returns the byte count the text needs.
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile, info, "en", "US", nullptr, 0);
    if (bytes == 0) return {};
    // wchar_t is 32-bit here: the count is in bytes, terminator included.
    const std::size_t cells = bytes / sizeof(wchar_t);
    std::vector<wchar_t> text(cells + 1, L'\0');
    if (cmsGetProfileInfo(profile, info, "en", "US", text.data(), bytes) == 0) return {};
    // Little CMS hands over a version-2 text's bytes (ASCII, Latin-1 beyond it) one a wide
    // character, widened from a signed char (those from 0x80 up below 0), and a version-4 text's
    // UTF-16 code units one a wide character, but a surrogate pair as one code point, so the text
    // ends where its units do and the cells after it are not its own.
    std::u32string points;
    // units counts UTF-16 code units, with a cell above 0xFFFF counting as two. The loop stops at
    // a zero cell or once the next unit would take the terminator's cell.
    for (std::size_t i = 0, units = 0; units + 1 < cells && text[i] != 0; ++i) {
        const wchar_t wide = text[i];
        units += wide > 0xFFFF ? 2 : 1;
        const bool surrogate = wide >= 0xD800 && wide <= 0xDFFF;
        // A signed Latin-1 byte such as -23 keeps its low byte, 0xE9. A lone surrogate, any other
        // negative value or a value beyond U+10FFFF becomes U+FFFD.
        points.push_back(wide < 0 && wide >= -0x80                    ? char32_t(wide & 0xFF)
                         : wide > 0 && wide <= 0x10FFFF && !surrogate ? char32_t(wide)
                                                                      : U'\uFFFD');
    }
    return QString::fromUcs4(points.data(), int(points.size()));
}

QString monitor_profile_helper::profile_description(cmsHPROFILE profile) {
    return profile_info(profile, cmsInfoDescription);
}

QString monitor_profile_helper::profile_manufacturer(cmsHPROFILE profile) {
    return profile_info(profile, cmsInfoManufacturer);
}

QString monitor_profile_helper::profile_model(cmsHPROFILE profile) {
    return profile_info(profile, cmsInfoModel);
}

// Profile members of the FreeImage store.

void image_freeimage::set_icc_profile(FIICCPROFILE* profile) {
    // A record without data or size clears both the bitmap's record and the handle.
    if (profile && profile->data && profile->size) {
        // Copied first, so a record of the own bitmap survives being replaced.
        const QByteArray bytes(static_cast<const char*>(profile->data), int(profile->size));
        if (bitmap)
            FreeImage_CreateICCProfile(bitmap.get(), const_cast<char*>(bytes.constData()),
                                       long(bytes.size()));
        icc_profile.reset(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
        cms_profile srgb(cmsCreate_sRGBProfile());
        // The handle parsed from the copied bytes is the source of the sRGB transforms.
        create_transform(icc_profile.get(), srgb.get(), 0);
    } else {
        if (bitmap) FreeImage_DestroyICCProfile(bitmap.get());
        icc_profile.reset();
    }
}

void image_freeimage::set_icc_profile(cmsHPROFILE profile) {
    // The profile is serialised and reopened, so icc_profile is a new handle and the caller keeps
    // its own.
    icc_profile.reset();
    if (!profile) {
        if (bitmap) FreeImage_DestroyICCProfile(bitmap.get());
        return;
    }
    QByteArray bytes = icc_profile_bytes(profile);
    icc_profile.reset(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
    if (bitmap) FreeImage_CreateICCProfile(bitmap.get(), bytes.data(), long(bytes.size()));
    cms_profile srgb(cmsCreate_sRGBProfile());
    create_transform(icc_profile.get(), srgb.get(), 0);
}

void image_freeimage::copy_icc_profile(const image_freeimage& other) {
    // Goes through the record overload, which copies the other bitmap's bytes.
    set_icc_profile(other.get_icc_profile());
}

void image_freeimage::create_transform(cmsHPROFILE from, cmsHPROFILE to, int flags) {
    // The old transforms are freed first, so a failure below leaves none rather than ones built
    // for another profile or depth.
    free_transforms();
    if (!from) {
        std::cerr << "create_transform"
                  << " from_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    if (!to) {
        std::cerr << "create_transform"
                  << " to_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    const unsigned bits = bitmap ? FreeImage_GetBPP(bitmap.get()) : 0;
    // Up to 32 bits, and with no bitmap (0), pixels are 8-bit BGRA; deeper ones such as 64-bit are
    // treated as 16-bit RGBA.
    const cmsUInt32Number format = bits <= 32 ? TYPE_BGRA_8 : TYPE_RGBA_16;
    icc_profile_transform.reset(
        cmsCreateTransform(from, format, to, format, 0, cmsUInt32Number(flags)));
    icc_profile_transform_reverse.reset(
        cmsCreateTransform(to, format, from, format, 0, cmsUInt32Number(flags)));
    if (!icc_profile_transform)
        std::cerr << "create_transform"
                  << " failed to create icc_profile_transform!" << std::endl;
    if (!icc_profile_transform_reverse)
        std::cerr << "create_transform"
                  << " failed to create icc_profile_transform_reverse!" << std::endl;
}

void image_freeimage::create_transform_to(cmsHPROFILE target) {
    create_transform(icc_profile.get(), target, 0);
}

void image_freeimage::create_null_transform() {
    // Built from the profile to itself with the null flag, so pixels pass through unchanged.
    create_transform(icc_profile.get(), icc_profile.get(), cmsFLAGS_NULLTRANSFORM);
}

void image_freeimage::free_transforms() {
    icc_profile_transform.reset();
    icc_profile_transform_reverse.reset();
}

bool image_freeimage::has_d50_illuminant() const {
    const FIICCPROFILE* record = get_icc_profile();
    // Both the open handle and the bitmap's own record are needed; the header is read from the
    // record's bytes.
    if (!icc_profile || !record || record->size == 0 || !record->data) return false;
    // The header's illuminant: three big-endian s15Fixed16 numbers at bytes 68 to 79.
    if (record->size < 80) return false;
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    const std::int32_t expected[3] = {double_to_s15fixed16(d50->X), double_to_s15fixed16(d50->Y),
                                      double_to_s15fixed16(d50->Z)};
    const auto* header = static_cast<const unsigned char*>(record->data);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t raw;
        // memcpy reads each word without assuming alignment. The comparison is exact against D50
        // rounded to fixed point, so a header value one unit away counts as not D50.
        std::memcpy(&raw, header + 68 + 4 * i, 4);
        if (std::int32_t(icc_swap32(raw)) != expected[i]) return false;
    }
    return true;
}

}  // namespace kv
