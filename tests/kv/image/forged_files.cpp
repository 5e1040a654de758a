/*
 * Builds test files whose headers declare sizes their data do not hold. JPEGs are saved by
 * FreeImage from the gradient that photo paints; sof_at then finds a SOF segment and declare
 * overwrites its height and width. A two-page TIFF comes from FreeImage's multi-page writer plus
 * an exiftool pass. Grey, RGB or other zero-sample TIFFs are written byte by byte: tiff_header
 * lays out the header and directory, and deflate_tiff appends one strip from deflated_zero_rows as
 * many times as there are strips. Each public function returns false as soon as a tool, a write or
 * a search fails.
 */
#include "forged_files.h"

#include <FreeImage.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "../../file_bytes.h"

namespace forged {

namespace {

using test_files::read_file;
using test_files::write_file;

// Deleter that lets unique_ptr unload FreeImage bitmaps.
struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};

// Null when FreeImage_Allocate fails; the callers check before use.
std::unique_ptr<FIBITMAP, bitmap_free> photo(int w, int h) {
    std::unique_ptr<FIBITMAP, bitmap_free> bitmap(FreeImage_Allocate(w, h, 24));
    if (!bitmap) return bitmap;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), y);
        for (int x = 0; x < w; ++x, row += 3) {
            // Red climbs from 40 across the width, e.g. 40 + 160 * 50 / 100 = 120 at x 50 of 100;
            // green climbs the same way along the scan-line index.
            row[FI_RGBA_RED] = BYTE(40 + 160 * x / w);
            row[FI_RGBA_GREEN] = BYTE(60 + 140 * y / h);
            row[FI_RGBA_BLUE] = BYTE((x * 7 + y * 3) % 256);
        }
    }
    return bitmap;
}

bool save_photo(const QString& path, int w, int h) {
    const auto bitmap = photo(w, h);
    return bitmap &&
           FreeImage_Save(FIF_JPEG, bitmap.get(), QFile::encodeName(path).constData(), 90);
}

// -overwrite_original replaces the file without keeping a copy, and -q quiets it; false when the
// run takes over 60 s or exits non-zero.
bool run_exiftool(const QStringList& arguments) {
    QProcess tool;
    tool.start("exiftool", QStringList{"-overwrite_original", "-q"} + arguments);
    return tool.waitForFinished(60000) && tool.exitCode() == 0;
}

unsigned byte_at(const QByteArray& bytes, int at) {
    // The cast through unsigned char keeps bytes of 0x80 and above from sign-extending.
    return static_cast<unsigned char>(bytes[at]);
}

// The offset of the first SOF segment's marker among the segments that follow the SOI at
// start, or -1.
int sof_at(const QByteArray& bytes, int start) {
    // Starts past the two-byte SOI and needs four bytes for a marker and its length.
    for (int at = start + 2; at + 4 <= bytes.size();) {
        // A byte other than 0xFF where a marker belongs means the segment chain is lost.
        if (byte_at(bytes, at) != 0xFF) return -1;
        const unsigned marker = byte_at(bytes, at + 1);
        // C0 to CF are SOF markers, except C4 (DHT), C8 and CC (DAC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return at;
        // SOS: scan data follows, so no SOF came before it.
        if (marker == 0xDA) return -1;
        // The big-endian length counts itself but not the marker: an APP0 of length 16 at offset 2
        // moves on to 20.
        at += 2 + int(byte_at(bytes, at + 2) << 8 | byte_at(bytes, at + 3));
    }
    return -1;
}

// A SOF holds marker, length, precision, then height and width, each big-endian, at +5 and +7.
// Only the low 16 bits survive, so h 300 becomes 0x01 0x2C.
void declare(QByteArray& bytes, int sof, int w, int h) {
    bytes[sof + 5] = char(h >> 8);
    bytes[sof + 6] = char(h & 0xFF);
    bytes[sof + 7] = char(w >> 8);
    bytes[sof + 8] = char(w & 0xFF);
}

// A classic little-endian TIFF of the layout's samples, of rows_per_strip rows a strip (one strip
// where 0), each strip of strip_bytes bytes: its header and directory, and the strips' offsets and
// byte counts where there are several, the strips' bytes to follow right after them.
QByteArray tiff_header(std::uint32_t w, std::uint32_t h, std::uint16_t compression,
                       std::uint32_t strip_bytes, const zero_layout& layout = {}) {
    const std::uint32_t rows = layout.rows_per_strip ? layout.rows_per_strip : h;
    // Rounds up: h 10 at 4 rows a strip makes 3 strips.
    const std::uint32_t strips = (h + rows - 1) / rows;
    // With unsigned samples the last entry, SampleFormat (339), is left out.
    const std::uint32_t entry_count = layout.sample_format == 1 ? 10 : 11;
    // Header 8, count 2, 12 per entry, next-directory offset 4: 134 for 10 entries.
    const std::uint32_t arrays = 8 + 2 + 12 * entry_count + 4;
    // Several strips need a LONG array each for offsets and byte counts, 8 bytes a strip, before
    // the strip data.
    const std::uint32_t first = strips == 1 ? arrays : arrays + 8 * strips;
    // Tags in ascending order as TIFF requires. With one strip, offsets and counts are the values
    // themselves; otherwise they point at the arrays at arrays and arrays + 4 * strips.
    const struct {
        std::uint16_t tag, type;  // type 3: SHORT, 4: LONG
        std::uint32_t count, value;
    } entries[] = {{256, 4, 1, w},
                   {257, 4, 1, h},
                   {258, 3, 1, layout.bits},
                   {259, 3, 1, compression},
                   {262, 3, 1, layout.photometric},
                   {273, 4, strips, strips == 1 ? first : arrays},
                   {277, 3, 1, layout.samples},
                   {278, 4, 1, rows},
                   {279, 4, strips, strips == 1 ? strip_bytes : arrays + 4 * strips},
                   {284, 3, 1, 1},
                   {339, 3, 1, layout.sample_format}};
    // "II", 42 and the first directory at offset 8, all little-endian.
    QByteArray out("II*\0\x08\0\0\0", 8);
    auto put16 = [&](std::uint32_t v) { out.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(entry_count);
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        const auto& e = entries[i];
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // A SHORT sits in the first two bytes of the 4-byte value field, zero-padded.
        e.type == 3 ? put32(e.value & 0xFFFF) : put32(e.value);
    }
    // No next directory.
    put32(0);
    // Strips lie back to back: first 150 with 20-byte strips gives 150, 170, 190.
    for (std::uint32_t i = 0; strips > 1 && i < strips; ++i) put32(first + i * strip_bytes);
    for (std::uint32_t i = 0; strips > 1 && i < strips; ++i) put32(strip_bytes);
    return out;
}

}  // namespace

bool jpeg_with_thumbnail(const QString& path, int w, int h, int thumb_w, int thumb_h) {
    QTemporaryDir dir;
    const QString thumbnail = dir.filePath("thumbnail.jpg");
    // The temporary folder removes the thumbnail file when it goes out of scope.
    if (!save_photo(path, w, h) || !save_photo(thumbnail, 160, 100)) return false;
    // The Make tag and thumbnail make exiftool write an Exif block.
    if (!run_exiftool({"-ThumbnailImage<=" + thumbnail, "-Make=Forger", path})) return false;
    // thumb_h is not used on this path.
    if (thumb_w == 0) return true;
    QByteArray bytes = read_file(path);
    // The thumbnail is the JPEG inside the Exif block, ahead of the photo's own SOF.
    const int inner = bytes.indexOf("\xFF\xD8\xFF", 2);
    const int sof = inner < 0 ? -1 : sof_at(bytes, inner);
    // The outer walk skips the whole Exif segment and finds the photo's SOF, so a match after it
    // was not inside the Exif block; an outer -1 rejects every match too.
    if (sof < 0 || sof > sof_at(bytes, 0)) return false;
    declare(bytes, sof, thumb_w, thumb_h);
    return write_file(path, bytes);
}

bool tiff_with_second_page(const QString& path, int w, int h, int page_w, int page_h) {
    FIMULTIBITMAP* pages =
        FreeImage_OpenMultiBitmap(FIF_TIFF, QFile::encodeName(path).constData(), TRUE, FALSE);
    if (!pages) return false;
    const auto first = photo(w, h), second = photo(page_w, page_h);
    if (first && second) {
        FreeImage_AppendPage(pages, first.get());
        FreeImage_AppendPage(pages, second.get());
    }
    // Closing comes first, so the multi-bitmap is released even when a photo failed to allocate.
    return FreeImage_CloseMultiBitmap(pages) && first && second &&
           run_exiftool({"-ExposureTime=0.01", path});
}

bool jpeg_declaring(const QString& path, int w, int h, int declared_w, int declared_h) {
    if (!save_photo(path, w, h)) return false;
    QByteArray bytes = read_file(path);
    const int sof = sof_at(bytes, 0);
    if (sof < 0) return false;
    declare(bytes, sof, declared_w, declared_h);
    return write_file(path, bytes);
}

bool tiff_declaring(const QString& path, unsigned w, unsigned h) {
    // Uncompressed, claiming w * h bytes of strip. The default layout's 134-byte header leaves 88
    // bytes of data within 222.
    QByteArray bytes = tiff_header(w, h, 1, w * h);
    bytes.append(QByteArray(222 - bytes.size(), '\x80'));
    return write_file(path, bytes);
}

// Each row goes in with Z_NO_FLUSH and the last with Z_FINISH, so the output is one complete
// stream; zero rows never finish it and return empty.
QByteArray deflated_zero_rows(std::size_t row_bytes, unsigned rows, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return {};
    std::vector<unsigned char> row(row_bytes, 0);
    QByteArray compressed;
    unsigned char out[65536];
    for (unsigned y = 0; y < rows; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out), int(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return compressed;
}

bool deflate_tiff(const QString& path, unsigned w, unsigned h, unsigned samples) {
    zero_layout layout;
    layout.samples = samples;
    // Three samples are RGB, any other count grey; the other fields keep their defaults.
    layout.photometric = samples == 3 ? 2 : 1;
    return deflate_tiff(path, w, h, layout);
}

bool deflate_tiff(const QString& path, unsigned w, unsigned h, const zero_layout& layout) {
    // A rows_per_strip of 0 or at least h makes one strip of h rows. A height that the strip size
    // does not divide is refused, because every strip reuses the same compressed rows.
    const unsigned rows =
        layout.rows_per_strip && layout.rows_per_strip < h ? layout.rows_per_strip : h;
    if (h % rows) return false;
    const QByteArray strip =
        deflated_zero_rows(std::size_t(w) * layout.samples * layout.bits / 8, rows, Z_BEST_SPEED);
    if (strip.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.write(tiff_header(w, h, 8, std::uint32_t(strip.size()), layout)))
        return false;
    for (unsigned y = 0; y < h; y += rows)
        if (file.write(strip) != strip.size()) return false;
    return true;
}

}  // namespace forged
