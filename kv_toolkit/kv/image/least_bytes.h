#pragma once

#include <FreeImage.h>
#include <QByteArray>

#include <cstdint>
#include <optional>

#include "kv/image/declared_size.h"

namespace kv::detail {

// What a file's header declares and the fewest bytes that can hold it.
struct coded_size {
    declared_dimensions size;
    std::uint64_t least_bytes = 0;
};

// The image size that the header of a file of a format with a bounded coding declares, and the
// fewest bytes that hold that many pixels at the coding's densest: a raw layout's pixel bytes, a
// run-length, PackBits, LZW, deflate or block coding's most pixels a byte gives. Loose where in
// doubt (the whole file is counted, headers and all): a genuine file always has as many.
// std::nullopt for the formats and codings without such a bound (JPEG, a run-length BMP, whose
// end-of-bitmap mark leaves the rest unset, a TIFF in fax or JPEG coding, ...), for a header that
// cannot be read, and for a size beyond max_image_pixels (refused as too large). Reads only within
// the bytes.
std::optional<coded_size> least_coded_bytes(const QByteArray& file, FREE_IMAGE_FORMAT format);

namespace declared {

class file_bytes;

// Within max_image_pixels and not empty: the products of the sides with a few bytes per pixel
// cannot overflow.
bool within_limit(std::uint64_t width, std::uint64_t height);

// The readers of least_coded_bytes for chunked formats: PNG, MNG, PSD, GIF, IFF/LBM, SGI.
std::optional<coded_size> png_least(const file_bytes& file);
std::optional<coded_size> mng_least(const file_bytes& file);
std::optional<coded_size> psd_least(const file_bytes& file);
std::optional<coded_size> gif_least(const QByteArray& file);
std::optional<coded_size> iff_least(const file_bytes& file);
std::optional<coded_size> sgi_least(const file_bytes& file);
// TIFF's first image, for the compressions with a bound.
std::optional<coded_size> tiff_least(const file_bytes& file);

}  // namespace declared

}  // namespace kv::detail
