#pragma once

// JPEG photos carrying a JPEG thumbnail in a JFXX APP0 or an Exif APP1 segment, behind marks
// that libjpeg passes without a segment under FreeImage: the files with which FreeImage's
// nested load of the thumbnail would be reached. Shared by the tests and the JPEG fuzz target's
// seeds; needs the standard library only.

#include <string>
#include <vector>

namespace jpeg_thumbnails {

// An 8x8 grey photo (jpeg_frames::made): baseline, or progressive in two scans (DC, then AC).
std::string photo(bool two_scans);

// The APP0 JFXX segment holding a JPEG thumbnail.
std::string jfxx(const std::string& thumbnail);

// The APP1 Exif segment whose second directory (IFD1) points at a JPEG thumbnail.
std::string exif(const std::string& thumbnail, bool big_endian);

// The photo with bytes put after its SOI, or ahead of its second scan.
std::string inserted(const std::string& photo, const std::string& bytes, bool between_scans);

// Marks that libjpeg passes without a segment: a stuffed zero, and reserved markers of each
// range (0x02 to 0xBF, DHP and EXP, JPG0 to JPG13).
std::vector<std::string> passed_marks();

// Thumbnails that FreeImage cannot take: JPEG frames of 9 and 7 components, a progressive frame
// declaring 64250x64250.
std::vector<std::string> hostile_thumbnails();

}  // namespace jpeg_thumbnails
