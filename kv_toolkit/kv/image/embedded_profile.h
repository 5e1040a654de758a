#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

namespace kv::detail {

// The ICC profile in a file's bytes, for the formats whose FreeImage decoder does not hand it
// over: a PNG's iCCP chunk, a JPEG 2000 file's first colour specification box. Empty when the
// file holds none (or is of another format); a damaged one is reported on standard error, its
// line starting with who, and gives none.
QByteArray embedded_icc_profile(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                const QString& who);

}  // namespace kv::detail
