#include "kv/image/cmyk_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kv/image/embedded_profile.h"
#include "kv/image/freeimage_decode.h"
#include "kv/image/handles.h"
#include "kv/image/icc_profile.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/threaded_process.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

// Whether the profile's header names CMYK as its colour space (bytes 16 to 19).
bool names_cmyk(const QByteArray& profile) {
    return profile.size() >= 20 && std::memcmp(profile.constData() + 16, "CMYK", 4) == 0;
}

QByteArray record_bytes(const FIICCPROFILE* record) {
    return record && record->data
               ? QByteArray(static_cast<const char*>(record->data), int(record->size))
               : QByteArray();
}

// The file decoded again: a decoder's failure gets its line, naming who.
struct decode_again {
    const QByteArray& file;
    FREE_IMAGE_FORMAT format;
    const QString& who;
    bool* said;
    fi_bitmap operator()(int flags) const {
        return decode_with_freeimage(file, format, flags, false, who, nullptr, said);
    }
};

int cmyk_flag(FREE_IMAGE_FORMAT format) {
    return format == FIF_JPEG ? JPEG_CMYK : TIFF_CMYK;
}

// The CMYK profile of a file whose samples are CMYK, as a read of its header alone finds
// them; empty for any other. The common files are told apart first: a JPEG by the profile
// decoded carries, a TIFF by its directory (its decoder drops the profile of the CMYK samples
// it converts). A TIFF's profile is read from its bytes (tiff_icc_profile).
QByteArray cmyk_profile_bytes(const decode_again& decoded_with, int flags, FIBITMAP* decoded) {
    const QByteArray& file = decoded_with.file;
    const FREE_IMAGE_FORMAT format = decoded_with.format;
    if (format == FIF_JPEG ? !names_cmyk(record_bytes(FreeImage_GetICCProfile(decoded)))
                           : !first_directory_samples(file).separated)
        return {};
    const fi_bitmap header = decoded_with(flags | cmyk_flag(format) | FIF_LOAD_NOPIXELS);
    if (!header || FreeImage_GetColorType(header.get()) != FIC_CMYK) return {};
    const QByteArray profile = format == FIF_TIFF
                                   ? tiff_icc_profile(file)
                                   : record_bytes(FreeImage_GetICCProfile(header.get()));
    return names_cmyk(profile) ? profile : QByteArray();
}

// The file decoded again with its format's flag that keeps CMYK samples, in one of the two
// layouts converted; none for another.
fi_bitmap decoded_as_cmyk(const decode_again& decoded_with, int flags) {
    fi_bitmap cmyk = decoded_with(flags | cmyk_flag(decoded_with.format));
    if (!cmyk || FreeImage_GetColorType(cmyk.get()) != FIC_CMYK) return nullptr;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(cmyk.get());
    const bool eight_bits = type == FIT_BITMAP && FreeImage_GetBPP(cmyk.get()) == 32;
    if (!eight_bits && type != FIT_RGBA16) return nullptr;
    return cmyk;
}

// The CMYK bitmap through the transform, its rows spread over the image workers: opaque
// 32-bit BGRA, or 64-bit RGBA16 when wide.
fi_bitmap transformed(FIBITMAP* cmyk, cmsHTRANSFORM transform, bool wide) {
    const int w = int(FreeImage_GetWidth(cmyk)), h = int(FreeImage_GetHeight(cmyk));
    fi_bitmap rgb(wide ? FreeImage_AllocateT(FIT_RGBA16, w, h, 64) : allocate_bitmap_32(w, h));
    if (!rgb) return nullptr;
    FIBITMAP* out = rgb.get();
    for_row_ranges(h, [&](row_range range) {
        for (int y = range.first; y < range.end; ++y) {
            BYTE* row = FreeImage_GetScanLine(out, y);
            cmsDoTransform(transform, FreeImage_GetScanLine(cmyk, y), row, cmsUInt32Number(w));
            // Little CMS leaves the alpha channel of the output as it finds it.
            if (wide) {
                auto* pixel = reinterpret_cast<FIRGBA16*>(row);
                for (int x = 0; x < w; ++x) pixel[x].alpha = 0xFFFF;
            } else {
                for (int x = 0; x < w; ++x) row[4 * x + FI_RGBA_ALPHA] = 0xFF;
            }
        }
    });
    return rgb;
}

}  // namespace

bool jpeg_holds_cmyk_profile(const QByteArray& file, const jpeg_markers& walked) {
    // APP2: "ICC_PROFILE", a NUL, the segment's number (from 1) and their count, the profile.
    static const char tag[] = "ICC_PROFILE";
    const std::uint64_t header = sizeof tag + 2;
    for (const jpeg_segment& segment : walked.segments) {
        const std::uint64_t data = segment.at + 4;
        if (segment.marker != 0xE2 || segment.length < header + 20 ||
            data + header + 20 > std::uint64_t(file.size()))
            continue;
        const char* bytes = file.constData() + data;
        if (std::memcmp(bytes, tag, sizeof tag) == 0 && bytes[sizeof tag] == 1)
            return names_cmyk(QByteArray::fromRawData(bytes + header, 20));
    }
    return false;
}

unsigned tiff_cmyk_decode_bytes(const QByteArray& file, FIBITMAP* decoded) {
    if (!first_directory_samples(file).separated || !names_cmyk(tiff_icc_profile(file))) return 0;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(decoded);
    return type == FIT_RGB16 || type == FIT_RGBA16 ? 8 : 4;
}

FIBITMAP* cmyk_through_profile(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                               FIBITMAP* decoded, const QString& who, bool* said) {
    if (format != FIF_JPEG && format != FIF_TIFF) return nullptr;
    const decode_again again{file, format, who, said};
    const QByteArray profile = cmyk_profile_bytes(again, flags, decoded);
    if (profile.isEmpty()) return nullptr;
    cms_profile cmyk_profile(
        cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    if (!cmyk_profile || cmsGetColorSpace(cmyk_profile.get()) != cmsSigCmykData) return nullptr;

    fi_bitmap cmyk = decoded_as_cmyk(again, flags);
    if (!cmyk) return nullptr;
    const bool wide = FreeImage_GetImageType(cmyk.get()) == FIT_RGBA16;
    // FreeImage undoes the inversion of Adobe's CMYK JPEGs (which it assumes of every one):
    // TIFF and JPEG samples alike come as ink amounts, 0 for none.
    // Of tiled TIFFs FreeImage swaps the first and third of 8-bit samples, as for RGB: YMCK.
    const bool swapped = !wide && format == FIF_TIFF && first_directory_samples(file).tiled;
    const cmsUInt32Number in_format = wide      ? TYPE_CMYK_16
                                      : swapped ? TYPE_KYMC_8 | SWAPFIRST_SH(1)
                                                : TYPE_CMYK_8;
    const cmsUInt32Number out_format = wide ? TYPE_RGBA_16 : TYPE_BGRA_8;
    // Relative colorimetric, as ImageMagick converts by default: the perceptual intent to Little
    // CMS's version 4 sRGB would also move the black point.
    cms_profile srgb(cmsCreate_sRGBProfile());
    cms_transform transform(cmsCreateTransform(cmyk_profile.get(), in_format, srgb.get(),
                                               out_format, INTENT_RELATIVE_COLORIMETRIC, 0));
    if (!transform) return nullptr;

    fi_bitmap rgb = transformed(cmyk.get(), transform.get(), wide);
    if (!rgb) return nullptr;
    cmyk.reset();
    FIBITMAP* out = rgb.get();
    FreeImage_CloneMetadata(out, decoded);
    const QByteArray srgb_bytes = icc_profile_bytes(srgb.get());
    FreeImage_CreateICCProfile(out, const_cast<char*>(srgb_bytes.constData()),
                               long(srgb_bytes.size()));
    FreeImage_FlipVertical(out);
    return rgb.release();
}

}  // namespace kv::detail
