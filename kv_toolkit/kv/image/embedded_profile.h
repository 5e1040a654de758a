#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include "kv/image/jpeg_markers.h"

namespace kv::detail {

// The ICC profile in a file's bytes, for the formats whose FreeImage decoder does not hand it
// over, or not truly: a PNG's iCCP chunk, a JPEG 2000 file's first colour specification box,
// a TIFF's profile tag (tiff_icc_profile) unless its samples are CMYK, which FreeImage converts
// to RGB. Empty when the file holds none (or is of another format); a damaged PNG or JPEG 2000
// profile is reported on standard error, its line starting with who, and gives none.
QByteArray embedded_icc_profile(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                const QString& who);

// The bytes of the ICC profile tag of a TIFF's first directory, the image FreeImage decodes, as
// they stand; empty where there is none, or its bytes do not lie whole within the file. Of a
// TIFF with an Exif directory, FreeImage copies the tag's bytes after its TIFF reader has freed
// them to read that directory.
QByteArray tiff_icc_profile(const QByteArray& file);

// The ICC profile that FreeImage attaches to a JPEG's bitmap, from the file walked: libjpeg's
// jpeg_read_icc_profile joins the ICC_PROFILE APP2 segments that libjpeg has read by then (those
// ahead of the first scan for a frame of one scan, all for a frame of several) in the order of
// their numbers, wherever they stand and however long each is. None where their counts differ,
// a number is 0, past the count, repeated or missing, or they hold no byte.
QByteArray jpeg_icc_profile(const QByteArray& file, const jpeg_markers& walked);

// Whether a profile's header names CMYK as its colour space; whether a JPEG, walked, holds such
// a profile (jpeg_icc_profile), which the CMYK conversion decodes it again for.
bool profile_names_cmyk(const QByteArray& profile);
bool jpeg_holds_cmyk_profile(const QByteArray& file, const jpeg_markers& walked);

}  // namespace kv::detail
