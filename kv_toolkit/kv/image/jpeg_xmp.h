#pragma once

// A JPEG's segments as the metadata tool reads them: how many bytes of them it parses as XMP, and
// the resolution of its JFIF segment.

#include <QString>

#include <cstdint>
#include <optional>

#include "kv/exif/exiftool.h"
#include "kv/image/png_text.h"

namespace kv::detail {

struct jpeg_tool_segments {
    // The bytes of the APP1 segments that the tool parses as XMP.
    std::uint64_t xmp_bytes = 0;
    // The JFIF resolution as the tool reads it, each field from the last segment that holds it;
    // none where a field is in none.
    std::optional<jfif_density> jfif;
};

// The metadata tool's (ExifTool 12.57) walk of the segments from SOI to the first scan (each
// marker after the next 0xFF; it ends at SOS, EOI, a length below 2 or a segment cut short): of
// the APP1 segments, those of no EXIF header that begin with an XMP header (the main packet's,
// the extended XMP's), "http" or "XMP\0", or hold "<?xpacket" or "<exif:"; of the APP0 segments,
// those of "JFIF\0" that hold its densities. Nothing for a file that is no JPEG. The file is read
// through a window, in reads of the order of its size over the window's, however many fill bytes
// it holds.
jpeg_tool_segments read_jpeg_tool_segments(const file_pieces& file);

// The bytes the tool parses as XMP, of the file or of the open file (of the file at path where
// descriptor is -1).
std::uint64_t jpeg_xmp_bytes(const file_pieces& file);
std::uint64_t jpeg_xmp_bytes(const QString& path, int descriptor);

}  // namespace kv::detail
