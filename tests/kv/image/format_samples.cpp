#include "format_samples.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "../../file_bytes.h"

namespace samples {

namespace {

struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_free>;

// 32-bit BGRA: red across, green down, a checker of blue, a transparent band on the left and a
// half-transparent one at the top.
bitmap picture() {
    bitmap b(FreeImage_Allocate(sample_width, sample_height, 32, FI_RGBA_RED_MASK,
                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!b) return b;
    for (int y = 0; y < sample_height; ++y) {
        BYTE* row = FreeImage_GetScanLine(b.get(), sample_height - 1 - y);
        for (int x = 0; x < sample_width; ++x, row += 4) {
            row[FI_RGBA_RED] = BYTE(255 * x / (sample_width - 1));
            row[FI_RGBA_GREEN] = BYTE(255 * y / (sample_height - 1));
            row[FI_RGBA_BLUE] = ((x / 4 + y / 4) % 2) ? 230 : 20;
            row[FI_RGBA_ALPHA] = x < 6 ? 0 : y < 6 ? 128 : 255;
        }
    }
    return b;
}

enum class pixels { rgba, rgb, grey, palette, bilevel, rgb_float, rgba_float };

// The picture in the pixel layout a writer takes.
bitmap converted(FIBITMAP* rgba, pixels layout) {
    switch (layout) {
        case pixels::rgba:
            return bitmap(FreeImage_Clone(rgba));
        case pixels::rgb:
            return bitmap(FreeImage_ConvertTo24Bits(rgba));
        case pixels::grey:
            return bitmap(FreeImage_ConvertToGreyscale(rgba));
        case pixels::palette: {
            const bitmap rgb(FreeImage_ConvertTo24Bits(rgba));
            bitmap quantised(rgb ? FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT) : nullptr);
            // Index 0 stands for transparency (GIF's transparent colour).
            if (quantised) FreeImage_SetTransparentIndex(quantised.get(), 0);
            return quantised;
        }
        case pixels::bilevel: {
            const bitmap grey(FreeImage_ConvertToGreyscale(rgba));
            return bitmap(grey ? FreeImage_Threshold(grey.get(), 128) : nullptr);
        }
        case pixels::rgb_float:
            return bitmap(FreeImage_ConvertToRGBF(rgba));
        case pixels::rgba_float:
            return bitmap(FreeImage_ConvertToRGBAF(rgba));
    }
    return nullptr;
}

bool freeimage_write(const QString& path, FREE_IMAGE_FORMAT format, pixels layout, int flags) {
    const bitmap rgba = picture();
    const bitmap b = rgba ? converted(rgba.get(), layout) : nullptr;
    return b && FreeImage_Save(format, b.get(), QFile::encodeName(path).constData(), flags);
}

// ImageMagick's real convert from the PNG sample, "FORMAT:" naming its writer.
bool convert(const QString& png, const QString& path, const QString& format,
             const QStringList& options) {
    QProcess tool;
    tool.start("/usr/bin/convert", QStringList{png} + options + QStringList{format + ":" + path});
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0 && QFile::exists(path);
}

void put_16be(QByteArray& bytes, unsigned v) {
    bytes.append(char(v >> 8)).append(char(v & 0xFF));
}

void put_32be(QByteArray& bytes, std::uint32_t v) {
    put_16be(bytes, v >> 16);
    put_16be(bytes, v & 0xFFFF);
}

void put_16le(QByteArray& bytes, unsigned v) {
    bytes.append(char(v & 0xFF)).append(char(v >> 8));
}

// An IFF chunk: its id, its big-endian length, its data padded to an even length.
QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    put_32be(out, std::uint32_t(data.size()));
    out += data;
    if (data.size() % 2) out.append('\0');
    return out;
}

// An uncompressed 8-plane ILBM with a 256-colour map.
QByteArray ilbm() {
    QByteArray header;
    put_16be(header, sample_width);
    put_16be(header, sample_height);
    put_32be(header, 0);  // x, y
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0));
    put_16be(header, 0);  // transparent colour
    header.append(char(1)).append(char(1));
    put_16be(header, sample_width);
    put_16be(header, sample_height);
    QByteArray map;
    for (int i = 0; i < 256; ++i) map.append(char(i)).append(char(255 - i)).append(char(i * 5));
    const int row_bytes = (sample_width + 15) / 16 * 2;
    QByteArray body;
    for (int y = 0; y < sample_height; ++y) {
        for (int plane = 0; plane < 8; ++plane) {
            QByteArray row(row_bytes, '\0');
            for (int x = 0; x < sample_width; ++x) {
                const int index = (x * 6 + y * 7) & 0xFF;
                if (index >> plane & 1) row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
            }
            body += row;
        }
    }
    const QByteArray form =
        QByteArray("ILBM") + chunk("BMHD", header) + chunk("CMAP", map) + chunk("BODY", body);
    return chunk("FORM", form);
}

// A Commodore 64 multicolour picture (Koala Painter): the load address 0x6000, 8000 bytes of
// bitmap, 1000 of screen colours, 1000 of colour RAM and the background colour.
QByteArray koala() {
    QByteArray bytes;
    put_16le(bytes, 0x6000);
    for (int i = 0; i < 8000; ++i) bytes.append(char((i * 37 + i / 320) & 0xFF));
    for (int i = 0; i < 1000; ++i) bytes.append(char((i * 7) & 0xFF));
    for (int i = 0; i < 1000; ++i) bytes.append(char((i * 3) & 0x0F));
    bytes.append(char(6));
    return bytes;
}

// Dr. Halo CUT: width, height, a reserved word, then each row as its byte count and runs
// (a count byte with the high bit set repeats the next byte, without it copies that many
// bytes), closed by a 0 count. Grey levels: FreeImage gives it a grey palette.
QByteArray halo_cut() {
    QByteArray bytes;
    put_16le(bytes, sample_width);
    put_16le(bytes, sample_height);
    put_16le(bytes, 0);
    for (int y = 0; y < sample_height; ++y) {
        QByteArray row;
        // A run of the left half, then the right half copied.
        row.append(char(0x80 | sample_width / 2)).append(char(y * 8));
        row.append(char(sample_width / 2));
        for (int x = sample_width / 2; x < sample_width; ++x) row.append(char(x * 6 + y));
        row.append('\0');
        put_16le(bytes, unsigned(row.size()));
        bytes += row;
    }
    return bytes;
}

struct maker {
    QStringList suffixes;  // the first is made, the others are copies of it
    std::function<bool(const QString& path, const QString& png)> make;
};

maker by_freeimage(QStringList suffixes, FREE_IMAGE_FORMAT format, pixels layout, int flags = 0) {
    return {suffixes, [=](const QString& path, const QString&) {
                return freeimage_write(path, format, layout, flags);
            }};
}

maker by_convert(QStringList suffixes, QString format, QStringList options = {}) {
    return {suffixes, [=](const QString& path, const QString& png) {
                return convert(png, path, format, options);
            }};
}

maker by_hand(QStringList suffixes, QByteArray (*bytes)()) {
    return {suffixes, [=](const QString& path, const QString&) {
                return test_files::write_file(path, bytes());
            }};
}

// In the order of the program's name patterns. Left out: G3 (Debian's FreeImage reads no fax
// files) and JPEG XR (jxr, wdp, hdp: Debian's FreeImage writes a header without pixels that it
// cannot read back, and no other tool here writes the format).
std::vector<maker> makers() {
    return {
        by_freeimage({"png"}, FIF_PNG, pixels::rgba),
        by_freeimage({"jpg", "jpeg", "jif", "jfif", "jfi", "jpe"}, FIF_JPEG, pixels::rgb, 90),
        by_freeimage({"gif"}, FIF_GIF, pixels::palette),
        by_freeimage({"bmp"}, FIF_BMP, pixels::rgba),
        by_freeimage({"tif", "tiff"}, FIF_TIFF, pixels::rgba, TIFF_LZW),
        by_convert({"psd"}, "PSD"),
        by_freeimage({"tga", "targa"}, FIF_TARGA, pixels::rgba, TARGA_SAVE_RLE),
        by_freeimage({"jp2"}, FIF_JP2, pixels::rgba),
        by_freeimage({"j2k", "j2c"}, FIF_J2K, pixels::rgba),
        by_convert({"ico"}, "ICO"),
        by_freeimage({"hdr"}, FIF_HDR, pixels::rgb_float),
        by_hand({"cut"}, halo_cut),
        by_convert({"dds"}, "DDS"),
        by_freeimage({"exr"}, FIF_EXR, pixels::rgba_float),
        by_hand({"iff", "lbm"}, ilbm),
        by_convert({"jng"}, "JNG"),
        by_hand({"koa"}, koala),
        by_convert({"mng"}, "MNG"),
        by_freeimage({"pbm"}, FIF_PBMRAW, pixels::bilevel),
        by_convert({"pcd"}, "PCD", {"-alpha", "off"}),
        by_convert({"pcx"}, "PCX", {"-alpha", "off"}),
        by_freeimage({"pfm"}, FIF_PFM, pixels::rgb_float),
        by_freeimage({"pgm"}, FIF_PGMRAW, pixels::grey),
        by_convert({"pct", "pict", "pic"}, "PICT"),
        by_freeimage({"ppm"}, FIF_PPMRAW, pixels::rgb),
        by_convert({"ras"}, "SUN"),
        by_convert({"sgi"}, "SGI"),
        by_freeimage({"wap", "wbmp", "wbm"}, FIF_WBMP, pixels::bilevel),
        by_freeimage({"webp"}, FIF_WEBP, pixels::rgba, WEBP_LOSSLESS),
        by_convert({"xbm"}, "XBM"),
        by_freeimage({"xpm"}, FIF_XPM, pixels::rgb),
    };
}

}  // namespace

std::vector<format_sample> write_format_samples(const QString& folder) {
    FreeImage_Initialise(FALSE);
    QDir().mkpath(folder);
    const QString png = folder + "/sample.png";
    std::vector<format_sample> made;
    for (const maker& m : makers()) {
        const QString first = folder + "/sample." + m.suffixes.front();
        if (!m.make(first, png)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(first));
            return {};
        }
        for (const QString& suffix : m.suffixes) {
            const QString path = folder + "/sample." + suffix;
            if (path != first && !QFile::copy(first, path)) return {};
            made.push_back({suffix, path});
        }
    }
    return made;
}

const format_sample* find_sample(const std::vector<format_sample>& samples, const QString& suffix) {
    for (const format_sample& s : samples)
        if (s.suffix == suffix) return &s;
    return nullptr;
}

}  // namespace samples
