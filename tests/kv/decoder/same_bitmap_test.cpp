#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../file_bytes.h"
#include "../image/format_samples.h"
#include "../image/tiff_bytes.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/icc_profile.h"
#include "kv/image/image_simple.h"
#include "kv/image/least_bytes.h"
#include "kv/image/tiff_directory.h"

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

kv::fi_bitmap decoded_here(const QByteArray& bytes, FREE_IMAGE_FORMAT format, int flags) {
    kv::fi_memory memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size())));
    return kv::fi_bitmap(FreeImage_LoadFromMemory(format, memory.get(), flags));
}

// The picture of the TIFFs made below: flat tiles, which LZW packs as it packs a small photo.
RGBTRIPLE tile_pixel(int x, int y) {
    return {BYTE(128 + (x / 16) * 8), BYTE((y / 12) * 25), BYTE((x / 16) * 25)};
}

// The one LZW strip (without a predictor) of the w x h tiles as ImageMagick packs it; empty
// where it could not.
QByteArray lzw_strip(const QString& dir, int w, int h) {
    QByteArray ppm =
        QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGBTRIPLE p = tile_pixel(x, y);
            ppm.append(char(p.rgbtRed)).append(char(p.rgbtGreen)).append(char(p.rgbtBlue));
        }
    const QString tiles = dir + "/tiles.ppm", packed = dir + "/tiles-lzw.tif";
    if (!test_files::write_file(tiles, ppm)) return {};
    QProcess convert;
    convert.start("/usr/bin/convert",
                  {tiles, "-compress", "LZW", "-define", "tiff:predictor=1", "-define",
                   "tiff:rows-per-strip=" + QString::number(h), packed});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0) return {};
    const QByteArray file = file_bytes(packed);
    const kv::detail::tiff_first_directory directory(file);
    std::uint64_t at = 0, size = 0;
    for (std::uint64_t i = 0; i < directory.entry_count(); ++i) {
        const int width = directory.type(i) == 3 ? 2 : 4;
        const std::uint64_t value = directory.number(directory.values_at(i, width), width);
        if (directory.tag(i) == 273 && directory.value_count(i) == 1) at = value;
        if (directory.tag(i) == 279 && directory.value_count(i) == 1) size = value;
    }
    return size && directory.within(at, size) ? file.mid(int(at), int(size)) : QByteArray();
}

// An RGB display profile of some 3 KB: a tabulated tone curve of 400 entries for each channel.
QByteArray profile_of_3_kb() {
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> table(400);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = cmsUInt16Number(
                65535.0 * std::pow(double(i) / double(table.size() - 1), 2.0 + 0.1 * c));
        curves[c] =
            cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    }
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {
        {0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    QByteArray bytes = kv::icc_profile_bytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// IPTC datasets as an application writes them into a TIFF: record 2's version, a caption and
// keywords, padded to whole 4-byte words (the tag's values are LONGs, as Adobe's are).
QByteArray iptc_block() {
    QByteArray block;
    const auto dataset = [&](char number, const QByteArray& value) {
        block.append('\x1C').append('\x02').append(number);
        block.append(char(value.size() >> 8)).append(char(value.size() & 0xFF)).append(value);
    };
    dataset('\x00', QByteArray("\x00\x02", 2));
    dataset('\x78', "The picture caption");
    for (const char* keyword : {"exiftool", "test", "picture"}) dataset('\x19', keyword);
    dataset('\x74', "Copyright notice");
    block.append(QByteArray(284 - block.size(), '\0'));
    return block;
}

// A 160 x 120 RGB TIFF laid out as ExifTool's test image: one LZW strip, an IPTC block and a
// profile of some 3 KB before it; big-endian classic TIFF unless said otherwise.
struct iptc_layout {
    const char* name;
    bool big_endian = true;
    bool big = false;             // BigTIFF
    std::uint16_t iptc_type = 4;  // LONG; 7 UNDEFINED
};

QByteArray tiff_with_iptc(const iptc_layout& l, const QByteArray& strip, const QByteArray& iptc,
                          const QByteArray& profile) {
    using tiff_bytes::blob;
    using tiff_bytes::entry;
    tiff_bytes::layout file;
    file.big_endian = l.big_endian;
    file.big = l.big;
    // Three bits per sample apart from the entry, as ExifTool's image has them; BigTIFF's entry
    // would hold them, one for all.
    const QByteArray eights =
        l.big_endian ? QByteArray("\0\x08\0\x08\0\x08", 6) : QByteArray("\x08\0\x08\0\x08\0", 6);
    file.blobs = {eights, iptc, profile, strip};
    const std::uint64_t iptc_count = l.iptc_type == 4 ? iptc.size() / 4 : iptc.size();
    file.directories = {{{254, 4, 1, 0},
                         {256, 4, 1, 160},
                         {257, 4, 1, 120},
                         l.big ? entry{258, 3, 1, 8} : entry{258, 3, 3, blob(0)},
                         {259, 3, 1, 5},
                         {262, 3, 1, 2},
                         {273, 4, 1, blob(3)},
                         {277, 3, 1, 3},
                         {278, 4, 1, 120},
                         {279, 4, 1, std::uint64_t(strip.size())},
                         {284, 3, 1, 1},
                         {317, 3, 1, 1},
                         {33723, l.iptc_type, iptc_count, blob(1)},
                         {34675, 7, std::uint64_t(profile.size()), blob(2)}}};
    return tiff_bytes::file(file);
}

// Everything the loader takes from a decoded bitmap.
void expect_same(FIBITMAP* here, FIBITMAP* apart) {
    EXPECT_EQ(FreeImage_GetImageType(apart), FreeImage_GetImageType(here));
    EXPECT_EQ(FreeImage_GetBPP(apart), FreeImage_GetBPP(here));
    EXPECT_EQ(FreeImage_GetWidth(apart), FreeImage_GetWidth(here));
    EXPECT_EQ(FreeImage_GetHeight(apart), FreeImage_GetHeight(here));
    ASSERT_EQ(FreeImage_GetPitch(apart), FreeImage_GetPitch(here));
    EXPECT_EQ(FreeImage_GetRedMask(apart), FreeImage_GetRedMask(here));
    EXPECT_EQ(FreeImage_GetGreenMask(apart), FreeImage_GetGreenMask(here));
    EXPECT_EQ(FreeImage_GetBlueMask(apart), FreeImage_GetBlueMask(here));
    EXPECT_EQ(FreeImage_GetColorType(apart), FreeImage_GetColorType(here));
    EXPECT_EQ(std::memcmp(FreeImage_GetBits(apart), FreeImage_GetBits(here),
                          std::size_t(FreeImage_GetPitch(here)) * FreeImage_GetHeight(here)),
              0);
    ASSERT_EQ(FreeImage_GetColorsUsed(apart), FreeImage_GetColorsUsed(here));
    if (FreeImage_GetPalette(here)) {
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(apart), FreeImage_GetPalette(here),
                              FreeImage_GetColorsUsed(here) * sizeof(RGBQUAD)),
                  0);
    }
    EXPECT_EQ(FreeImage_IsTransparent(apart), FreeImage_IsTransparent(here));
    ASSERT_EQ(FreeImage_GetTransparencyCount(apart), FreeImage_GetTransparencyCount(here));
    if (FreeImage_GetTransparencyCount(here)) {
        EXPECT_EQ(
            std::memcmp(FreeImage_GetTransparencyTable(apart), FreeImage_GetTransparencyTable(here),
                        FreeImage_GetTransparencyCount(here)),
            0);
    }
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(apart), FreeImage_GetDotsPerMeterX(here));
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(apart), FreeImage_GetDotsPerMeterY(here));
    const FIICCPROFILE* here_icc = FreeImage_GetICCProfile(here);
    const FIICCPROFILE* apart_icc = FreeImage_GetICCProfile(apart);
    ASSERT_EQ(apart_icc->size, here_icc->size);
    EXPECT_EQ(apart_icc->flags, here_icc->flags);
    if (here_icc->size) {
        EXPECT_EQ(std::memcmp(apart_icc->data, here_icc->data, here_icc->size), 0);
    }
}

// A file of every readable format decodes in the decoder process to the bitmap FreeImage gives
// in this process: pixels, palette, transparency, resolution and profile; and the loader takes
// every one of them that it takes from this process.
void expect_every_readable_format_decodes_as_in_process() {
    QTemporaryDir dir;
    const std::vector<samples::format_sample> files = samples::write_format_samples(dir.path());
    ASSERT_GE(files.size(), 40u);
    for (const samples::format_sample& sample : files) {
        SCOPED_TRACE(sample.suffix.toStdString());
        const QByteArray bytes = file_bytes(sample.path);
        kv::fi_memory memory(FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size())));
        FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
        if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(sample.path.toUtf8());
        const int flags = format == FIF_JPEG ? JPEG_ACCURATE : 0;
        const kv::fi_bitmap here = decoded_here(bytes, format, flags);
        ASSERT_NE(here, nullptr);

        kv::decoder::decode_request request;
        request.format = format;
        request.flags = flags;
        request.max_pixels = std::uint64_t(1) << 29;
        request.max_bitmap_bytes = std::uint64_t(1) << 32;
        // The size the program reads from the header itself, where it does, is the bitmap's; or,
        // where it is the largest bitmap the load allocates, no smaller.
        if (const auto declared = kv::detail::header_declared_size(bytes, format)) {
            const kv::detail::declared_dimensions& size = declared->size;
            if (declared->exact) {
                EXPECT_EQ(size.width, FreeImage_GetWidth(here.get()));
                EXPECT_EQ(size.height, FreeImage_GetHeight(here.get()));
            } else {
                EXPECT_GE(size.width, FreeImage_GetWidth(here.get()));
                EXPECT_GE(size.height, FreeImage_GetHeight(here.get()));
            }
            request.declared_width = size.width;
            request.declared_height = size.height;
            request.declared_exact = declared->exact;
        }
        const kv::decoder::isolated_result apart = kv::decoder::decode_isolated(bytes, request);
        ASSERT_NE(apart.bitmap, nullptr) << apart.failure << apart.lines;
        expect_same(here.get(), apart.bitmap.get());

        // Asked for rows top-down, it gives them as FreeImage_FlipVertical turns them.
        request.flipped = true;
        const kv::decoder::isolated_result upright = kv::decoder::decode_isolated(bytes, request);
        ASSERT_NE(upright.bitmap, nullptr) << upright.failure << upright.lines;
        const kv::fi_bitmap turned(FreeImage_Clone(here.get()));
        FreeImage_FlipVertical(turned.get());
        expect_same(turned.get(), upright.bitmap.get());

        // 1- and 4-bit pictures are refused, as they are in this process.
        const bool taken = FreeImage_GetBPP(here.get()) >= 8;
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        EXPECT_EQ(image.decode_file(sample.path), taken);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            lines.find(taken ? "Can't load" : "Unsupported bits per pixel") == std::string::npos,
            taken)
            << lines;
    }
}

}  // namespace

TEST(decoder, every_readable_format_decodes_as_in_process) {
    expect_every_readable_format_decodes_as_in_process();
}

// Files of every pixel type a reader gives past 8-bit RGB(A) (16-bit and float, grey to RGBA,
// CMYK and Lab as RGB), written by ImageMagick, decode in the decoder process to FreeImage's
// bitmap here: the types the program takes from a decoder are all its readers give.
TEST(decoder, every_pixel_type_a_reader_gives_decodes_as_in_process) {
    if (!QFile::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is missing";
    QTemporaryDir dir;
    const QStringList gradient{"-size", "40x32", "gradient:red-blue"};
    const QStringList alpha{"-alpha",    "set", "-channel", "A",
                            "-evaluate", "set", "50%",      "+channel"};
    const QStringList grey{"-colorspace", "gray"};
    const QStringList deep{"-depth", "16"};
    const QStringList floats{
        "-define", "quantum:format=floating-point", "-depth", "32", "-compress", "none"};
    const struct {
        const char* name;
        QStringList options;
        FREE_IMAGE_TYPE type;
    } cases[] = {
        {"grey16.tif", grey + deep, FIT_UINT16},
        {"rgba16.tif", alpha + deep, FIT_RGBA16},
        {"cmyk16.tif", QStringList{"-colorspace", "cmyk"} + deep, FIT_RGB16},
        {"lab.tif", QStringList{"-colorspace", "Lab"}, FIT_RGB16},
        {"greyf.tif", grey + floats, FIT_FLOAT},
        {"rgbf.tif", floats, FIT_RGBF},
        {"rgbaf.tif", alpha + floats, FIT_RGBAF},
        {"grey16.psd", grey + deep, FIT_UINT16},
        {"rgba16.psd", alpha + deep, FIT_RGBA16},
        {"grey16.pgm", grey + deep, FIT_UINT16},
        {"rgb16.ppm", deep, FIT_RGB16},
        {"grey.pfm", grey, FIT_FLOAT},
        {"rgb.pfm", {}, FIT_RGBF},
        {"rgb.hdr", {}, FIT_RGBF},
        {"grey16.j2k", grey + deep, FIT_UINT16},
        {"rgb16.jp2", deep, FIT_RGB16},
        {"rgba16.jp2", alpha + deep, FIT_RGBA16},
        {"rgb16.mng", deep, FIT_RGB16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        QProcess convert;
        convert.start("/usr/bin/convert", gradient + c.options + QStringList{path});
        // Its exit status is 1 for a float grey TIFF, after a warning of libtiff's: the file
        // is whole.
        ASSERT_TRUE(convert.waitForFinished(60000));
        const QByteArray bytes = file_bytes(path);
        kv::fi_memory memory(FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size())));
        FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
        if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(c.name);
        const kv::fi_bitmap here = decoded_here(bytes, format, 0);
        ASSERT_NE(here, nullptr);
        EXPECT_EQ(FreeImage_GetImageType(here.get()), c.type);

        kv::decoder::decode_request request;
        request.format = format;
        request.max_pixels = std::uint64_t(1) << 29;
        request.max_bitmap_bytes = std::uint64_t(1) << 32;
        if (const auto declared = kv::detail::header_declared_size(bytes, format)) {
            request.declared_width = declared->size.width;
            request.declared_height = declared->size.height;
            request.declared_exact = declared->exact;
        }
        const kv::decoder::isolated_result apart = kv::decoder::decode_isolated(bytes, request);
        ASSERT_NE(apart.bitmap, nullptr) << apart.failure << apart.lines;
        expect_same(here.get(), apart.bitmap.get());
    }
}

// Fault: a big-endian TIFF with an IPTC block, ExifTool's test image, ended its decoder by
// SIGSEGV on every run: FreeImage's TIFF reader swaps four times the block's bytes in place,
// past libtiff's copy of it, wherever it decodes. The loader hides the tag from FreeImage: such
// a file decodes through the program's load to its pixels and its profile, and in the decoder
// process to the bitmap FreeImage gives of the same bytes here. BigTIFF and an IPTC tag of
// UNDEFINED bytes alike; a little-endian file, whose block FreeImage reads past but leaves be.
TEST(decoder, a_tiff_with_an_iptc_block_decodes_as_in_process) {
    if (!QFile::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is missing";
    QTemporaryDir dir;
    const QByteArray strip = lzw_strip(dir.path(), 160, 120);
    ASSERT_FALSE(strip.isEmpty());
    const QByteArray iptc = iptc_block(), profile = profile_of_3_kb();
    ASSERT_GT(profile.size(), 2800);
    ASSERT_LT(profile.size(), 3600);
    const iptc_layout cases[] = {
        {"as ExifTool's test image"},
        {"IPTC of UNDEFINED bytes", true, false, 7},
        {"BigTIFF", true, true},
        {"little-endian", false},
    };
    for (const iptc_layout& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name) + ".tif");
        const QByteArray bytes = tiff_with_iptc(c, strip, iptc, profile);
        ASSERT_TRUE(test_files::write_file(path, bytes));

        // The program's load: the decoder maps the file and hides the tag in its own view.
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        const bool decoded = image.decode_file(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(decoded);
        FIBITMAP* bitmap = image.get_bitmap();
        ASSERT_EQ(FreeImage_GetWidth(bitmap), 160u);
        ASSERT_EQ(FreeImage_GetHeight(bitmap), 120u);
        ASSERT_EQ(FreeImage_GetBPP(bitmap), 24u);
        int wrong = 0;
        for (int y = 0; y < 120; ++y) {
            // Rows top-down.
            const auto* row = reinterpret_cast<const RGBTRIPLE*>(FreeImage_GetScanLine(bitmap, y));
            for (int x = 0; x < 160; ++x) {
                const RGBTRIPLE want = tile_pixel(x, y);
                wrong += std::memcmp(&row[x], &want, sizeof want) != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        const FIICCPROFILE* kept = FreeImage_GetICCProfile(bitmap);
        ASSERT_NE(kept->data, nullptr);
        EXPECT_EQ(QByteArray(static_cast<const char*>(kept->data), int(kept->size)), profile);
        EXPECT_EQ(file_bytes(path), bytes);

        // The bytes FreeImage is handed, in the decoder process and here.
        const QByteArray fed = kv::detail::without_embedded_thumbnails(bytes);
        kv::decoder::decode_request request;
        request.format = FIF_TIFF;
        request.max_pixels = std::uint64_t(1) << 29;
        request.max_bitmap_bytes = std::uint64_t(1) << 32;
        request.declared_width = 160;
        request.declared_height = 120;
        request.declared_exact = true;
        const kv::decoder::isolated_result apart = kv::decoder::decode_isolated(fed, request);
        ASSERT_NE(apart.bitmap, nullptr) << apart.failure << apart.lines;
        expect_same(decoded_here(fed, FIF_TIFF, 0).get(), apart.bitmap.get());
    }
}

// Where this process may not read a decoder's memory, the first decoder copies its pixels into
// the shared memory once asked, and every decoder after it does so from the start.
TEST(decoder, where_its_memory_may_not_be_read_the_pixels_come_through_shared_memory) {
    setenv("KV_DECODER_REMOTE_READS", "0", 1);
    expect_every_readable_format_decodes_as_in_process();
    unsetenv("KV_DECODER_REMOTE_READS");
}

// Given the file the bytes were read from, the decoder maps the file itself and makes the
// listed changes in its own view: the file stays as it was. A file that no longer has the
// bytes' size is not mapped; the bytes are decoded. (A decoder copies a file that its memory
// file already holds: this one is larger than the other tests' files.)
TEST(decoder, a_file_it_maps_itself_decodes_with_the_listed_changes_in_its_view_alone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("gradient.bmp");
    {
        const kv::fi_bitmap made(FreeImage_Allocate(1024, 1024, 24));
        for (unsigned y = 0; y < 1024; ++y) {
            BYTE* row = FreeImage_GetScanLine(made.get(), int(y));
            for (unsigned x = 0; x < 1024 * 3; ++x) row[x] = BYTE(x * 3 + y * 5);
        }
        ASSERT_TRUE(FreeImage_Save(FIF_BMP, made.get(), path.toUtf8().constData()));
    }
    const QByteArray file = file_bytes(path);
    const int n = file.size();
    // The last pixel is changed in the bytes and listed; the first is changed in the bytes alone.
    QByteArray listed_only = file;
    listed_only[n - 1] = '\x12';
    QByteArray bytes = listed_only;
    bytes[n - 1024 * 1024 * 3] = '\x34';

    struct {
        const char* name;
        bool grown;  // the file has grown since it was read
        const QByteArray& expected;
    } const cases[] = {{"mapped", false, listed_only}, {"grown", true, bytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.grown) {
            QFile grown(path);
            ASSERT_TRUE(grown.open(QIODevice::Append));
            grown.write("more");
        }
        QFile opened(path);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        kv::decoder::decode_request request;
        request.format = FIF_BMP;
        request.max_pixels = std::uint64_t(1) << 29;
        request.max_bitmap_bytes = std::uint64_t(1) << 32;
        request.origin.descriptor = opened.handle();
        request.origin.changed = {std::uint64_t(n - 1)};
        const kv::decoder::isolated_result apart = kv::decoder::decode_isolated(bytes, request);
        ASSERT_NE(apart.bitmap, nullptr) << apart.failure << apart.lines;
        const kv::fi_bitmap here = decoded_here(c.expected, FIF_BMP, 0);
        expect_same(here.get(), apart.bitmap.get());
    }
    EXPECT_EQ(file_bytes(path), file + "more");
}
