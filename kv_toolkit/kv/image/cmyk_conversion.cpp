#include "kv/image/cmyk_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kv/image/embedded_profile.h"
#include "kv/image/error_lines.h"
#include "kv/image/freeimage_decode.h"
#include "kv/image/handles.h"
#include "kv/image/icc_profile.h"
#include "kv/image/jpeg_markers.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/threaded_process.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

QByteArray record_bytes(const FIICCPROFILE* record) {
    return record && record->data
               ? QByteArray(static_cast<const char*>(record->data), int(record->size))
               : QByteArray();
}

// Bytes a pixel of the CMYK bitmap decoded again beside the first decode, and of the one
// converted from it: 8 where the first decode gives wide samples, else 4.
unsigned cmyk_bytes(FIBITMAP* decoded) {
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(decoded);
    return type == FIT_RGB16 || type == FIT_RGBA16 ? 8 : 4;
}

// The file decoded again: a decoder's failure gets its line, naming who. A decoder's answer with
// pixels is held, before any of them is read, to the CMYK bitmap counted with the first decode
// (decoded): of its size, 64-bit RGBA16 where that counted 8 bytes a pixel, else 32-bit. Another
// fails the file in one line.
struct decode_again {
    const QByteArray& file;
    FREE_IMAGE_FORMAT format;
    const QString& who;
    bool* said;
    FIBITMAP* decoded;
    fi_bitmap operator()(int flags) const {
        return decode_with_freeimage(file, format, flags, false, who, nullptr, said, nullptr,
                                     [this](FIBITMAP* answer) { return as_counted(answer); });
    }
    bool as_counted(FIBITMAP* answer) const {
        const bool wide = cmyk_bytes(decoded) == 8;
        const unsigned bits = wide ? 64 : 32;
        if (FreeImage_GetImageType(answer) == (wide ? FIT_RGBA16 : FIT_BITMAP) &&
            FreeImage_GetBPP(answer) == bits &&
            FreeImage_GetWidth(answer) == FreeImage_GetWidth(decoded) &&
            FreeImage_GetHeight(answer) == FreeImage_GetHeight(decoded))
            return true;
        cant_load_line(who) << ". Its decoder answered the decode of its CMYK samples for its "
                               "profile with "
                            << FreeImage_GetWidth(answer) << "x" << FreeImage_GetHeight(answer)
                            << " pixels of " << FreeImage_GetBPP(answer) << " bits (pixel type "
                            << int(FreeImage_GetImageType(answer)) << "), not the "
                            << FreeImage_GetWidth(decoded) << "x" << FreeImage_GetHeight(decoded)
                            << " of " << bits << " bits counted with its first decode."
                            << std::endl;
        return false;
    }
};

int cmyk_flag(FREE_IMAGE_FORMAT format) {
    return format == FIF_JPEG ? JPEG_CMYK : TIFF_CMYK;
}

// The CMYK profile of a file whose samples are CMYK; empty for any other. A JPEG's is the
// profile decoded carries (jpeg_icc_profile), its samples CMYK where its frame has 4 components
// (libjpeg gives such a frame as CMYK): a decode of its header again would go over every scan
// of a progressive frame once more. A TIFF is told apart by its directory first (its decoder
// drops the profile of the CMYK samples it converts), then by a read of its header alone; its
// profile is read from its bytes (tiff_icc_profile).
QByteArray cmyk_profile_bytes(const decode_again& decoded_with, int flags, FIBITMAP* decoded) {
    const QByteArray& file = decoded_with.file;
    if (decoded_with.format == FIF_JPEG) {
        const QByteArray profile = record_bytes(FreeImage_GetICCProfile(decoded));
        if (!profile_names_cmyk(profile)) return {};
        const jpeg_markers walked =
            walk_jpeg_markers(reinterpret_cast<const unsigned char*>(file.constData()),
                              std::uint64_t(file.size()), false);
        return walked.frame && walked.frame->components == 4 ? profile : QByteArray();
    }
    if (!first_directory_samples(file).separated) return {};
    const fi_bitmap header = decoded_with(flags | TIFF_CMYK | FIF_LOAD_NOPIXELS);
    if (!header || FreeImage_GetColorType(header.get()) != FIC_CMYK) return {};
    const QByteArray profile = tiff_icc_profile(file);
    return profile_names_cmyk(profile) ? profile : QByteArray();
}

// How CMYK samples lie in a bitmap's pixels: 8-bit C, M, Y, K or Y, M, C, K (as FreeImage puts
// RGBA's first and third), 16-bit C, M, Y, K.
enum class cmyk_order { none, cmyk_8, ymck_8, cmyk_16 };

// The order of a TIFF's CMYK samples in the bitmap that FreeImage decoded without TIFF_CMYK where
// it does not convert them but hands them over as they are, under another pixel type: a tiled
// file's (it converts those of strips alone), 8-bit as RGBA with the first and third swapped,
// 16-bit as RGBA16; and 8-bit signed ones, of strips or tiles, as one 32-bit signed grey sample
// (it types signed samples by their bits a pixel), in the file's order. none for another file.
cmyk_order handed_as_they_are(const tiff_samples& layout, FIBITMAP* decoded) {
    if (!layout.separated || layout.samples != 4) return cmyk_order::none;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(decoded);
    if (type == FIT_INT32 && layout.bits == 8 && layout.format == 2) return cmyk_order::cmyk_8;
    if (!layout.tiled) return cmyk_order::none;
    if (type == FIT_BITMAP && FreeImage_GetBPP(decoded) == 32 && layout.bits == 8)
        return cmyk_order::ymck_8;
    if (type == FIT_RGBA16 && layout.bits == 16) return cmyk_order::cmyk_16;
    return cmyk_order::none;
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

// An opaque bitmap of cmyk's size for its conversion: 32-bit BGRA, or 64-bit RGBA16 when wide.
fi_bitmap rgb_for(FIBITMAP* cmyk, bool wide) {
    const int w = int(FreeImage_GetWidth(cmyk)), h = int(FreeImage_GetHeight(cmyk));
    return fi_bitmap(wide ? FreeImage_AllocateT(FIT_RGBA16, w, h, 64) : allocate_bitmap_32(w, h));
}

// The CMYK bitmap through the transform, its rows spread over the image workers.
fi_bitmap transformed(FIBITMAP* cmyk, cmsHTRANSFORM transform, bool wide) {
    fi_bitmap rgb = rgb_for(cmyk, wide);
    if (!rgb) return nullptr;
    FIBITMAP* out = rgb.get();
    const int w = int(FreeImage_GetWidth(cmyk));
    for_row_ranges(int(FreeImage_GetHeight(cmyk)), [&](row_range range) {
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

// Red, green or blue from the amounts of its ink and of black, as FreeImage converts the CMYK
// samples of strips and ImageMagick those without a profile: (1 - ink) (1 - black), truncated.
template <typename T>
T without_ink(unsigned ink, unsigned black) {
    constexpr unsigned most = std::numeric_limits<T>::max();
    return T((most - ink) * (most - black) / most);
}

// The CMYK bitmap converted as a file's without a profile, its rows spread over the workers.
fi_bitmap converted_plainly(FIBITMAP* cmyk, cmyk_order order) {
    const bool wide = order == cmyk_order::cmyk_16;
    fi_bitmap rgb = rgb_for(cmyk, wide);
    if (!rgb) return nullptr;
    FIBITMAP* out = rgb.get();
    const int w = int(FreeImage_GetWidth(cmyk));
    const int c = order == cmyk_order::ymck_8 ? 2 : 0, y_at = 2 - c;
    for_row_ranges(int(FreeImage_GetHeight(cmyk)), [&](row_range range) {
        for (int y = range.first; y < range.end; ++y) {
            if (wide) {
                const auto* in = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(cmyk, y));
                auto* pixel = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(out, y));
                for (int x = 0; x < w; ++x, in += 4)
                    pixel[x] = {without_ink<WORD>(in[0], in[3]), without_ink<WORD>(in[1], in[3]),
                                without_ink<WORD>(in[2], in[3]), 0xFFFF};
            } else {
                const BYTE* in = FreeImage_GetScanLine(cmyk, y);
                BYTE* pixel = FreeImage_GetScanLine(out, y);
                for (int x = 0; x < w; ++x, in += 4, pixel += 4) {
                    pixel[FI_RGBA_RED] = without_ink<BYTE>(in[c], in[3]);
                    pixel[FI_RGBA_GREEN] = without_ink<BYTE>(in[1], in[3]);
                    pixel[FI_RGBA_BLUE] = without_ink<BYTE>(in[y_at], in[3]);
                    pixel[FI_RGBA_ALPHA] = 0xFF;
                }
            }
        }
    });
    return rgb;
}

// The CMYK bitmap through the profile to sRGB, relative colorimetric, as ImageMagick converts
// by default (the perceptual intent to Little CMS's version 4 sRGB would also move the black
// point); it carries sRGB's profile then. None where Little CMS makes no transform of it.
fi_bitmap through_profile(FIBITMAP* cmyk, cmyk_order order, cmsHPROFILE profile) {
    const bool wide = order == cmyk_order::cmyk_16;
    const cmsUInt32Number in_format = wide                          ? TYPE_CMYK_16
                                      : order == cmyk_order::ymck_8 ? TYPE_KYMC_8 | SWAPFIRST_SH(1)
                                                                    : TYPE_CMYK_8;
    cms_profile srgb(cmsCreate_sRGBProfile());
    cms_transform transform(cmsCreateTransform(profile, in_format, srgb.get(),
                                               wide ? TYPE_RGBA_16 : TYPE_BGRA_8,
                                               INTENT_RELATIVE_COLORIMETRIC, 0));
    if (!transform) return nullptr;
    fi_bitmap rgb = transformed(cmyk, transform.get(), wide);
    if (!rgb) return nullptr;
    const QByteArray srgb_bytes = icc_profile_bytes(srgb.get());
    FreeImage_CreateICCProfile(rgb.get(), const_cast<char*>(srgb_bytes.constData()),
                               long(srgb_bytes.size()));
    return rgb;
}

// The profile's handle where it is one of CMYK that Little CMS opens.
cms_profile opened_cmyk(const QByteArray& profile) {
    cms_profile opened(profile.isEmpty() ? nullptr
                                         : cmsOpenProfileFromMem(profile.constData(),
                                                                 cmsUInt32Number(profile.size())));
    if (opened && cmsGetColorSpace(opened.get()) != cmsSigCmykData) opened.reset();
    return opened;
}

}  // namespace

unsigned tiff_cmyk_decode_bytes(const QByteArray& file, FIBITMAP* decoded) {
    // Samples handed over as they are are converted beside them without a second decode: counted
    // as one, a bitmap more than they take.
    const tiff_samples layout = first_directory_samples(file);
    if (handed_as_they_are(layout, decoded) == cmyk_order::none &&
        (!layout.separated || !profile_names_cmyk(tiff_icc_profile(file))))
        return 0;
    return cmyk_bytes(decoded);
}

FIBITMAP* cmyk_converted(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                         FIBITMAP* decoded, const QString& who, bool* said) {
    if (format != FIF_JPEG && format != FIF_TIFF) return nullptr;
    const decode_again again{file, format, who, said, decoded};
    const tiff_samples layout = format == FIF_TIFF ? first_directory_samples(file) : tiff_samples();
    const cmyk_order handed = handed_as_they_are(layout, decoded);
    fi_bitmap rgb;
    if (handed == cmyk_order::none) {
        // FreeImage's own conversion stands unless the file has a profile to convert through.
        const cms_profile profile = opened_cmyk(cmyk_profile_bytes(again, flags, decoded));
        if (!profile) return nullptr;
        fi_bitmap cmyk = decoded_as_cmyk(again, flags);
        if (!cmyk) return nullptr;
        // FreeImage undoes the inversion of Adobe's CMYK JPEGs (which it assumes of every one):
        // TIFF and JPEG samples alike come as ink amounts, 0 for none.
        const bool wide = FreeImage_GetImageType(cmyk.get()) == FIT_RGBA16;
        const cmyk_order order = wide                                 ? cmyk_order::cmyk_16
                                 : format == FIF_TIFF && layout.tiled ? cmyk_order::ymck_8
                                                                      : cmyk_order::cmyk_8;
        rgb = through_profile(cmyk.get(), order, profile.get());
        if (!rgb) return nullptr;
        // Decoded again bottom-up.
        FreeImage_FlipVertical(rgb.get());
    } else {
        // The samples decoded are CMYK: they are converted, through the file's profile where
        // Little CMS takes it, else as FreeImage converts those of strips.
        const cms_profile profile = opened_cmyk(tiff_icc_profile(file));
        if (profile) rgb = through_profile(decoded, handed, profile.get());
        if (!rgb) rgb = converted_plainly(decoded, handed);
        if (!rgb) {
            // The bitmap decoded is not a picture of the file: nothing of it is written.
            cant_load_line(who) << ". Out of memory while converting its CMYK samples to RGB."
                                << std::endl;
            if (said) *said = true;
            return nullptr;
        }
    }
    FreeImage_CloneMetadata(rgb.get(), decoded);
    return rgb.release();
}

}  // namespace kv::detail
