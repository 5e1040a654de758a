#include <gtest/gtest.h>

#include <zlib.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <string>

#include "../../address_space_cap.h"
#include "../../file_bytes.h"
#include "forged_files.h"
#include "kv/image/declared_size.h"
#include "kv/image/image_simple.h"
#include "kv/image/least_bytes.h"
#include "tiff_bytes.h"

namespace {

constexpr int true_width = 37, true_height = 23;

// A 37x23 gradient written by ImageMagick as the given format (with extra options).
QByteArray converted(const QTemporaryDir& dir, const QString& format, const QStringList& options) {
    const QString path = dir.filePath("picture." + format);
    QProcess tool;
    tool.start("/usr/bin/convert", QStringList{"-size", "37x23", "gradient:red-blue"} + options +
                                       QStringList{format + ":" + path});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QByteArray();
    return test_files::read_file(path);
}

QByteArray be16(unsigned v) {
    const char bytes[] = {char(v >> 8), char(v)};
    return QByteArray(bytes, 2);
}
QByteArray be32(unsigned v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// An 8-plane ILBM of w x h, one plane row of zeros each, uncompressed.
QByteArray ilbm(unsigned w, unsigned h) {
    const unsigned row = (w + 15) / 16 * 2;
    const QByteArray bmhd = be16(w) + be16(h) + be16(0) + be16(0) + QByteArray("\x08\0\0\0", 4) +
                            be16(0) + QByteArray("\x0A\x0B", 2) + be16(w) + be16(h);
    const QByteArray cmap(256 * 3, '\x40');
    const QByteArray body(int(row * 8 * h), '\0');
    const QByteArray chunks = "ILBM" + ("BMHD" + be32(20) + bmhd) + ("CMAP" + be32(768) + cmap) +
                              ("BODY" + be32(unsigned(body.size())) + body);
    return "FORM" + be32(unsigned(chunks.size())) + chunks;
}

// A Koala Painter picture: load address 0x6000, then 10001 bytes of bitmap and colours.
QByteArray koala() {
    return QByteArray("\x00\x60", 2) + QByteArray(10001, '\x11');
}

// The offset of the first chunk of the PNG-like file with that tag, or -1.
int chunk_at(const QByteArray& file, const char* tag) {
    for (int at = 8; at + 8 <= file.size();) {
        if (file.mid(at + 4, 4) == tag) return at;
        at += 12 + int(qFromBigEndian<quint32>(file.constData() + at));
    }
    return -1;
}

// value written big-endian at offset within the data of the chunk at `chunk`, its CRC redone.
void patch_chunk(QByteArray& file, int chunk, int offset, const QByteArray& value) {
    file.replace(chunk + 8 + offset, value.size(), value);
    const int length = int(qFromBigEndian<quint32>(file.constData() + chunk));
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(file.constData() + chunk + 4), uInt(length + 4));
    file.replace(chunk + 8 + length, 4, be32(unsigned(crc)));
}

// Where a JPEG's frame header ends (its component count included): every shorter prefix tells
// no size.
int frame_end(const QByteArray& jpeg) {
    for (const char* marker : {"\xFF\xC0", "\xFF\xC2"})
        if (jpeg.indexOf(marker) > 0) return jpeg.indexOf(marker) + 10;
    return 0;
}

struct sample {
    const char* what;
    FREE_IMAGE_FORMAT format;
    QByteArray bytes;
    unsigned width, height;  // what FreeImage allocates
    int header;              // every shorter prefix tells no size
};

std::vector<sample> samples(const QTemporaryDir& dir) {
    const QStringList none;
    const QStringList eight{"-depth", "8"};
    return {
        {"GIF", FIF_GIF, converted(dir, "gif", none), true_width, true_height, 22},
        // DXT blocks: FreeImage's sides are rounded down to a multiple of 4.
        {"DDS DXT1", FIF_DDS, converted(dir, "dds", none), 36, 20, 81},
        {"DDS RGB", FIF_DDS, converted(dir, "dds", {"-define", "dds:compression=none"}), true_width,
         true_height, 81},
        {"MNG", FIF_MNG, converted(dir, "mng", none), true_width, true_height, 33},
        {"JNG", FIF_JNG, converted(dir, "jng", none), true_width, true_height, 33},
        {"JNG with alpha", FIF_JNG,
         converted(dir, "jng", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"}),
         true_width, true_height, 33},
        {"SGI", FIF_SGI, converted(dir, "sgi", eight + QStringList{"-compress", "none"}),
         true_width, true_height, 512},
        {"SGI RLE", FIF_SGI, converted(dir, "sgi", eight + QStringList{"-compress", "RLE"}),
         true_width, true_height, 512},
        {"J2K", FIF_J2K, converted(dir, "j2k", none), true_width, true_height, 45},
        {"JPEG", FIF_JPEG, converted(dir, "jpg", none), true_width, true_height,
         frame_end(converted(dir, "jpg", none))},
        {"JPEG progressive", FIF_JPEG, converted(dir, "jpg", {"-interlace", "JPEG"}), true_width,
         true_height, frame_end(converted(dir, "jpg", {"-interlace", "JPEG"}))},
        {"JP2", FIF_JP2, converted(dir, "jp2", none), true_width, true_height, 45},
        {"PICT", FIF_PICT, converted(dir, "pict", none), true_width, true_height, 522},
        {"XBM", FIF_XBM, converted(dir, "xbm", none), true_width, true_height, 20},
        {"WBMP", FIF_WBMP, converted(dir, "wbmp", none), true_width, true_height, 4},
        {"ILBM", FIF_IFF, ilbm(true_width, true_height), true_width, true_height, 40},
        {"KOALA", FIF_KOALA, koala(), 320, 200, 0},
        {"PNG", FIF_PNG, converted(dir, "png", none), true_width, true_height, 29},
    };
}

// The size FreeImage gives the decoded file.
std::pair<unsigned, unsigned> freeimage_size(const sample& s) {
    QByteArray copy = s.bytes;
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(copy.data()), DWORD(copy.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(s.format, memory, 0);
    const std::pair<unsigned, unsigned> size{bitmap ? FreeImage_GetWidth(bitmap) : 0,
                                             bitmap ? FreeImage_GetHeight(bitmap) : 0};
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
    return size;
}

// A w x h OpenEXR of RGBA floats, as FreeImage writes it; empty when it writes none.
QByteArray freeimage_exr(int w, int h) {
    kv::image_freeimage picture(w, h, kv::pixel_argb(0x80336699));
    const kv::fi_bitmap floats(FreeImage_ConvertToRGBAF(picture.get_bitmap()));
    FIMEMORY* memory = FreeImage_OpenMemory();
    BYTE* data = nullptr;
    DWORD size = 0;
    QByteArray exr;
    if (FreeImage_SaveToMemory(FIF_EXR, floats.get(), memory, 0) &&
        FreeImage_AcquireMemory(memory, &data, &size))
        exr = QByteArray(reinterpret_cast<const char*>(data), int(size));
    FreeImage_CloseMemory(memory);
    return exr;
}

std::string text(const std::optional<kv::detail::declared_dimensions>& size) {
    return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none";
}

}  // namespace

// A small valid file of each format declares the size FreeImage decodes it at; others tell none.
TEST(declared_size, valid_files_give_the_size_freeimage_allocates) {
    QTemporaryDir dir;
    for (const sample& s : samples(dir)) {
        SCOPED_TRACE(s.what);
        ASSERT_FALSE(s.bytes.isEmpty());
        const std::string expected = std::to_string(s.width) + "x" + std::to_string(s.height);
        EXPECT_EQ(text(kv::detail::declared_size(s.bytes, s.format)), expected);
        const auto decoded = freeimage_size(s);
        EXPECT_EQ(std::to_string(decoded.first) + "x" + std::to_string(decoded.second), expected);
        // Formats FreeImage loads header only are left to it.
        EXPECT_EQ(text(kv::detail::declared_size(s.bytes, FIF_TIFF)), "none");
    }
}

// An OpenEXR's data window and a WebP's first image (VP8, VP8L, a still VP8X's canvas) are
// read as the size FreeImage allocates; an animation's canvas as the largest; a header cut
// short or a data window that is empty tells none.
TEST(declared_size, exr_and_webp_sizes_are_read_as_freeimage_allocates) {
    QTemporaryDir dir;
    const QByteArray exr = freeimage_exr(true_width, true_height);
    ASSERT_FALSE(exr.isEmpty());
    // The data window moved, or made empty or vast: xMin, yMin, xMax, yMax after its name.
    const int window = exr.indexOf(QByteArray("dataWindow\0box2i\0", 17)) + 17 + 4;
    ASSERT_GT(window, 21);
    const auto with_window = [&](qint32 x0, qint32 y0, qint32 x1, qint32 y1) {
        QByteArray file = exr;
        const qint32 values[] = {x0, y0, x1, y1};
        for (int i = 0; i < 4; ++i) qToLittleEndian(values[i], file.data() + window + 4 * i);
        return file;
    };
    const QByteArray still = converted(dir, "webp", {});
    const QByteArray lossless = converted(dir, "webp", {"-define", "webp:lossless=true"});
    const QByteArray with_alpha =
        converted(dir, "webp", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"});
    QProcess tool;
    const QString animated_path = dir.filePath("animated.webp");
    tool.start("/usr/bin/convert",
               {"-size", "37x23", "xc:red", "-size", "20x10", "xc:blue", animated_path});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0);
    const QByteArray animated = test_files::read_file(animated_path);
    const struct {
        const char* what;
        FREE_IMAGE_FORMAT format;
        QByteArray bytes;
        std::string size;  // the size read, or "none"
        bool exact;
        bool decodes;  // FreeImage decodes it, at the size read
    } cases[] = {
        {"EXR", FIF_EXR, exr, "37x23", true, true},
        {"EXR window moved", FIF_EXR, with_window(-5, 0, 31, 22), "37x23", true, true},
        {"EXR window vast", FIF_EXR, with_window(0, 0, 99999, 99999), "100000x100000", true, false},
        {"EXR window empty", FIF_EXR, with_window(5, 0, 4, 22), "none", true, false},
        {"EXR cut in its header", FIF_EXR, exr.left(window + 8), "none", true, false},
        {"WebP VP8", FIF_WEBP, still, "37x23", true, true},
        {"WebP VP8L", FIF_WEBP, lossless, "37x23", true, true},
        {"WebP VP8X", FIF_WEBP, with_alpha, "37x23", true, true},
        // FreeImage 3.18 decodes no animation; its first frame would lie within the canvas.
        {"WebP animated", FIF_WEBP, animated, "37x23", false, false},
        {"WebP cut in its header", FIF_WEBP, still.left(24), "none", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 20);
        const auto read = kv::detail::header_declared_size(c.bytes, c.format);
        EXPECT_EQ(text(read ? std::optional(read->size) : std::nullopt), c.size);
        if (!read) continue;
        EXPECT_EQ(read->exact, c.exact);
        if (!c.decodes) continue;
        EXPECT_EQ(freeimage_size({c.what, c.format, c.bytes, 0, 0, 0}),
                  std::make_pair(unsigned(read->size.width), unsigned(read->size.height)));
    }
}

// An OpenEXR's header read as OpenEXR reads it: a value of a type it knows by that type, of any
// other by its size field. Attributes put before the data window of FreeImage's 64x8 file: a float
// whose size field spans a second data window (read after the float's 4 bytes), a channel list
// whose field says 0, a string and a type OpenEXR does not know that span one (skipped), a
// preview, an ID manifest; each is decoded by FreeImage at the size read, and loads and is written
// at it. A known name of another type than its own is refused by OpenEXR: no size.
TEST(declared_size, exr_header_read_as_openexr_reads_it) {
    const QByteArray exr = freeimage_exr(64, 8);
    ASSERT_FALSE(exr.isEmpty());
    const auto le32 = [](std::uint32_t v) {
        QByteArray out(4, '\0');
        qToLittleEndian(v, out.data());
        return out;
    };
    const auto attribute = [&](const char* name, const char* type, const QByteArray& value,
                               std::uint32_t size_field) {
        return QByteArray(name) + '\0' + type + '\0' + le32(size_field) + value;
    };
    const auto window = [&](std::uint32_t w, std::uint32_t h) {
        return attribute("dataWindow", "box2i", le32(0) + le32(0) + le32(w - 1) + le32(h - 1), 16);
    };
    // Its one chunk of 8 lines follows the header and its offset, which points just past itself.
    int table = 8;
    while (table + 8 <= exr.size() &&
           qFromLittleEndian<quint64>(exr.constData() + table) != quint64(table) + 8)
        ++table;
    ASSERT_LT(table + 8, exr.size());
    const int own_window = exr.indexOf(QByteArray("dataWindow\0box2i\0", 17));
    ASSERT_GT(own_window, 8);
    // The attributes put before the data window, the offset moved with the chunk.
    const auto with = [&](const QByteArray& ahead) {
        QByteArray file = exr;
        file.insert(own_window, ahead);
        const int moved = table + ahead.size();
        qToLittleEndian(qFromLittleEndian<quint64>(file.constData() + moved) + ahead.size(),
                        file.data() + moved);
        return file;
    };
    const int own_length = 17 + 4 + 16;
    const QByteArray one = le32(0x3F800000);
    const QByteArray channel_list = QByteArray("Z\0", 2) + le32(2) + QByteArray(4, '\0') + le32(1) +
                                    le32(1) + QByteArray(1, '\0');
    const QByteArray small = window(16, 10);
    const struct {
        const char* what;
        QByteArray file;
        std::string size;
    } cases[] = {
        {"as written", exr, "64x8"},
        {"a float's size field spanning the data window",
         with(small + attribute("pixelAspectRatio", "float", one, 4 + own_length)), "64x8"},
        {"another name's float spanning it",
         with(small + attribute("exposure", "float", one, 4 + own_length)), "64x8"},
        {"a channel list's size field of 0",
         with(small + attribute("layers", "chlist", channel_list, 0)), "64x8"},
        {"a string spanning a data window",
         with(attribute("comments", "string", small, std::uint32_t(small.size()))), "64x8"},
        {"an unknown type spanning a data window",
         with(attribute("notes", "blob", small, std::uint32_t(small.size()))), "64x8"},
        {"a preview",
         with(attribute("preview", "preview", le32(1) + le32(2) + QByteArray(8, '\1'), 16)),
         "64x8"},
        // Its uncompressed size, then as many bytes as its size field says.
        {"an ID manifest",
         with(attribute("manifest", "idmanifest", le32(5) + QByteArray(8, '\1'), 8)), "64x8"},
        {"the data window of another type", with(attribute("dataWindow", "box2f", small, 16)),
         "none"},
        {"a name again of another type",
         with(attribute("owner", "float", one, 4) + attribute("owner", "string", one, 4)), "none"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = kv::detail::header_declared_size(c.file, FIF_EXR);
        EXPECT_EQ(text(read ? std::optional(read->size) : std::nullopt), c.size);
        const auto decoded = freeimage_size({c.what, FIF_EXR, c.file, 0, 0, 0});
        if (!read) {
            EXPECT_EQ(decoded.first, 0u);
            continue;
        }
        EXPECT_EQ(std::to_string(decoded.first) + "x" + std::to_string(decoded.second), c.size);
        const QString path = dir.filePath(QString(c.what) + ".exr");
        ASSERT_TRUE(test_files::write_file(path, c.file));
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(image.width(), 64);
        EXPECT_EQ(image.height(), 8);
        EXPECT_TRUE(image.save(dir.filePath(QString(c.what) + ".jpg"), 90, 0));
    }
}

// libjpeg's walk to a JPEG's frame, ahead of it: what is no marker, fill bytes and a stuffed
// zero are skipped; after a bogus segment length of an APPn, COM or DNL it reads on. The size
// read is the one FreeImage decodes the file at, as its components are.
TEST(declared_size, jpeg_frame_found_as_libjpeg_finds_it) {
    QTemporaryDir dir;
    const QByteArray photo = converted(dir, "jpg", {});
    ASSERT_FALSE(photo.isEmpty());
    const struct {
        const char* what;
        QByteArray ahead;
    } cases[] = {
        {"nothing", QByteArray()},
        {"no marker", QByteArray("\x12\x34\x56", 3)},
        {"fill bytes", QByteArray("\xFF\xFF\xFF", 3)},
        {"stuffed zero", QByteArray("\xFF\x00", 2)},
        {"stuffed zero, then a length-like pair", QByteArray("\xFF\x00\xFF\x00\x7F\xFF", 6)},
        {"restart marker", QByteArray("\xFF\xD3", 2)},
        {"APP1 of length 0", QByteArray("\xFF\xE1\x00\x00", 4)},
        {"APP15 of length 1", QByteArray("\xFF\xEF\x00\x01", 4)},
        {"COM of length 0", QByteArray("\xFF\xFE\x00\x00", 4)},
        {"DNL of length 1", QByteArray("\xFF\xDC\x00\x01", 4)},
        // FreeImage's error handler lets libjpeg go on after a marker it does not know.
        {"reserved marker", QByteArray("\xFF\x61\x7F\xFF", 4)},
        {"JPG13", QByteArray("\xFF\xFD\x00\x00", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = QByteArray(photo).insert(2, c.ahead);
        const auto frame = kv::detail::jpeg_frame_header(file);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->components, 3u);
        EXPECT_EQ(frame->marker, 0xC0u);
        EXPECT_EQ(frame->precision, 8u);
        EXPECT_EQ(text(kv::detail::declared_size(file, FIF_JPEG)), "37x23");
        EXPECT_EQ(freeimage_size({c.what, FIF_JPEG, file, 0, 0, 0}),
                  std::make_pair(unsigned(true_width), unsigned(true_height)));
    }
    // A table's bogus length is libjpeg's error: no frame.
    const QByteArray table_error = QByteArray(photo).insert(2, QByteArray("\xFF\xDB\x00\x01", 4));
    EXPECT_FALSE(kv::detail::jpeg_frame_header(table_error).has_value());
    EXPECT_EQ(freeimage_size({"DQT of length 1", FIF_JPEG, table_error, 0, 0, 0}),
              std::make_pair(0u, 0u));
}

// The files that libFuzzer found decoded with a frame that the walk did not find.
TEST(declared_size, jpeg_frame_found_in_fuzzed_files) {
    const QDir folder(KV_TEST_DATA_DIR "/jpeg");
    const QStringList names = folder.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray file = test_files::read_file(folder.filePath(name));
        const auto decoded = freeimage_size({"fuzzed", FIF_JPEG, file, 0, 0, 0});
        if (!decoded.first) continue;
        const auto frame = kv::detail::jpeg_frame_header(file);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(std::make_pair(unsigned(frame->size.width), unsigned(frame->size.height)),
                  decoded);
    }
}

// A file cut anywhere gives no size or the true one, reading nothing past its end (the prefix
// lies in a buffer of its own size, for AddressSanitizer); a header cut short gives none.
TEST(declared_size, cut_files_are_read_within_their_bytes) {
    QTemporaryDir dir;
    for (const sample& s : samples(dir)) {
        SCOPED_TRACE(s.what);
        const std::string whole = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (int n = 0; n < s.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            const std::unique_ptr<char[]> own(new char[std::size_t(std::max(n, 1))]);
            std::copy(s.bytes.constData(), s.bytes.constData() + n, own.get());
            const auto size =
                kv::detail::declared_size(QByteArray::fromRawData(own.get(), n), s.format);
            if (n < s.header) {
                EXPECT_EQ(text(size), "none");
            } else if (size) {
                EXPECT_EQ(text(size), whole);
            }
        }
    }
}

// A TIFF's sides are read in every integer type that libtiff takes for them, as the size of the
// bitmap it decodes: a signed one below 0 is no size, as libtiff takes none. A file whose size is
// read has its decoder bounded by it; one whose size is not, by its bytes alone, which a TIFF in
// one deflate strip of 2000 x 2000 flat pixels (some 4 KB) passes a thousand times: it is loaded.
TEST(declared_size, tiff_sides_are_read_in_every_type_libtiff_takes) {
    const QByteArray strip = forged::deflated_zero_rows(2000, 2000, Z_BEST_COMPRESSION);
    ASSERT_FALSE(strip.isEmpty());
    const auto grey_tiff = [&](std::uint16_t type, std::uint64_t side, bool big) {
        tiff_bytes::layout l;
        l.big = big;
        l.blobs = {strip};
        l.directories = {{{256, type, 1, side},
                          {257, type, 1, side},
                          {258, 3, 1, 8},
                          {259, 3, 1, 8},
                          {262, 3, 1, 1},
                          {273, 4, 1, tiff_bytes::blob(0)},
                          {277, 3, 1, 1},
                          {278, 4, 1, side},
                          {279, 4, 1, std::uint64_t(strip.size())}}};
        return tiff_bytes::file(l);
    };
    const struct {
        const char* what;
        std::uint16_t type;
        std::uint64_t side;
        bool big;
        const char* size;  // the size read, or "none"
    } cases[] = {
        {"SHORT", 3, 2000, false, "2000x2000"},
        {"LONG", 4, 2000, false, "2000x2000"},
        {"BYTE", 1, 200, false, "200x200"},
        {"SBYTE", 6, 100, false, "100x100"},
        {"SSHORT", 8, 2000, false, "2000x2000"},
        {"SLONG", 9, 2000, false, "2000x2000"},
        {"LONG8 in a BigTIFF", 16, 2000, true, "2000x2000"},
        {"SLONG8 in a BigTIFF", 17, 2000, true, "2000x2000"},
        {"SSHORT below 0", 8, 0x10000 - 2000, false, "none"},
        {"SLONG below 0", 9, 0x100000000 - 2000, false, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = grey_tiff(c.type, c.side, c.big);
        const auto read = kv::detail::header_declared_size(file, FIF_TIFF);
        EXPECT_EQ(text(read ? std::optional(read->size) : std::nullopt), c.size);
        const std::pair<unsigned, unsigned> decoded =
            freeimage_size({c.what, FIF_TIFF, file, 0, 0, 0});
        EXPECT_EQ(std::to_string(decoded.first) + "x" + std::to_string(decoded.second),
                  read ? std::string(c.size) : "0x0");
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("signed sides.tif");
    ASSERT_TRUE(test_files::write_file(path, grey_tiff(8, 2000, false)));
    testing::internal::CaptureStderr();
    kv::image_freeimage image(path, false, exif_tag_map());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image.width(), 2000);
}

// A header patched to declare a size beyond the limit is refused with one line before FreeImage
// allocates (or, for XBM, reads the array for ever).
TEST(declared_size, forged_sizes_are_refused_before_decoding) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    QTemporaryDir dir;
    std::vector<sample> all = samples(dir);
    const auto bytes_of = [&](const char* what) {
        for (const sample& s : all)
            if (std::string(s.what) == what) return s.bytes;
        return QByteArray();
    };
    const QByteArray le_65535("\xFF\xFF", 2), be_60000 = be16(60000);

    QByteArray gif = bytes_of("GIF");
    const int descriptor = gif.indexOf(QByteArray("\x2C\0\0\0\0", 5), 13);
    ASSERT_GT(descriptor, 0);
    gif.replace(6, 2, le_65535).replace(8, 2, le_65535);
    gif.replace(descriptor + 5, 2, le_65535).replace(descriptor + 7, 2, le_65535);

    const QByteArray le32_60000("\x60\xEA\0\0", 4);
    QByteArray dxt = bytes_of("DDS DXT1"), dds = bytes_of("DDS RGB");
    dxt.replace(12, 4, le32_60000).replace(16, 4, le32_60000);
    dds.replace(12, 4, le32_60000).replace(16, 4, le32_60000);

    QByteArray mng = bytes_of("MNG");
    patch_chunk(mng, chunk_at(mng, "IHDR"), 0, be32(60000) + be32(60000));
    QByteArray jng = bytes_of("JNG with alpha");
    patch_chunk(jng, chunk_at(jng, "JHDR"), 0, be32(60000) + be32(60000));

    QByteArray sgi = bytes_of("SGI");
    sgi.replace(6, 2, be_60000).replace(8, 2, be_60000);

    // The image and its one tile in SIZ; a JP2's ihdr box agrees.
    const QByteArray siz =
        be32(60000) + be32(60000) + be32(0) + be32(0) + be32(60000) + be32(60000);
    QByteArray j2k = bytes_of("J2K");
    j2k.replace(8, siz.size(), siz);
    QByteArray jp2 = bytes_of("JP2");
    const int codestream = jp2.indexOf("\xFF\x4F\xFF\x51"), ihdr = jp2.indexOf("ihdr");
    ASSERT_GT(codestream, 0);
    ASSERT_GT(ihdr, 0);
    jp2.replace(codestream + 8, siz.size(), siz).replace(ihdr + 4, 8, be32(60000) + be32(60000));

    // The DirectBitsRect's bounds: opcode, 6 bytes, then top, left, bottom, right.
    QByteArray pict = bytes_of("PICT");
    const int direct = pict.indexOf(QByteArray("\x00\x9A", 2), 522);
    ASSERT_GT(direct, 0);
    pict.replace(direct + 12, 2, be_60000).replace(direct + 14, 2, be_60000);

    QByteArray xbm = bytes_of("XBM");
    xbm.replace("_width 37", "_width 60000").replace("_height 23", "_height 60000");
    // Multi-byte integers: 65535 is 0x83 0xFF 0x7F.
    QByteArray wbmp = bytes_of("WBMP");
    wbmp.replace(2, 2, QByteArray("\x83\xFF\x7F\x83\xFF\x7F", 6));

    const QByteArray lbm = ilbm(60000, 60000).left(2000);

    const struct {
        const char* name;
        QByteArray bytes;
        const char* size;
    } cases[] = {
        {"screen.gif", gif, "65535x65535"},    {"dxt.dds", dxt, "60000x60000"},
        {"rgb.dds", dds, "60000x60000"},       {"frame.mng", mng, "60000x60000"},
        {"alpha.jng", jng, "60000x60000"},     {"flat.sgi", sgi, "60000x60000"},
        {"stream.j2k", j2k, "60000x60000"},    {"boxes.jp2", jp2, "60000x60000"},
        {"direct.pict", pict, "60000x60000"},  {"array.xbm", xbm, "60000x60000"},
        {"one bit.wbmp", wbmp, "65535x65535"}, {"planes.lbm", lbm, "60000x60000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(test_files::write_file(path, c.bytes));
        const address_space_cap cap(rlim_t(1) << 30);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't load " + QFile::encodeName(path).toStdString() + ". Its size of " +
                      c.size + " pixels is too large: more than 536870912 pixels.\n");
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.size_refused());
    }
}
