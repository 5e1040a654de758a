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

// The size the program reads from a file's header before any decode: declared_size's, else
// that of the readers of least_coded_bytes, for BMP, TGA, PSD and TIFF also where their coding
// has no bound or the size is beyond the limit; an OpenEXR's and a WebP's too. exact: the size
// of the bitmap FreeImage decodes; else the largest one its load allocates (IFF, JPEG 2000,
// JNG, MNG, PICT, an animated WebP), which a genuine file's bitmap may be smaller than.
// std::nullopt for the formats whose header the program does not read, and for a header that
// cannot be read or declares an empty image.
struct header_size {
    declared_dimensions size;
    bool exact = true;
};
std::optional<header_size> header_declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format);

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
// The sides of a PSD's header and of a TIFF's first directory, whatever the coding.
std::optional<declared_dimensions> psd_size(const file_bytes& file);
std::optional<declared_dimensions> tiff_size(const file_bytes& file);
// The bitmap FreeImage's reader of an OpenEXR file (its data window) or a WebP (its first
// image's, or the canvas an animation's first frame lies within) allocates.
std::optional<header_size> exr_header_size(const file_bytes& file);
std::optional<header_size> webp_header_size(const file_bytes& file);

}  // namespace declared

}  // namespace kv::detail
