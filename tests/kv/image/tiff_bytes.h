#pragma once

// TIFF files written byte by byte, classic or BigTIFF, in either byte order: what neither
// FreeImage nor ImageMagick writes (BigTIFF, SubIFDs, Photoshop resources), for the tests and
// the fuzzing seeds. Qt Core only.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace tiff_bytes {

// Values that stand for where blob k or directory k lies, resolved when the file is written.
std::uint64_t blob(int k);
std::uint64_t directory(int k);

// One entry: type 1 BYTE, 3 SHORT, 4 LONG, 6 SBYTE, 7 UNDEFINED, 8 SSHORT, 9 SLONG, 13 IFD,
// 16 LONG8, 17 SLONG8, 18 IFD8. Its values lie within the entry when count values of the type
// fit there (each of them value), else at the offset given as value (a blob).
struct entry {
    std::uint16_t tag, type;
    std::uint64_t count;
    std::uint64_t value;
};

struct layout {
    bool big = false;         // BigTIFF
    bool big_endian = false;  // MM
    std::vector<QByteArray> blobs;
    // The first is the file's first directory; each links to the next one when chained.
    std::vector<std::vector<entry>> directories;
    std::vector<bool> chained;
};

QByteArray file(const layout& l);

// The entries of an 8-bit grey w x h image of one uncompressed strip, whose bytes are blob k
// (w * h of them, or fewer for an image that declares more than it holds).
std::vector<entry> grey_image(std::uint32_t w, std::uint32_t h, int strip_blob,
                              std::uint32_t strip_bytes);

// A Photoshop image resource block (8BIM) of a JPEG thumbnail: id 1036 or 1033.
QByteArray thumbnail_resource(std::uint16_t id, std::uint32_t w, std::uint32_t h,
                              const QByteArray& jpeg);

}  // namespace tiff_bytes
