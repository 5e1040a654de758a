#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

namespace kv::detail {

// The pixels of a JPEG or TIFF file holding CMYK samples converted to sRGB, where FreeImage's own
// decode does not stand: a new bitmap with its rows top-down, 32-bit BGRA (or 64-bit RGBA16 for
// 16-bit samples), opaque, carrying decoded's metadata. Samples with a CMYK profile that Little
// CMS opens are decoded as CMYK and go through it (the bitmap carries the sRGB profile then). A
// TIFF's samples that FreeImage hands over as they are, under another pixel type (tiled, or
// signed), are converted as FreeImage converts those of strips where the file has no such
// profile. None for any other file, which keeps decoded (FreeImage's own conversion of CMYK, when
// it has one). decoded is the file as decoded with flags, rows top-down, its profile attached. A
// decode of it again that fails, or samples handed over as they are that find no memory to be
// converted, fail in a line naming who and set *said: the file is lost then.
FIBITMAP* cmyk_converted(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                         FIBITMAP* decoded, const QString& who = QString(), bool* said = nullptr);

// What cmyk_converted will decode again, told before it (of a JPEG: jpeg_holds_cmyk_profile):
// the bytes a pixel of a TIFF's CMYK decode (and of the bitmap transformed from it) where its
// first directory holds CMYK samples and a CMYK profile, or samples that decoded hands over as
// they are, 8 for samples that decoded gives wide, else 4; 0 for another.
unsigned tiff_cmyk_decode_bytes(const QByteArray& file, FIBITMAP* decoded);

}  // namespace kv::detail
