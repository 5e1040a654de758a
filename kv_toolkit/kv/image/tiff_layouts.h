#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kv::detail {

// The bitmap FreeImage decoded of a TIFF's first directory (its CMYK samples converted), set
// right where FreeImage's reader gives the file's samples under another reading, or refused
// where it gives no picture of them. A picture of one sample a pixel is opaque: FreeImage reads
// SamplesPerPixel without its default of 1, and takes an 8-bit grey or palette file that leaves
// it out for grey and alpha, with a transparency table made of each sample's neighbour. False,
// after one line naming who, where it took several samples a pixel for one (it types signed
// samples by their bits a pixel: 8-bit signed RGBA as 32-bit grey; 16-bit grey and alpha as
// 32-bit grey where SampleFormat is written) or grey and alpha of more than 8 bits for colour.
bool tiff_bitmap_settled(const QByteArray& file, FIBITMAP* bitmap, const QString& who);

// The most bytes a pixel takes that FreeImage's reader of a TIFF's first directory holds, from
// the samples, bits and sample format its header gives: the bitmap's (floating-point samples of
// fewer than 32 bits and LogLuv's read as 32-bit floats; 4 at least, the RGBA that YCbCr, Lab
// and CMYK are read through) or the samples' own, which a strip is read in, where they take
// more. At most 16, the largest pixel FreeImage makes.
std::uint64_t tiff_pixel_bytes(const QByteArray& file);

// The pixel type and bits a pixel of the bitmap FreeImage's reader gives a TIFF's first
// directory, where its header alone tells them: grey of 1, 4, 8, 16 or 32 unsigned bits or of
// 32- or 64-bit floating-point samples, a palette of 1, 4 or 8 bits, RGB and RGBA of 8 or 16
// unsigned bits or of 32-bit floating-point samples. None for another layout (CMYK, Lab, YCbCr,
// LogLuv, grey and alpha, signed or half-float samples...), whose bitmap its decode tells.
struct tiff_bitmap {
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    unsigned bits = 0;
};
std::optional<tiff_bitmap> tiff_bitmap_type(const QByteArray& file);

}  // namespace kv::detail
