#pragma once

// Files whose headers declare sizes their data do not hold, as a hostile user would make them:
// real JPEGs and TIFFs with a few bytes changed. Made with FreeImage, exiftool and zlib; shared
// by the tests and bench/forged.sh.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace forged {

// A w x h JPEG photo (FreeImage, quality 90) whose Exif block carries a thumbnail written by
// exiftool; a thumbnail side of 0 keeps the true 160 x 100 thumbnail, else its SOF is changed to
// declare thumb_w x thumb_h. False when a tool failed.
bool jpeg_with_thumbnail(const QString& path, int w, int h, int thumb_w, int thumb_h);

// A two-page TIFF: a w x h photo with an Exif directory (written by exiftool), then a page of
// page_w x page_h, which FreeImage takes for the first page's thumbnail.
bool tiff_with_second_page(const QString& path, int w, int h, int page_w, int page_h);

// A w x h JPEG photo whose SOF is changed to declare declared_w x declared_h.
bool jpeg_declaring(const QString& path, int w, int h, int declared_w, int declared_h);

// A 222-byte 8-bit grey TIFF declaring w x h, with 88 bytes of its one strip.
bool tiff_declaring(const QString& path, unsigned w, unsigned h);

// rows rows of row_bytes zero bytes, deflated in one zlib stream at the level.
QByteArray deflated_zero_rows(std::size_t row_bytes, unsigned rows, int level);

// An 8-bit grey (or with 3 samples, RGB) w x h TIFF, all black, in one deflate-compressed strip.
bool deflate_tiff(const QString& path, unsigned w, unsigned h, unsigned samples = 1);

// The samples of a TIFF of zeros: black, or white where CMYK.
struct zero_layout {
    unsigned samples = 1;
    unsigned bits = 8;
    unsigned photometric = 1;     // 1 grey, 2 RGB, 5 CMYK
    unsigned sample_format = 1;   // 1 unsigned, 3 floating point
    unsigned rows_per_strip = 0;  // 0: one strip; else a divisor of the height
};

// A w x h TIFF of that layout's zero samples, in deflate-compressed strips.
bool deflate_tiff(const QString& path, unsigned w, unsigned h, const zero_layout& layout);

}  // namespace forged
