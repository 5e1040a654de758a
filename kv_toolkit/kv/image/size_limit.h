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

// What the decode of a JPEG frame takes beside its 32-bit bitmap: for a frame of several scans,
// libjpeg's coefficients of the whole image (64 of 2 bytes a block, each component at its
// sampling in whole MCUs) and FreeImage's bitmap, from which the 32-bit one is made; 0 for a
// frame of one scan, decoded row by row.
std::uint64_t jpeg_decode_extra_bytes(const jpeg_frame& frame);

// size_allowed for a JPEG frame, with jpeg_decode_extra_bytes counted and held to memory_bound.
bool jpeg_size_allowed(const jpeg_frame& frame, const QString& who,
                       std::uint64_t memory_bound = max_bitmap_bytes());

// What the decode of a PNG whose bitmap FreeImage makes at bits a pixel (see png_bitmap_bits)
// takes beside the 32-bit bitmap the program keeps: that bitmap, from which the 32-bit one is
// made (a 48-bit one through a 64-bit copy); 0 for 32 bits, which is kept as it is.
std::uint64_t png_decode_extra_bytes(std::uint64_t width, std::uint64_t height, unsigned bits);

// The size that the encoded image declares, before any pixel is allocated, read from its header
// by declared_size; false, after one line naming who and the size, when image_size_refusal
// refuses it, a PNG's with png_decode_extra_bytes counted and held to memory_bound. A header
// that tells no size passes: a PNG without an IHDR has none that libpng finds either.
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
