#include <gtest/gtest.h>

#include <FreeImage.h>
#include <zlib.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../address_space_cap.h"
#include "../../file_bytes.h"
#include "../../photo_cd.h"
#include "damaged_files.h"
#include "forged_files.h"
#include "format_samples.h"
#include "kv/image/handles.h"
#include "kv/image/image_simple.h"
#include "kv/image/least_bytes.h"
#include "kv/image/size_limit.h"

namespace {

// Within the pixel limit, and within half the memory of any machine the tests run on.
constexpr unsigned forged_side = 20000;

// ImageMagick's file of the format, from the image named by input (a file or "xc:colour").
QByteArray converted(const QString& input, const QString& path, const QString& format,
                     const QStringList& options) {
    QProcess tool;
    tool.start("/usr/bin/convert", options + QStringList{input, format + ":" + path});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QByteArray();
    return test_files::read_file(path);
}

// A w x h 8-bit grey Sun raster, one grey throughout, in run-length triples of 256 bytes (w
// even, w * h a multiple of 256).
QByteArray flat_ras(unsigned w, unsigned h) {
    const auto be32 = [](unsigned v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray runs;
    for (unsigned i = 0; i < w * h / 256; ++i) runs += QByteArray("\x80\xFF\x60", 3);
    return be32(0x59A66A95) + be32(w) + be32(h) + be32(8) + be32(unsigned(runs.size())) + be32(2) +
           be32(0) + be32(0) + runs;
}

struct coded_file {
    const char* what;
    QString suffix;
    QByteArray bytes;
};

// A small file of each format and coding whose bytes bound its pixels.
std::vector<coded_file> coded_files(const QTemporaryDir& dir) {
    const std::vector<samples::format_sample> made =
        samples::write_format_samples(dir.filePath("samples"));
    const auto sample = [&](const char* suffix) {
        const samples::format_sample* s = samples::find_sample(made, suffix);
        return s ? test_files::read_file(s->path) : QByteArray();
    };
    const samples::format_sample* png = samples::find_sample(made, "png");
    if (!png) return {};
    const auto convert = [&](const char* name, const char* format, const QStringList& options) {
        return converted(png->path, dir.filePath(name), format, options);
    };
    const QStringList none{"-compress", "none"}, rle{"-compress", "RLE"}, eight{"-depth", "8"};
    return {
        {"BMP", "bmp", sample("bmp")},
        {"TGA run-length", "tga", sample("tga")},
        {"TGA raw", "tga", convert("raw.tga", "TGA", none)},
        {"PCX run-length", "pcx", sample("pcx")},
        {"PBM", "pbm", sample("pbm")},
        {"PGM", "pgm", sample("pgm")},
        {"PPM", "ppm", sample("ppm")},
        {"PGM text", "pgm", convert("text.pgm", "PGM", none)},
        {"PPM text", "ppm", convert("text.ppm", "PPM", none)},
        {"PFM", "pfm", sample("pfm")},
        {"RAS", "ras", sample("ras")},
        {"RAS run-length", "ras", flat_ras(64, 64)},
        {"DDS DXT", "dds", sample("dds")},
        {"DDS RGB", "dds", convert("rgb.dds", "DDS", {"-define", "dds:compression=none"})},
        {"HDR", "hdr", sample("hdr")},
        {"WBMP", "wbmp", sample("wbmp")},
        {"PNG", "png", sample("png")},
        {"MNG", "mng", sample("mng")},
        {"PSD run-length", "psd", convert("rle.psd", "PSD", rle)},
        {"PSD raw", "psd", convert("raw.psd", "PSD", none)},
        {"GIF", "gif", sample("gif")},
        {"ILBM", "iff", sample("iff")},
        {"SGI run-length", "sgi", convert("rle.sgi", "SGI", eight + rle)},
        {"SGI raw", "sgi", convert("raw.sgi", "SGI", eight + none)},
        {"TIFF LZW", "tif", sample("tif")},
        {"TIFF raw", "tif", convert("raw.tif", "TIFF", none)},
        {"TIFF PackBits", "tif", convert("packbits.tif", "TIFF", rle)},
        {"TIFF deflate", "tif", convert("deflate.tif", "TIFF", {"-compress", "Zip"})},
        {"XPM", "xpm", sample("xpm")},
        {"XBM", "xbm", sample("xbm")},
        {"CUT", "cut", sample("cut")},
        {"ICO", "ico", sample("ico")},
    };
}

// The format the program gives the file: from its bytes, else from its name.
FREE_IMAGE_FORMAT format_of(const QString& path) {
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(QFile::encodeName(path).constData(), 0);
    return format != FIF_UNKNOWN
               ? format
               : FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData());
}

std::string encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A w x h 8-bit grey PNG, all black, deflated at zlib's densest.
QByteArray flat_png(std::uint32_t w, std::uint32_t h) {
    const auto be32 = [](std::uint32_t v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = type + data;
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
        return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
    };
    // A filter byte and w pixels a row.
    const QByteArray idat = forged::deflated_zero_rows(w + 1, h, Z_BEST_COMPRESSION);
    const QByteArray ihdr = be32(w) + be32(h) + QByteArray("\x08\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", QByteArray());
}

// A w x h ILBM of 8 planes, one colour, each plane row a single ByteRun1 run (w a multiple of
// 16, at most 1024).
QByteArray flat_ilbm(unsigned w, unsigned h) {
    const auto be16 = [](unsigned v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    const auto be32 = [&](unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    const QByteArray bmhd = be16(w) + be16(h) + be16(0) + be16(0) +
                            QByteArray("\x08\x00\x01\x00", 4) + be16(0) +
                            QByteArray("\x0A\x0B", 2) + be16(w) + be16(h);
    QByteArray body;
    for (unsigned i = 0; i < h * 8; ++i) body += QByteArray(1, char(1 - int(w / 8))) + '\xFF';
    const QByteArray chunks = "ILBM" + ("BMHD" + be32(20) + bmhd) +
                              ("CMAP" + be32(768) + QByteArray(768, '\x40')) +
                              ("BODY" + be32(unsigned(body.size())) + body);
    return "FORM" + be32(unsigned(chunks.size())) + chunks;
}

// A w x h GIF of 8 bits a pixel, all of one colour (ImageMagick writes one colour in 1 bit, a
// depth the program does not take).
QByteArray flat_gif(const QString& path, int w, int h) {
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 8);
    const bool saved =
        bitmap && FreeImage_Save(FIF_GIF, bitmap, QFile::encodeName(path).constData());
    FreeImage_Unload(bitmap);
    return saved ? test_files::read_file(path) : QByteArray();
}

// A w x h Dr. Halo CUT of one grey, each row in runs of 127 pixels (two bytes each), the
// densest its count byte allows.
QByteArray flat_cut(unsigned w, unsigned h) {
    const auto le16 = [](unsigned v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    QByteArray row;
    for (unsigned x = 0; x < w; x += 127)
        row += QByteArray(1, char(0x80 | std::min(w - x, 127u))) + '\x60';
    row += '\0';
    QByteArray bytes = le16(w) + le16(h) + le16(0);
    for (unsigned y = 0; y < h; ++y) bytes += le16(unsigned(row.size())) + row;
    return bytes;
}

// A w x h XBM of all zeros written as tersely as C allows: "0," a byte (w a multiple of 8).
QByteArray terse_xbm(unsigned w, unsigned h) {
    QByteArray values;
    for (unsigned i = 0; i < w / 8 * h; ++i) values += i ? ",0" : "0";
    return QString("#define t_width %1\n#define t_height %2\nstatic char t_bits[] = {\n")
               .arg(w)
               .arg(h)
               .toLatin1() +
           values + "};\n";
}

}  // namespace

// A small file of each format with a bounded coding, its header patched to declare 20000 x
// 20000 (within the limit), is refused as damaged in one line, from the header, before a decoder
// starts or a pixel is allocated.
TEST(least_bytes, tiny_files_declaring_large_sizes_are_refused_as_damaged) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    if (!kv::image_size_refusal(forged_side, forged_side).empty())
        GTEST_SKIP() << "20000 x 20000 is beyond this machine's bitmap limit";
    QTemporaryDir dir;
    for (const coded_file& c : coded_files(dir)) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QByteArray bytes = damaged::forged_size(c.bytes, c.suffix, forged_side);
        ASSERT_NE(bytes, c.bytes);
        const QString path = dir.filePath(QString("forged %1.%2").arg(c.what, c.suffix));
        ASSERT_TRUE(test_files::write_file(path, bytes));
        const std::string line = ". It is damaged: its " + std::to_string(bytes.size()) +
                                 " bytes cannot hold the 20000x20000 pixels its header declares.\n";
        const address_space_cap cap(rlim_t(1) << 30);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't load " + encoded(path) + line);
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.failure_said());
        EXPECT_FALSE(image.size_refused());

        testing::internal::CaptureStderr();
        kv::image_freeimage from_memory;
        from_memory.loadFromData(bytes, exif_tag_map());
        const std::string memory_lines = testing::internal::GetCapturedStderr();
        // WBMP, TGA and CUT carry no signature: from memory they are not known.
        if (c.suffix != "wbmp" && c.suffix != "tga" && c.suffix != "cut")
            EXPECT_EQ(memory_lines, "Can't load image" + line);
        EXPECT_EQ(from_memory.get_bitmap(), nullptr);
    }
}

// The densest coding real encoders write, one colour throughout, is within the bound and loads;
// so are a 20000 x 20000 PNG deflated at zlib's densest and a TIFF in one deflate strip (zlib's
// fastest), each under 4 MB.
TEST(least_bytes, densest_genuine_files_pass) {
    QTemporaryDir dir;
    const QString flat = "xc:#204060";
    const QStringList size{"-size", "1024x1024"}, rle{"-compress", "RLE"};
    const struct {
        const char* what;
        QString suffix;
        QByteArray bytes;
    } cases[] = {
        {"BMP", "bmp", converted(flat, dir.filePath("f.bmp"), "BMP3", size)},
        {"TGA run-length", "tga", converted(flat, dir.filePath("f.tga"), "TGA", size + rle)},
        {"PCX", "pcx", converted(flat, dir.filePath("f.pcx"), "PCX", size)},
        {"PGM", "pgm", converted(flat, dir.filePath("f.pgm"), "PGM", size)},
        {"PPM text", "ppm",
         converted(flat, dir.filePath("t.ppm"), "PPM", size + QStringList{"-compress", "none"})},
        {"RAS run-length", "ras", flat_ras(1024, 1024)},
        {"DDS DXT1", "dds",
         converted(flat, dir.filePath("f.dds"), "DDS",
                   size + QStringList{"-define", "dds:compression=dxt1"})},
        {"HDR", "hdr", converted(flat, dir.filePath("f.hdr"), "HDR", size)},
        {"PNG", "png",
         converted(flat, dir.filePath("f.png"), "PNG24",
                   size + QStringList{"-define", "png:compression-level=9"})},
        {"MNG", "mng",
         converted(flat, dir.filePath("f.mng"), "MNG",
                   size + QStringList{"-define", "png:compression-level=9"})},
        {"PSD PackBits", "psd", converted(flat, dir.filePath("f.psd"), "PSD", size + rle)},
        {"GIF", "gif", flat_gif(dir.filePath("f.gif"), 1024, 1024)},
        {"SGI run-length", "sgi",
         converted(flat, dir.filePath("f.sgi"), "SGI", size + rle + QStringList{"-depth", "8"})},
        {"ILBM ByteRun1", "iff", flat_ilbm(1024, 1024)},
        {"TIFF PackBits", "tif", converted(flat, dir.filePath("p.tif"), "TIFF", size + rle)},
        {"TIFF LZW", "tif",
         converted(flat, dir.filePath("l.tif"), "TIFF", size + QStringList{"-compress", "LZW"})},
        {"TIFF deflate", "tif",
         converted(flat, dir.filePath("d.tif"), "TIFF", size + QStringList{"-compress", "Zip"})},
        {"XPM", "xpm", converted(flat, dir.filePath("f.xpm"), "XPM", size)},
        {"XBM", "xbm", converted(flat, dir.filePath("f.xbm"), "XBM", size)},
        {"XBM terse", "xbm", terse_xbm(1024, 1024)},
        {"CUT", "cut", flat_cut(1024, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QString("flat %1.%2").arg(c.what, c.suffix));
        ASSERT_TRUE(test_files::write_file(path, c.bytes));
        const auto least = kv::detail::least_coded_bytes(c.bytes, format_of(path));
        ASSERT_TRUE(least);
        EXPECT_EQ(least->size.width, 1024u);
        EXPECT_EQ(least->size.height, 1024u);
        EXPECT_GE(std::uint64_t(c.bytes.size()), least->least_bytes);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines.find("damaged"), std::string::npos) << lines;
        // The program takes no bitmap of 1 bit a pixel (XBM's, and ImageMagick's MNG of one colour
        // in a palette of one): it is refused, but not as damaged.
        if (c.suffix == "xbm" || c.suffix == "mng") continue;
        EXPECT_EQ(image.width(), 1024);
        EXPECT_TRUE(image.is_valid());
    }

    const QString tiff_path = dir.filePath("flat.tif");
    ASSERT_TRUE(forged::deflate_tiff(tiff_path, forged_side, forged_side));
    const struct {
        const char* what;
        FREE_IMAGE_FORMAT format;
        QByteArray bytes;
    } large[] = {{"PNG", FIF_PNG, flat_png(forged_side, forged_side)},
                 {"TIFF", FIF_TIFF, test_files::read_file(tiff_path)}};
    for (const auto& c : large) {
        SCOPED_TRACE(c.what);
        const auto least = kv::detail::least_coded_bytes(c.bytes, c.format);
        ASSERT_TRUE(least);
        EXPECT_EQ(least->size.width, forged_side);
        EXPECT_LT(c.bytes.size(), 4 << 20);
        EXPECT_GE(std::uint64_t(c.bytes.size()), least->least_bytes);
    }
}

// A file cut anywhere is read within its bytes (the prefix lies in a buffer of its own size, for
// AddressSanitizer) and gives no size or the whole file's.
TEST(least_bytes, cut_files_are_read_within_their_bytes) {
    QTemporaryDir dir;
    for (const coded_file& c : coded_files(dir)) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath("whole." + c.suffix);
        ASSERT_TRUE(test_files::write_file(path, c.bytes));
        const FREE_IMAGE_FORMAT format = format_of(path);
        const auto whole = kv::detail::least_coded_bytes(c.bytes, format);
        ASSERT_TRUE(whole);
        EXPECT_GE(std::uint64_t(c.bytes.size()), whole->least_bytes);
        for (int n = 0; n < c.bytes.size(); ++n) {
            const std::unique_ptr<char[]> own(new char[std::size_t(std::max(n, 1))]);
            std::copy(c.bytes.constData(), c.bytes.constData() + n, own.get());
            const auto cut =
                kv::detail::least_coded_bytes(QByteArray::fromRawData(own.get(), n), format);
            if (!cut) continue;
            SCOPED_TRACE(n);
            EXPECT_EQ(cut->size.width, whole->size.width);
            EXPECT_EQ(cut->size.height, whole->size.height);
        }
    }
}

// A PhotoCD's base image lies at fixed offsets: one cut short before its last byte (its header
// alone, 4,116 bytes, as a PhotoCD stripped of its images is) is refused as damaged in one line
// before a decoder starts, not filled from memory that is not the file; one of full length, made
// here (landscape or portrait) or by ImageMagick, loads at 768 x 512 with the pixels FreeImage
// reads of it.
TEST(least_bytes, a_photo_cd_loads_only_where_its_bytes_hold_its_base_image) {
    QTemporaryDir dir;
    const QByteArray whole = photo_cd::made();
    // The base image's last byte is the last one needed.
    const auto least = kv::detail::least_coded_bytes(whole, FIF_PCD);
    ASSERT_TRUE(least);
    EXPECT_EQ(least->least_bytes, std::uint64_t(photo_cd::length));
    const struct {
        const char* what;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"header alone", whole.left(4116), false},
        {"without its base image", whole.left(photo_cd::base_offset), false},
        {"a byte short", whole.left(photo_cd::length - 1), false},
        {"whole", whole, true},
        {"portrait", photo_cd::made(true), true},
        {"with bytes after", whole + QByteArray(4096, 'x'), true},
        {"ImageMagick's",
         converted("xc:#336699", dir.filePath("magick.pcd"), "PCD",
                   {"-size", "40x32", "-alpha", "off"}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QString("%1.pcd").arg(c.what));
        ASSERT_TRUE(test_files::write_file(path, c.bytes));
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        const std::string lines = testing::internal::GetCapturedStderr();
        if (!c.loads) {
            EXPECT_EQ(lines, "Can't load " + encoded(path) + ". It is damaged: its " +
                                 std::to_string(c.bytes.size()) +
                                 " bytes cannot hold the 768x512 pixels of its format.\n");
            EXPECT_EQ(image.get_bitmap(), nullptr);
            EXPECT_TRUE(image.failure_said());
            continue;
        }
        EXPECT_EQ(lines.find("Can't"), std::string::npos) << lines;
        ASSERT_TRUE(image.is_valid());
        ASSERT_EQ(image.width(), photo_cd::width);
        ASSERT_EQ(image.height(), photo_cd::height);
        // FreeImage's own load of the bytes, rows bottom-up.
        QByteArray bytes = c.bytes;
        const kv::fi_memory memory(
            FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size())));
        const kv::fi_bitmap direct(FreeImage_LoadFromMemory(FIF_PCD, memory.get(), 0));
        ASSERT_NE(direct, nullptr);
        for (const auto& [x, y] : {std::pair{0, 0}, {767, 0}, {300, 200}, {767, 511}, {0, 511}}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            RGBQUAD pixel{};
            ASSERT_TRUE(FreeImage_GetPixelColor(direct.get(), unsigned(x),
                                                unsigned(photo_cd::height - 1 - y), &pixel));
            EXPECT_EQ(image.get(x, y), 0xff000000u | unsigned(pixel.rgbRed) << 16 |
                                           unsigned(pixel.rgbGreen) << 8 | pixel.rgbBlue);
        }
    }
}

// Radiance's older run-length coding repeats the pixel before with 1,1,1,n pixels, shifted 8 bits
// further for each one in a row: a complete 551 x 276 file in it, three pixels a row, is not
// called damaged, whether or not FreeImage reads it.
TEST(least_bytes, an_hdr_in_the_older_run_length_coding_is_not_called_damaged) {
    QByteArray file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 276 +X 551\n";
    for (int y = 0; y < 276; ++y) {
        // A pixel, then 38 and 2 << 8 repeats of it: 551.
        file += QByteArray("\x80\x40\x20\x81", 4);
        file += QByteArray("\x01\x01\x01\x26", 4);
        file += QByteArray("\x01\x01\x01\x02", 4);
    }
    const auto least = kv::detail::least_coded_bytes(file, FIF_HDR);
    ASSERT_TRUE(least);
    EXPECT_EQ(least->size.width, 551u);
    EXPECT_LE(least->least_bytes, std::uint64_t(file.size()));

    QTemporaryDir dir;
    const QString path = dir.filePath("older.hdr");
    ASSERT_TRUE(test_files::write_file(path, file));
    testing::internal::CaptureStderr();
    kv::image_freeimage image(path, false, exif_tag_map());
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.find("damaged"), std::string::npos) << lines;
}

// FreeImage reads an ICO's bitmap header as 40 bytes whatever its size field says: so does the
// bound. 62 bytes declaring 23170 x 23170 (a header and nothing after it) are refused as damaged
// in one line, whatever that field is; a whole 16 x 16 icon loads, whatever it is.
TEST(least_bytes, an_ico_cut_short_is_damaged_whatever_its_header_size_field) {
    const auto le = [](std::uint32_t v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out.append(char(v >> 8 * i & 0xFF));
        return out;
    };
    // The icon directory of one image at offset 22, then its header: size field, width, height
    // of colour and mask rows, 1 plane, 32 bits, uncompressed; the rest zero.
    const auto icon = [&](std::uint32_t field, std::uint32_t side, const QByteArray& rows) {
        const QByteArray header = le(field, 4) + le(side, 4) + le(side * 2, 4) + le(1, 2) +
                                  le(32, 2) + QByteArray(24, '\0');
        return le(0, 2) + le(1, 2) + le(1, 2) + QByteArray(4, '\0') + le(1, 2) + le(32, 2) +
               le(std::uint32_t(header.size() + rows.size()), 4) + le(22, 4) + header + rows;
    };
    // 16 rows of 16 grey pixels, then the mask's 16 rows of 4 bytes.
    const QByteArray whole_rows = QByteArray(16 * 16 * 4, '\x80') + QByteArray(16 * 4, '\0');
    QTemporaryDir dir;
    for (const std::uint32_t field : {0u, 12u, 40u, 41u, 124u}) {
        SCOPED_TRACE(field);
        const QByteArray cut = icon(field, 23170, QByteArray());
        ASSERT_EQ(cut.size(), 62);
        const auto least = kv::detail::least_coded_bytes(cut, FIF_ICO);
        ASSERT_TRUE(least);
        EXPECT_EQ(least->size.width, 23170u);
        EXPECT_EQ(least->size.height, 23170u);
        const QString path = dir.filePath(QString("cut %1.ico").arg(field));
        ASSERT_TRUE(test_files::write_file(path, cut));
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't load " + encoded(path) +
                      ". It is damaged: its 62 bytes cannot hold the 23170x23170 pixels its "
                      "header declares.\n");
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.failure_said());

        const QString whole_path = dir.filePath(QString("whole %1.ico").arg(field));
        ASSERT_TRUE(test_files::write_file(whole_path, icon(field, 16, whole_rows)));
        testing::internal::CaptureStderr();
        kv::image_freeimage whole(whole_path, false, exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(whole.width(), 16);
        EXPECT_EQ(whole.height(), 16);
    }
}
