#pragma once

#include <FreeImage.h>
#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kv::detail {

struct declared_dimensions {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size that the header of a file of one of the formats FreeImage cannot load header-only
// declares (GIF, DDS, MNG, JNG, IFF/LBM, SGI, J2K, JP2, PICT, XBM, WBMP, KOALA): the bitmap that
// FreeImage 3.18 allocates when it loads the file with flags 0, read the way its loader reads
// the header; where it allocates several, the largest width and the largest height.
// std::nullopt for other formats, or when the header cannot be read (the decode then reports)
// or declares an empty image. Reads only within the bytes, whatever they hold; needs nothing
// but QByteArray and FreeImage.h's format enum.
std::optional<declared_dimensions> declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format);

}  // namespace kv::detail
