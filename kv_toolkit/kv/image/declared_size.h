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

// A JPEG's frame header, as libjpeg reads it before the first scan.
struct jpeg_frame {
    // SOF0 to SOF15 but DHT, JPG and DAC: the process (baseline, extended, progressive,
    // lossless, hierarchical) and the coding (Huffman to SOF7, arithmetic from SOF9).
    std::uint32_t marker = 0;
    std::uint32_t precision = 0;  // bits a sample
    declared_dimensions size;     // as declared: a side may be 0
    std::uint32_t components = 0;
};

// The frame header of the JPEG that file is, found by libjpeg's walk of the markers under
// FreeImage (what is no marker, fill bytes, stuffed zeros and reserved markers passed, a bogus
// length where libjpeg reads on); none when that walk ends, or meets an error, before a frame.
// Reads only within the bytes.
std::optional<jpeg_frame> jpeg_frame_header(const QByteArray& file);

// The size that the header of a file of one of the formats FreeImage cannot load header-only
// declares (GIF, DDS, MNG, JNG, IFF/LBM, SGI, J2K, JP2, PICT, XBM, WBMP, KOALA), or of a JPEG,
// whose header-only load allocates a progressive frame's coefficients, or of a PNG, whose
// header-only load reads the ancillary chunks before the image data: the bitmap that
// FreeImage 3.18 allocates when it loads the file with flags 0, read the way its loader reads
// the header; where it allocates several, the largest width and the largest height.
// std::nullopt for other formats, or when the header cannot be read (the decode then reports)
// or declares an empty image. Reads only within the bytes, whatever they hold; needs nothing
// but QByteArray and FreeImage.h's format enum.
std::optional<declared_dimensions> declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format);

}  // namespace kv::detail
