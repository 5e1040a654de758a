#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include "kv/image/jpeg_markers.h"

namespace kv::detail {

// The pixels of a JPEG or TIFF file holding CMYK samples and a CMYK profile that Little CMS
// opens, decoded as CMYK and converted through that profile to sRGB: a new bitmap with its rows
// top-down, 32-bit BGRA (or 64-bit RGBA16 for 16-bit samples), opaque, carrying the sRGB
// profile and decoded's metadata. None for any other file, which keeps decoded (FreeImage's
// own conversion of CMYK, when it has one). decoded is the file as decoded with flags, rows
// top-down, its profile attached. A decode of it again that fails in a line naming who sets
// *said: the file is lost then.
FIBITMAP* cmyk_through_profile(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                               FIBITMAP* decoded, const QString& who = QString(),
                               bool* said = nullptr);

// What cmyk_through_profile will decode again, told before it: whether a JPEG, walked, holds a
// profile that names CMYK in its first ICC_PROFILE segment; the bytes a pixel of a TIFF's CMYK
// decode (and of the bitmap transformed from it) where its first directory holds CMYK samples
// and a CMYK profile, 8 for samples that decoded gives wide, else 4; 0 for another.
bool jpeg_holds_cmyk_profile(const QByteArray& file, const jpeg_markers& walked);
unsigned tiff_cmyk_decode_bytes(const QByteArray& file, FIBITMAP* decoded);

}  // namespace kv::detail
