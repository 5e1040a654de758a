#pragma once

#include <FreeImage.h>

#include <cstdint>

namespace kv::decoder {

// What FreeImage 3.18's readers give, by format: the pixel types of their bitmaps, whatever
// the load flags. A decoder's answer of a type that the format's reader never gives is a lie.

// The bytes a pixel of a bitmap of that type and bits a pixel takes, counted from the type
// (a FIT_BITMAP's from its bits); 0 where FreeImage makes no such bitmap (an unknown type, bits
// that are not the type's).
std::uint64_t pixel_bytes(std::uint32_t type, std::uint32_t bpp);

// Whether the format's reader can give a bitmap of that type and bits a pixel.
bool reader_gives(FREE_IMAGE_FORMAT format, std::uint32_t type, std::uint32_t bpp);

// The most bytes a pixel takes of the bitmaps the format's reader gives.
std::uint64_t largest_pixel_bytes(FREE_IMAGE_FORMAT format);

}  // namespace kv::decoder
