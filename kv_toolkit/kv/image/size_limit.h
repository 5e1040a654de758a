#pragma once

#include <FreeImage.h>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

#include "kv/image/jpeg_markers.h"

namespace kv {

// The most pixels an image may have to be decoded or made: more than any camera's sensor.
constexpr std::uint64_t max_image_pixels = std::uint64_t(1) << 29;

// Why a width x height image is too large to decode or make, or empty when it is not: more than
// max_image_pixels, or a 32-bit bitmap of more than half of the machine's physical memory.
std::string image_size_refusal(std::uint64_t width, std::uint64_t height);

// Half of the machine's physical memory: the most a 32-bit bitmap may take.
std::uint64_t max_bitmap_bytes();

namespace detail {

// False, after one line naming who and the size, when image_size_refusal refuses it.
bool size_allowed(std::uint64_t width, std::uint64_t height, const QString& who);

// The bitmaps a load makes of an image, in bytes a pixel: the one its decode makes and what the
// load makes of it; and the file's bytes, which the load reads whole and decodes from. A load
// holds the decoded bitmap beside the one it keeps; the program keeps the memory of freed
// bitmaps for the next ones (keep_freed_image_memory), so a bitmap made after another was freed
// is counted beside it too unless it fits in its room (a bitmap made of the decoded one does not
// fit in the room of the file's bytes).
struct load_pixels {
    // Bits a pixel of the bitmap decoded; its rows in whole bytes.
    unsigned bits = 32;
    // Bytes a pixel of the bitmaps made of it on the way to the one kept (4, or 8 for wide
    // samples; a 32-bit one through an 8-bit one, 5); 0 where the decoded one is kept as it is.
    unsigned widened = 0;
    // Bytes a pixel of a CMYK file's second decode, kept as CMYK to go through its profile, and
    // of the bitmap transformed from it; 0 for a file without both.
    unsigned cmyk = 0;
    // What the decode takes beside its bitmap, in bytes: a JPEG's coefficients.
    std::uint64_t decode_bytes = 0;
    // The file's bytes, held beside the decode.
    std::uint64_t file_bytes = 0;
};

// What a width x height load of those pixels holds at its height, in bytes: the bitmaps above,
// the copy turned upright where turned (a 24-bit bitmap is turned as it is widened, without
// one), and a 64-bit bitmap's 32-bit copy for the scaler. Within max_image_pixels.
std::uint64_t load_bytes(std::uint64_t width, std::uint64_t height, const load_pixels& pixels,
                         bool turned);

// The coefficients of the whole image that libjpeg keeps to decode a frame of several scans (64
// of 2 bytes a block, each component at its sampling in whole MCUs); 0 for a frame of one scan,
// decoded row by row.
std::uint64_t jpeg_coefficient_bytes(const jpeg_frame& frame);

// The pixels of a load of a JPEG of that frame (cmyk_profile: it holds a CMYK profile, through
// which the load converts it) or of a PNG whose bitmap FreeImage makes at bits a pixel (see
// png_bitmap_bits).
load_pixels jpeg_load_pixels(const jpeg_frame& frame, bool cmyk_profile);
load_pixels png_load_pixels(unsigned bits);
// The pixels of a load of a bitmap FreeImage decodes of that type and bits a pixel, as the load
// normalises it; known from a header before the bitmap is decoded.
load_pixels type_load_pixels(FREE_IMAGE_TYPE type, unsigned bits);

// size_allowed for a load of those pixels, unturned, held to memory_bound: false after one line
// naming who, the size and what the load holds.
bool load_size_allowed(std::uint64_t width, std::uint64_t height, const load_pixels& pixels,
                       const QString& who, std::uint64_t memory_bound = max_bitmap_bytes());

// The same for the load turned upright: false after one line naming who and what the load
// holds turned.
bool turned_size_allowed(std::uint64_t width, std::uint64_t height, const load_pixels& pixels,
                         const QString& who, std::uint64_t memory_bound = max_bitmap_bytes());

// load_size_allowed for a JPEG frame, decoded from file_bytes.
bool jpeg_size_allowed(const jpeg_frame& frame, bool cmyk_profile, std::uint64_t file_bytes,
                       const QString& who, std::uint64_t memory_bound = max_bitmap_bytes());

// The size that the encoded image declares, before any pixel is allocated, read from its header
// by declared_size; false, after one line naming who and the size, when image_size_refusal
// refuses it, its load (a PNG's: png_load_pixels; another's: a 32-bit bitmap) held to
// memory_bound with the file's bytes. A header that tells no size passes: a PNG without an IHDR
// has none that libpng finds either.
bool declared_size_allowed(const QByteArray& file, FREE_IMAGE_FORMAT format, const QString& who,
                           std::uint64_t memory_bound = max_bitmap_bytes());

// False, after one line naming who, when the file's bytes cannot hold the pixels its header
// declares even at its coding's densest (see least_coded_bytes): damaged or forged, it would
// take a bitmap's memory for pixels that are not there.
bool bytes_hold_declared(const QByteArray& file, FREE_IMAGE_FORMAT format, const QString& who);

// The line of a file whose bytes cannot hold the width x height pixels that its header declares,
// or that its format has (size_of_format: a format of one size), naming who.
void say_bytes_cannot_hold(std::uint64_t bytes, std::uint64_t width, std::uint64_t height,
                           bool size_of_format, const QString& who);

}  // namespace detail

}  // namespace kv
