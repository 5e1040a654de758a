/*
 * Returns the bytes of a picture whose embedded thumbnail declares a size its data does not hold.
 * picture_with_thumbnail sends the PSD kinds to psd and the rest to grey_tiff. Both take their
 * thumbnail from jpeg_thumbnail, a real 160 x 100 JPEG whose SOF was rewritten, read back before
 * its temporary folder is removed. grey_tiff fills a tiff_bytes layout of blobs and directories
 * and places the thumbnail as a Photoshop resource, a SubIFD, or a directory after an Exif
 * directory. psd splices the resource into a FreeImage-written PSD. An empty result means a tool
 * or a save failed.
 */
#include "forged_thumbnails.h"

#include <FreeImage.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

#include "../../file_bytes.h"
#include "forged_files.h"
#include "tiff_bytes.h"

namespace forged {

namespace {

// Deleter that lets unique_ptr unload FreeImage bitmaps.
struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};

// A 160 x 100 JPEG whose SOF declares w x h.
QByteArray jpeg_thumbnail(int w, int h) {
    QTemporaryDir dir;
    const QString path = dir.filePath("thumbnail.jpg");
    return jpeg_declaring(path, 160, 100, w, h) ? test_files::read_file(path) : QByteArray();
}

QByteArray grey_tiff(thumbnail_kind kind, bool big, bool with_thumbnail, int w, int h, int thumb_w,
                     int thumb_h) {
    tiff_bytes::layout l;
    l.big = big;
    // One byte per pixel; at x 2, y 1 the value is 11.
    QByteArray pixels(w * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[y * w + x] = char((3 * x + 5 * y) & 0xFF);
    l.blobs.push_back(pixels);
    l.directories.push_back(tiff_bytes::grey_image(std::uint32_t(w), std::uint32_t(h), 0,
                                                   std::uint32_t(pixels.size())));
    if (!with_thumbnail) return tiff_bytes::file(l);
    // The resource number is 1036 for tiff_photoshop and 1033 for the Photoshop 4 kind. Blob 1
    // holds it, and tag 34377 of type 7 (UNDEFINED) counts its bytes.
    if (kind == thumbnail_kind::tiff_photoshop || kind == thumbnail_kind::tiff_photoshop_4) {
        const QByteArray jpeg = jpeg_thumbnail(thumb_w, thumb_h);
        if (jpeg.isEmpty()) return {};
        l.blobs.push_back(
            tiff_bytes::thumbnail_resource(kind == thumbnail_kind::tiff_photoshop ? 1036 : 1033,
                                           std::uint32_t(thumb_w), std::uint32_t(thumb_h), jpeg));
        l.directories[0].push_back(
            {34377, 7, std::uint64_t(l.blobs[1].size()), tiff_bytes::blob(1)});
        return tiff_bytes::file(l);
    }
    // A thumbnail directory declaring its size over 64 bytes of a strip.
    l.blobs.push_back(QByteArray(64, '\x40'));
    l.directories.push_back(
        tiff_bytes::grey_image(std::uint32_t(thumb_w), std::uint32_t(thumb_h), 1, 64));
    if (kind == thumbnail_kind::tiff_sub_directory) {
        // The IFD type is 13 in classic TIFF and 18 (IFD8) in BigTIFF, pointing at directory 1.
        l.directories[0].push_back(
            {330, std::uint16_t(big ? 18 : 13), 1, tiff_bytes::directory(1)});
    } else {
        // An Exif directory of one entry (PixelXDimension), the thumbnail chained after.
        l.directories.push_back({{40962, 4, 1, std::uint64_t(w)}});
        l.directories[0].push_back(
            {34665, std::uint16_t(big ? 16 : 4), 1, tiff_bytes::directory(2)});
        l.chained = {true};
    }
    return tiff_bytes::file(l);
}

// A PSD written by FreeImage, its thumbnail resource put first among its image resources.
QByteArray psd(thumbnail_kind kind, bool with_thumbnail, int w, int h, int thumb_w, int thumb_h) {
    std::unique_ptr<FIBITMAP, bitmap_free> bitmap(FreeImage_Allocate(w, h, 24));
    if (!bitmap) return {};
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), y);
        for (int x = 0; x < w; ++x, row += 3) {
            row[FI_RGBA_RED] = BYTE(3 * x + 5 * y);
            row[FI_RGBA_GREEN] = BYTE(7 * x);
            row[FI_RGBA_BLUE] = BYTE(11 * y);
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.psd");
    if (!FreeImage_Save(FIF_PSD, bitmap.get(), QFile::encodeName(path).constData(), 0)) return {};
    QByteArray bytes = test_files::read_file(path);
    if (!with_thumbnail) return bytes;
    const QByteArray jpeg = jpeg_thumbnail(thumb_w, thumb_h);
    // Below 34 bytes the header and the length fields read next are out of reach.
    if (bytes.size() < 34 || jpeg.isEmpty()) return {};
    auto big_endian_32 = [&](int at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    };
    // After the 26-byte header comes the colour mode section's length at 26 and its data from 30,
    // so the image resources' length sits at 30 plus that length; a length of 0 gives 30.
    const int length_at = 30 + int(big_endian_32(26));
    const QByteArray resource =
        tiff_bytes::thumbnail_resource(kind == thumbnail_kind::psd_resource ? 1036 : 1033,
                                       std::uint32_t(thumb_w), std::uint32_t(thumb_h), jpeg);
    // The section length grows by the resource's size and is written back big-endian. The resource
    // goes right after the length field, so it comes first.
    const std::uint32_t length = big_endian_32(length_at) + std::uint32_t(resource.size());
    for (int i = 0; i < 4; ++i) bytes[length_at + i] = char(length >> (24 - 8 * i));
    return bytes.insert(length_at + 4, resource);
}

}  // namespace

QByteArray picture_with_thumbnail(thumbnail_kind kind, bool bigtiff, bool with_thumbnail, int w,
                                  int h, int thumb_w, int thumb_h) {
    // The PSD kinds ignore bigtiff.
    if (kind == thumbnail_kind::psd_resource || kind == thumbnail_kind::psd_resource_4)
        return psd(kind, with_thumbnail, w, h, thumb_w, thumb_h);
    return grey_tiff(kind, bigtiff, with_thumbnail, w, h, thumb_w, thumb_h);
}

}  // namespace forged
