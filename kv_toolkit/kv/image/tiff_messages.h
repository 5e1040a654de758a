#pragma once

namespace kv::detail {

// Linux: Debian's FreeImage reads TIFFs through the system's libtiff, whose default handler
// writes its errors to standard error. FreeImage asks it for some 58 EXIF fields that it does
// not know on every TIFF load ("TIFFFieldWithTag: Internal error, unknown tag 0x829a."), which
// say nothing about the file. Those are dropped; libtiff's other errors and its warnings become
// image-layer lines (error_lines) in libtiff's own form. Nothing happens where libtiff is not in
// the process.
void route_tiff_errors();

}  // namespace kv::detail
