#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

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

}  // namespace kv::detail
