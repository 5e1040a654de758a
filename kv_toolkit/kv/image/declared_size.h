#pragma once

#include <FreeImage.h>
#include <QByteArray>

#include <cstdint>
#include <optional>

#include "kv/image/jpeg_markers.h"

namespace kv::detail {

// The frame header of the JPEG that file is, found by walk_jpeg_markers up to the first scan's
// header; none when that walk ends before a frame.
std::optional<jpeg_frame> jpeg_frame_header(const QByteArray& file);

// The size that the header of a file of one of the formats FreeImage cannot load header-only
// declares (GIF, DDS, MNG, JNG, IFF/LBM, SGI, J2K, JP2, PICT, XBM, WBMP, KOALA), or has by its
// format (PCD, whose base image is always 768x512), or of a JPEG,
// whose header-only load allocates a progressive frame's coefficients, or of a PNG, whose
// header-only load reads the ancillary chunks before the image data: the bitmap that
// FreeImage 3.18 allocates when it loads the file with flags 0, read the way its loader reads
// the header; where it allocates several, the largest width and the largest height.
// std::nullopt for other formats, or when the header cannot be read (the decode then reports)
// or declares an empty image. Reads only within the bytes, whatever they hold; needs nothing
// but QByteArray and FreeImage.h's format enum.
std::optional<declared_dimensions> declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format);

}  // namespace kv::detail
