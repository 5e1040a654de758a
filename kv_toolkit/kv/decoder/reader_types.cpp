#include "kv/decoder/reader_types.h"

#include <algorithm>

namespace kv::decoder {

namespace {

constexpr std::uint32_t bit(FREE_IMAGE_TYPE type) {
    return std::uint32_t(1) << type;
}

constexpr std::uint32_t bitmap_only = bit(FIT_BITMAP);
// PNG's reader, also for an icon, an MNG or a JNG within: 16-bit grey, RGB and RGBA beside
// FIT_BITMAP.
constexpr std::uint32_t png_types =
    bit(FIT_BITMAP) | bit(FIT_UINT16) | bit(FIT_RGB16) | bit(FIT_RGBA16);
constexpr std::uint32_t every_type = bit(FIT_BITMAP) | bit(FIT_UINT16) | bit(FIT_INT16) |
                                     bit(FIT_UINT32) | bit(FIT_INT32) | bit(FIT_FLOAT) |
                                     bit(FIT_DOUBLE) | bit(FIT_COMPLEX) | bit(FIT_RGB16) |
                                     bit(FIT_RGBA16) | bit(FIT_RGBF) | bit(FIT_RGBAF);

// The types each reader gives, from its source and from files of each kind (8 and 16 bits a
// sample, grey, RGB, RGBA, CMYK, Lab, float) loaded with it. TIFF gives every type its sample
// formats map to, JPEG XR most; a format not named here is taken to give any.
std::uint32_t types_of(FREE_IMAGE_FORMAT format) {
    switch (format) {
        case FIF_BMP:
        case FIF_JPEG:
        case FIF_GIF:
        case FIF_PCX:
        case FIF_RAS:
        case FIF_XPM:
        case FIF_XBM:
        case FIF_IFF:
        case FIF_WEBP:
        case FIF_DDS:
        case FIF_TARGA:
        case FIF_WBMP:
        case FIF_SGI:
        case FIF_KOALA:
        case FIF_PICT:
        case FIF_CUT:
        case FIF_PCD:
        case FIF_FAXG3:
            return bitmap_only;
        case FIF_PNG:
        case FIF_ICO:
        case FIF_MNG:
        case FIF_JNG:
        case FIF_J2K:
        case FIF_JP2:
            return png_types;
        case FIF_PBM:
        case FIF_PBMRAW:
        case FIF_PGM:
        case FIF_PGMRAW:
        case FIF_PPM:
        case FIF_PPMRAW:
            return bit(FIT_BITMAP) | bit(FIT_UINT16) | bit(FIT_RGB16);
        case FIF_PFM:
            return bit(FIT_FLOAT) | bit(FIT_RGBF);
        case FIF_HDR:
            return bit(FIT_RGBF);
        case FIF_EXR:
            return bit(FIT_FLOAT) | bit(FIT_RGBF) | bit(FIT_RGBAF);
        case FIF_PSD:
            // 8, 16 and 32 bits a channel, grey to RGBA; CMYK and Lab come as RGB(A).
            return png_types | bit(FIT_FLOAT) | bit(FIT_RGBF) | bit(FIT_RGBAF);
        case FIF_RAW:
            return bit(FIT_BITMAP) | bit(FIT_UINT16) | bit(FIT_RGB16);
        default:
            return every_type;
    }
}

// The bits a pixel of a type other than FIT_BITMAP has; 0 for an unknown type.
std::uint32_t type_bits(std::uint32_t type) {
    switch (type) {
        case FIT_UINT16:
        case FIT_INT16:
            return 16;
        case FIT_UINT32:
        case FIT_INT32:
        case FIT_FLOAT:
            return 32;
        case FIT_RGB16:
            return 48;
        case FIT_DOUBLE:
        case FIT_RGBA16:
            return 64;
        case FIT_RGBF:
            return 96;
        case FIT_COMPLEX:
        case FIT_RGBAF:
            return 128;
        default:
            return 0;
    }
}

}  // namespace

std::uint64_t pixel_bytes(std::uint32_t type, std::uint32_t bpp) {
    if (type == FIT_BITMAP)
        // The bits FreeImage_AllocateT makes a FIT_BITMAP of.
        return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32
                   ? (bpp + 7) / 8
                   : 0;
    const std::uint32_t bits = type_bits(type);
    return bits && bpp == bits ? bits / 8 : 0;
}

bool reader_gives(FREE_IMAGE_FORMAT format, std::uint32_t type, std::uint32_t bpp) {
    return type < 32 && (types_of(format) & (std::uint32_t(1) << type)) && pixel_bytes(type, bpp);
}

std::uint64_t largest_pixel_bytes(FREE_IMAGE_FORMAT format) {
    const std::uint32_t types = types_of(format);
    std::uint64_t largest = 0;
    for (std::uint32_t type = FIT_BITMAP; type <= FIT_RGBAF; ++type)
        if (types & (std::uint32_t(1) << type))
            largest =
                std::max<std::uint64_t>(largest, (type == FIT_BITMAP ? 32 : type_bits(type)) / 8);
    return largest;
}

}  // namespace kv::decoder
