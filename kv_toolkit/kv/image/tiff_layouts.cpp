/*
 * Compares what a TIFF's first directory says of its samples with what FreeImage made of the file,
 * and predicts from that directory alone the bitmap type and pixel size FreeImage's reader gives.
 * Each function reads the directory anew through first_directory_samples, so no state is shared
 * and call order does not matter. Tags left out keep tiff_samples' defaults: a file with no
 * readable directory counts as one unsigned 1-bit sample with no photometric.
 */
#include "kv/image/tiff_layouts.h"

#include <algorithm>
#include <string>

#include "kv/image/error_lines.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail {

namespace {

// The types of one sample a pixel that FreeImage gives beside FIT_BITMAP.
bool one_sample_type(FREE_IMAGE_TYPE type) {
    switch (type) {
        case FIT_UINT16:
        case FIT_INT16:
        case FIT_UINT32:
        case FIT_INT32:
        case FIT_FLOAT:
        case FIT_DOUBLE:
            return true;
        default:
            return false;
    }
}

// Any format other than 2 or 3, an unknown code included, is reported as unsigned.
std::string sample_kind(std::uint64_t format) {
    return format == 2 ? "signed" : format == 3 ? "floating-point" : "unsigned";
}

}  // namespace

bool tiff_bitmap_settled(const QByteArray& file, FIBITMAP* bitmap, const QString& who) {
    const tiff_samples layout = first_directory_samples(file);
    // A one-sample picture loses any transparency table FreeImage built and is marked opaque.
    if (layout.samples == 1) {
        FreeImage_SetTransparencyTable(bitmap, nullptr, 0);
        FreeImage_SetTransparent(bitmap, FALSE);
    }
    // A sample count of 0 or 1 needs no further check.
    if (layout.samples < 2) return true;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    const bool grey = layout.photometric == 0 || layout.photometric == 1;
    // Refused only for a grey file of several samples that FreeImage made a standard bitmap of
    // other than 8 bits a pixel, or one it typed with a one-sample type, such as four 8-bit signed
    // RGBA samples given a 32-bit grey type.
    if (type == FIT_BITMAP ? !grey || FreeImage_GetBPP(bitmap) == 8 : !one_sample_type(type))
        return true;
    cant_load_line(who) << ". Its " << layout.samples << " " << sample_kind(layout.format)
                        << " samples a pixel of " << layout.bits
                        << " bits are not a layout that the system's FreeImage decodes."
                        << std::endl;
    return false;
}

std::uint64_t tiff_pixel_bytes(const QByteArray& file) {
    constexpr std::uint64_t least = 4, largest = 16;
    const tiff_samples layout = first_directory_samples(file);
    // Zero samples, more than 16 samples or more than 128 bits give the 16-byte maximum; past this
    // guard the product below stays at most 16 × 16.
    if (!layout.samples || layout.samples > largest || layout.bits > 8 * largest) return largest;
    std::uint64_t sample = (layout.bits + 7) / 8;
    // LogL and LogLuv (32844, 32845) are decoded to 32-bit floats.
    if (layout.format == 3 || layout.photometric == 32844 || layout.photometric == 32845)
        sample = std::max<std::uint64_t>(sample, 4);
    // E.g. 3 samples of 16 bits give 6 bytes; one 1-bit sample gives 1, raised to 4; one 16-bit
    // floating-point sample gives 4.
    return std::clamp(layout.samples * sample, least, largest);
}

std::optional<tiff_bitmap> tiff_bitmap_type(const QByteArray& file) {
    const tiff_samples layout = first_directory_samples(file);
    const bool grey = layout.photometric == 0 || layout.photometric == 1;
    const bool whole = layout.format == 1, floating = layout.format == 3;
    const std::uint64_t bits = layout.bits;
    // Photometric 3 is a palette; a photometric left out (none) matches no branch and gives none.
    if (layout.samples == 1 && (grey || layout.photometric == 3)) {
        if (whole && (bits == 1 || bits == 4 || bits == 8))
            return tiff_bitmap{FIT_BITMAP, unsigned(bits)};
        if (!grey) return std::nullopt;
        if (whole && bits == 16) return tiff_bitmap{FIT_UINT16, 16};
        if (whole && bits == 32) return tiff_bitmap{FIT_UINT32, 32};
        if (floating && bits == 32) return tiff_bitmap{FIT_FLOAT, 32};
        if (floating && bits == 64) return tiff_bitmap{FIT_DOUBLE, 64};
    }
    if (layout.photometric == 2 && (layout.samples == 3 || layout.samples == 4)) {
        // A fourth sample is alpha to FreeImage, with ExtraSamples or without.
        const unsigned samples = unsigned(layout.samples);
        const bool alpha = samples == 4;
        // E.g. 8-bit RGBA gives FIT_BITMAP of 32 bits; 16-bit RGB gives FIT_RGB16 of 48.
        if (whole && bits == 8) return tiff_bitmap{FIT_BITMAP, 8 * samples};
        if (whole && bits == 16) return tiff_bitmap{alpha ? FIT_RGBA16 : FIT_RGB16, 16 * samples};
        if (floating && bits == 32) return tiff_bitmap{alpha ? FIT_RGBAF : FIT_RGBF, 32 * samples};
    }
    return std::nullopt;
}

}  // namespace kv::detail
