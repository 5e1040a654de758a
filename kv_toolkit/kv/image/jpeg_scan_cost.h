#pragma once

// The time libjpeg's decode of a JPEG's scans takes, bounded where it takes it without bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "kv/image/jpeg_markers.h"

namespace kv::detail {

// How many times over an arithmetic-coded JPEG's scans may decode its frame's blocks, counting
// every decode of it, once they decode more than max_arithmetic_scan_blocks in all. libjpeg's
// Huffman decoder passes over a scan without bytes; its arithmetic decoder decodes every block of
// it from zero data, some 100 ns a block. libjpeg's own progressive files go over the blocks 5.3
// (YCbCr) to 6 (grey, CMYK) times; the blocks allowed in any case take a second or two.
constexpr std::uint64_t max_arithmetic_passes = 12;
constexpr std::uint64_t max_arithmetic_scan_blocks = std::uint64_t(1) << 24;

// How many times the program decodes the walked JPEG's pixels: twice where its frame is CMYK and
// its profile names CMYK (jpeg_holds_cmyk_profile), which the CMYK conversion decodes it again
// for.
std::uint64_t jpeg_decodes(const jpeg_markers& walked, const QByteArray& file);

// False, after one line naming who, for an arithmetic-coded JPEG whose scans, in every decode of
// it (jpeg_decodes), would decode more blocks than max_arithmetic_passes times its frame's and
// more than floor.
bool jpeg_arithmetic_scans_allowed(const jpeg_markers& walked, const QByteArray& file,
                                   const QString& who,
                                   std::uint64_t floor = max_arithmetic_scan_blocks);

}  // namespace kv::detail
