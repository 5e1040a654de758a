#pragma once

// A JPEG's XMP as the metadata tool reads it: how many bytes of it the tool parses.

#include <QString>

#include <cstdint>

#include "kv/image/png_text.h"

namespace kv::detail {

// The bytes of the APP1 segments that the metadata tool (ExifTool 12.57) parses as XMP: its
// walk of the segments from SOI to the first scan (each marker after the next 0xFF; it ends at
// SOS, EOI, a length below 2 or a segment cut short), and of the APP1 segments those of no EXIF
// header that begin with an XMP header (the main packet's, the extended XMP's), "http" or
// "XMP\0", or hold "<?xpacket" or "<exif:". 0 for a file that is no JPEG.
std::uint64_t jpeg_xmp_bytes(const file_pieces& file);
// The same of the open file, or of the file at path where descriptor is -1.
std::uint64_t jpeg_xmp_bytes(const QString& path, int descriptor);

}  // namespace kv::detail
