#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "../../address_space_cap.h"
#include "../../file_bytes.h"
#include "cmyk_fixtures.h"
#include "fixtures.h"
#include "forged_files.h"
#include "forged_thumbnails.h"
#include "jpeg_frames.h"
#include "kv/image/declared_size.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/image_simple.h"
#include "kv/image/png_chunks.h"
#include "kv/image/size_limit.h"
#include "png_files.h"

#include <lcms2.h>

namespace {

constexpr rlim_t gigabyte = rlim_t(1) << 30;

std::string encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

using fixture::load_lines;

// Little CMS's sRGB profile, written into the folder as srgb.icc.
QString srgb_profile(const QTemporaryDir& dir) {
    const QString path = dir.filePath("srgb.icc");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(srgb, QFile::encodeName(path).constData());
    cmsCloseProfile(srgb);
    return path;
}

}  // namespace

// The thumbnail in an Exif block is never decoded, neither a true one nor one whose SOF
// declares gigapixels; the photo around it loads.
TEST(load_limits, exif_thumbnails_are_not_decoded) {
    QTemporaryDir dir;
    const struct { int w, h; } thumbnails[] = {{0, 0}, {30000, 30000}, {65476, 65402}};
    for (const auto& t : thumbnails) {
        SCOPED_TRACE(t.w);
        if (t.w && !address_space_can_be_capped) continue;
        const QString path = dir.filePath(QString("thumbnail %1.jpg").arg(t.w));
        ASSERT_TRUE(forged::jpeg_with_thumbnail(path, 800, 500, t.w, t.h));
        const address_space_cap cap(gigabyte);
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        ASSERT_TRUE(image.decode_file(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(FreeImage_GetThumbnail(image.get_bitmap()), nullptr);
        EXPECT_EQ(image.width(), 800);
        EXPECT_EQ(image.height(), 500);

        // From memory too; the caller's bytes stay as they are.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray before(bytes.constData(), bytes.size());
        kv::image_freeimage from_memory;
        testing::internal::CaptureStdout();
        from_memory.loadFromData(bytes, exif_tag_map());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(from_memory.width(), 800);
        EXPECT_EQ(bytes, before);
    }

    // A TIFF's second page is its first one's thumbnail to FreeImage.
    const QString tiff = dir.filePath("two pages.tif");
    ASSERT_TRUE(forged::tiff_with_second_page(tiff, 300, 200, 120, 80));
    kv::image_freeimage image;
    ASSERT_TRUE(image.decode_file(tiff));
    EXPECT_EQ(FreeImage_GetThumbnail(image.get_bitmap()), nullptr);
    EXPECT_EQ(image.width(), 300);
    EXPECT_EQ(image.height(), 200);
}

// Whether two decoded bitmaps hold the same pixels, row by row.
bool same_pixels(FIBITMAP* a, FIBITMAP* b) {
    if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
        FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
        FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
        return false;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (std::memcmp(FreeImage_GetScanLine(a, int(y)), FreeImage_GetScanLine(b, int(y)),
                        FreeImage_GetLine(a)) != 0)
            return false;
    return true;
}

// FreeImage decodes the thumbnail a TIFF or PSD carries at whatever size it declares, while it
// reads the main image's header. Each kind declaring 40000 x 30000 in a few bytes is passed by:
// the main image loads to the pixels it has without the thumbnail, without a line.
TEST(load_limits, tiff_and_psd_thumbnails_are_not_decoded) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    using kind = forged::thumbnail_kind;
    const struct {
        const char* what;
        kind thumbnail;
        bool bigtiff;
    } cases[] = {{"SubIFD", kind::tiff_sub_directory, false},
                 {"SubIFD, BigTIFF", kind::tiff_sub_directory, true},
                 {"second directory", kind::tiff_next_directory, false},
                 {"second directory, BigTIFF", kind::tiff_next_directory, true},
                 {"Photoshop resources of a TIFF", kind::tiff_photoshop, false},
                 {"Photoshop 4 resources of a TIFF", kind::tiff_photoshop_4, false},
                 {"Photoshop resources of a BigTIFF", kind::tiff_photoshop, true},
                 {"PSD", kind::psd_resource, false},
                 {"PSD, Photoshop 4", kind::psd_resource_4, false}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plain = dir.filePath("plain"), forged = dir.filePath("forged");
        ASSERT_TRUE(test_files::write_file(
            plain, forged::picture_with_thumbnail(c.thumbnail, c.bigtiff, false, 300, 200, 0, 0)));
        const QByteArray bytes =
            forged::picture_with_thumbnail(c.thumbnail, c.bigtiff, true, 300, 200, 40000, 30000);
        ASSERT_TRUE(test_files::write_file(forged, bytes));
        kv::image_freeimage expected;
        ASSERT_TRUE(expected.decode_file(plain));

        const address_space_cap cap(gigabyte);
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        const bool decoded = image.decode_file(forged);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(FreeImage_GetThumbnail(image.get_bitmap()), nullptr);
        EXPECT_EQ(image.width(), 300);
        EXPECT_EQ(image.height(), 200);
        EXPECT_TRUE(same_pixels(image.get_bitmap(), expected.get_bitmap()));
        EXPECT_EQ(test_files::read_file(forged), bytes);
    }
}

// FreeImage's own parsers of a JPEG's Exif, XMP and IPTC never see them (the metadata tool
// reads the tags from the file); its ICC profile stays.
TEST(load_limits, jpeg_metadata_is_kept_from_freeimage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tagged.jpg");
    ASSERT_TRUE(forged::jpeg_declaring(path, 80, 50, 80, 50));
    QProcess tool;
    tool.start("exiftool", {"-overwrite_original", "-q", "-Make=Maker", "-XMP-dc:Title=Title",
                            "-IPTC:Keywords=Keyword", "-ICC_Profile<=" + srgb_profile(dir), path});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0);
    kv::image_freeimage image;
    ASSERT_TRUE(image.decode_file(path));
    FIBITMAP* bitmap = image.get_bitmap();
    for (FREE_IMAGE_MDMODEL model : {FIMD_EXIF_MAIN, FIMD_EXIF_RAW, FIMD_IPTC, FIMD_XMP}) {
        SCOPED_TRACE(int(model));
        EXPECT_EQ(FreeImage_GetMetadataCount(model, bitmap), 0u);
    }
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(QByteArray(static_cast<const char*>(profile->data), int(profile->size)),
              test_files::read_file(dir.filePath("srgb.icc")));
}

// The segment walk of a JPEG of just under 2 GB, whose last segment declares a length beyond
// the file: the walk ends at the file's end instead of wrapping before its start. The bytes
// are reserved, not touched but for a marker each 64 KB (128 MB in all).
TEST(load_limits, segment_walk_of_a_file_near_2_gb) {
    const std::int64_t size = std::numeric_limits<int>::max() - 64;
    QByteArray data(int(size), Qt::Uninitialized);
    ASSERT_EQ(data.size(), size);
    char* bytes = data.data();
    std::memcpy(bytes, "\xFF\xD8", 2);
    const std::int64_t step = 2 + 0xFFFF;
    std::int64_t last = 2;
    for (std::int64_t at = 2; at + 10 <= size; at += step) {
        std::memcpy(bytes + at, "\xFF\xE3\xFF\xFF", 4);  // APP3 of 65533 bytes
        last = at;
    }
    ASSERT_GT(last + step, size);
    std::memcpy(bytes + last,
                "\xFF\xE1\xFF\xFF"
                "Exif\0\0",
                10);
    const QByteArray fed = kv::detail::without_embedded_thumbnails(std::move(data));
    EXPECT_EQ(fed.size(), size);
    // The Exif segment runs past the end: its signature is changed all the same.
    EXPECT_EQ(fed.mid(int(last) + 4, 4), "xxif");
}

// Only the signatures of the segments that carry a thumbnail change (and a TIFF's links to its
// thumbnails and its IPTC tag's number), and only where the whole signature lies within its
// segment and the file; the caller's bytes stay as they are.
TEST(load_limits, thumbnail_segments_hidden_within_bounds) {
    const QByteArray soi("\xFF\xD8", 2), exif("Exif\0\0", 6), hidden("xxif\0\0", 6);
    const QByteArray riff = QByteArray("RIFF\0\0\0\0WEBP", 12);
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/\0", 29);
    const QByteArray extended("http://ns.adobe.com/xmp/extension/\0", 35);
    // An 8x8 grey frame (SOF0) and its scan's header.
    const QByteArray frame_and_scan(
        "\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"
        "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
        23);
    // A BigTIFF of one entry whose directory lies at 16 and is followed by its next link.
    auto bigtiff_ii = [](const QByteArray& link) {
        return QByteArray("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16) +
               QByteArray("\x01\0\0\0\0\0\0\0", 8) + QByteArray(20, 'e') + link;
    };
    // A classic TIFF of one entry, no next directory: what follows lies at 26.
    auto tiff_ii = [](const QByteArray& entry) {
        return QByteArray("II*\0\x08\0\0\0\x01\0", 10) + entry + QByteArray(4, '\0');
    };
    // The same of big-endian TIFFs: a classic one, and a BigTIFF whose entry (20 bytes) lies at 24.
    auto tiff_mm = [](const QByteArray& entry) {
        return QByteArray("MM\0*\0\0\0\x08\0\x01", 10) + entry + QByteArray(4, '\0');
    };
    auto bigtiff_mm = [](const QByteArray& entry) {
        return QByteArray("MM\0+\0\x08\0\0", 8) + QByteArray("\0\0\0\0\0\0\0\x10", 8) +
               QByteArray("\0\0\0\0\0\0\0\x01", 8) + entry + QByteArray(8, '\0');
    };
    // Photoshop resources: a thumbnail (1036, 1033) between two others (1037, 1039), 14 bytes
    // each with an empty name and 2 bytes of data.
    auto resource = [](char id) {
        return QByteArray("8BIM\x04", 5) + id + QByteArray("\0\0\0\0\0\x02\xAB\xCD", 8);
    };
    const QByteArray resources =
        resource('\x0D') + resource('\x0C') + resource('\x09') + resource('\x0F');
    QByteArray hidden_resources = resources;
    hidden_resources[14 + 4] = hidden_resources[28 + 4] = 'x';
    // A PSD's header, 2 bytes of colour mode data and the length of its resources.
    const QByteArray psd = QByteArray("8BPS\0\x01", 6) + QByteArray(20, '\0') +
                           QByteArray("\0\0\0\x02\x11\x22\0\0\0\x38", 10);
    const struct {
        const char* what;
        QByteArray in, out;
    } cases[] = {
        {"SOI only", soi, soi},
        {"cut in the length", soi + QByteArray("\xFF\xE1\x00", 3), {}},
        {"Exif APP1", soi + QByteArray("\xFF\xE1\x00\x08", 4) + exif,
         soi + QByteArray("\xFF\xE1\x00\x08", 4) + hidden},
        {"JFXX APP0", soi + QByteArray("\xFF\xE0\x00\x08JFXX\0\x10", 10),
         soi + QByteArray("\xFF\xE0\x00\x08xFXX\0\x10", 10)},
        {"length 0", soi + QByteArray("\xFF\xE1\x00\x00", 4) + exif, {}},
        {"signature past the file", soi + QByteArray("\xFF\xE1\x00\x08Exif", 8), {}},
        {"Exif in APP2", soi + QByteArray("\xFF\xE2\x00\x08", 4) + exif, {}},
        {"Exif APP1 after a scan",
         soi + frame_and_scan + QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56", 7) +
             QByteArray("\xFF\xE1\x00\x08", 4) + exif,
         soi + frame_and_scan + QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56", 7) +
             QByteArray("\xFF\xE1\x00\x08", 4) + hidden},
        {"after EOI", soi + QByteArray("\xFF\xD9\xFF\xE1\x00\x08", 6) + exif, {}},
        {"WebP EXIF chunk", riff + QByteArray("EXIF\x06\0\0\0", 8) + exif,
         riff + QByteArray("EXIF\x06\0\0\0", 8) + hidden},
        {"TIFF, II",
         QByteArray("II*\0\x08\0\0\0\x01\0", 10) + QByteArray(12, 'e') +
             QByteArray("\x40\0\0\0", 4),
         QByteArray("II*\0\x08\0\0\0\x01\0", 10) + QByteArray(12, 'e') + QByteArray(4, '\0')},
        {"TIFF, MM",
         QByteArray("MM\0*\0\0\0\x08\0\x01", 10) + QByteArray(12, 'e') +
             QByteArray("\0\0\0\x40", 4),
         QByteArray("MM\0*\0\0\0\x08\0\x01", 10) + QByteArray(12, 'e') + QByteArray(4, '\0')},
        {"TIFF, next link past the file",
         QByteArray("II*\0\x08\0\0\0\x01\0", 10) + QByteArray(12, 'e') + QByteArray("\x40\0\0", 3),
         {}},
        {"TIFF, directory past the file", QByteArray("II*\0\xF0\0\0\0\x01\0", 10), {}},
        {"WebP chunk past the file", riff + QByteArray("EXIF\x07\0\0\0", 8) + exif, {}},
        {"XMP APP1", soi + QByteArray("\xFF\xE1\x00\x1F", 4) + xmp,
         soi + QByteArray("\xFF\xE1\x00\x1F", 4) + "x" + xmp.mid(1)},
        {"extended XMP APP1", soi + QByteArray("\xFF\xE1\x00\x25", 4) + extended,
         soi + QByteArray("\xFF\xE1\x00\x25", 4) + "x" + extended.mid(1)},
        {"XMP signature cut by the segment's length",
         soi + QByteArray("\xFF\xE1\x00\x10", 4) + xmp,
         {}},
        {"APP13", soi + QByteArray("\xFF\xED\x00\x10Photoshop 3.0\0\x1C\x02", 18),
         soi + QByteArray("\xFF\xEF\x00\x10Photoshop 3.0\0\x1C\x02", 18)},
        {"APP2 ICC profile", soi + QByteArray("\xFF\xE2\x00\x0EICC_PROFILE\0", 16), {}},
        // Marks that libjpeg passes without a segment stand before the segments it reads.
        {"APP13 behind a reserved marker",
         soi + QByteArray("\xFF\xF0\xFF\xED\x00\x10Photoshop 3.0\0\x1C\x02", 20),
         soi + QByteArray("\xFF\xF0\xFF\xEF\x00\x10Photoshop 3.0\0\x1C\x02", 20)},
        {"XMP behind a stuffed zero and EXP",
         soi + QByteArray("\xFF\x00\xFF\xDF\xFF\xE1\x00\x1F", 8) + xmp,
         soi + QByteArray("\xFF\x00\xFF\xDF\xFF\xE1\x00\x1F", 8) + "x" + xmp.mid(1)},
        {"BigTIFF, II", bigtiff_ii(QByteArray("\x40\0\0\0\0\0\0\0", 8)),
         bigtiff_ii(QByteArray(8, '\0'))},
        {"BigTIFF, MM",
         QByteArray("MM\0+\0\x08\0\0", 8) + QByteArray("\0\0\0\0\0\0\0\x10", 8) +
             QByteArray("\0\0\0\0\0\0\0\x01", 8) + QByteArray(20, 'e') +
             QByteArray("\0\0\0\0\0\0\0\x40", 8),
         QByteArray("MM\0+\0\x08\0\0", 8) + QByteArray("\0\0\0\0\0\0\0\x10", 8) +
             QByteArray("\0\0\0\0\0\0\0\x01", 8) + QByteArray(20, 'e') + QByteArray(8, '\0')},
        {"BigTIFF, next link past the file", bigtiff_ii(QByteArray("\x40\0\0\0\0\0\0", 7)), {}},
        {"BigTIFF, offsets not of 8 bytes",
         QByteArray("II+\0\x04\0\0\0", 8) + bigtiff_ii({}).mid(8) + QByteArray("\x40\0\0\0", 4),
         {}},
        {"TIFF, SubIFD", tiff_ii(QByteArray("\x4A\x01\x0D\0\x02\0\0\0\x40\0\0\0", 12)),
         tiff_ii(QByteArray("\x4A\x01\x0D\0\0\0\0\0\x40\0\0\0", 12))},
        {"TIFF, Photoshop thumbnail",
         tiff_ii(QByteArray("\x49\x86\x07\0\x38\0\0\0\x1A\0\0\0", 12)) + resources,
         tiff_ii(QByteArray("\x49\x86\x07\0\x38\0\0\0\x1A\0\0\0", 12)) + hidden_resources},
        {"TIFF, Photoshop resources past the file",
         tiff_ii(QByteArray("\x49\x86\x07\0\x39\0\0\0\x1A\0\0\0", 12)) + resources,
         {}},
        // The IPTC tag 33723 becomes 33724, in its place among the entries.
        {"TIFF, IPTC", tiff_ii(QByteArray("\xBB\x83\x04\0\x02\0\0\0\x1A\0\0\0", 12)),
         tiff_ii(QByteArray("\xBC\x83\x04\0\x02\0\0\0\x1A\0\0\0", 12))},
        {"TIFF, MM, IPTC", tiff_mm(QByteArray("\x83\xBB\0\x07\0\0\0\x04\x1C\x02\0\0", 12)),
         tiff_mm(QByteArray("\x83\xBC\0\x07\0\0\0\x04\x1C\x02\0\0", 12))},
        {"BigTIFF, MM, IPTC",
         bigtiff_mm(QByteArray("\x83\xBB\0\x07\0\0\0\0\0\0\0\x04\x1C\x02\0\0\0\0\0\0", 20)),
         bigtiff_mm(QByteArray("\x83\xBC\0\x07\0\0\0\0\0\0\0\x04\x1C\x02\0\0\0\0\0\0", 20))},
        {"PSD thumbnails", psd + resources, psd + hidden_resources},
        {"PSD, colour mode data past the file",
         psd.left(26) + QByteArray("\xFF\xFF\xFF\xF0", 4) + resources,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = c.in;
        EXPECT_EQ(kv::detail::without_embedded_thumbnails(c.in).toHex().toStdString(),
                  (c.out.isNull() ? c.in : c.out).toHex().toStdString());
        EXPECT_EQ(c.in, before);
    }
}

// A PNG's text chunks that libpng reads (after the first IHDR, before IEND, whole within the
// file, their CRC true) become private ones with true CRCs, which libpng passes by uninflated;
// every other byte stays, and so do the caller's bytes. The changes are the positions noted.
TEST(load_limits, png_text_chunks_hidden_with_true_crcs) {
    using namespace png_files;
    const std::string text_data("Comment\0a comment", 17);
    const std::string compressed_data = std::string("Title\0\0", 7) + deflated("a title");
    const std::string xmp_data("XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>", 35);
    const std::string text = chunk("tEXt", text_data), compressed = chunk("zTXt", compressed_data),
                      xmp = chunk("iTXt", xmp_data);
    const std::string hidden = chunk("teXt", text_data) + chunk("ztXt", compressed_data);
    std::string false_crc = text;
    false_crc.back() ^= 1;
    const std::string end = chunk("IEND", ""),
                      gamma = chunk("gAMA", std::string("\0\0\xB1\x8F", 4));
    // A whole PNG with the chunks before its image data and after it.
    const auto png = [&](const std::string& before = {}, const std::string& after = {}) {
        const std::string plain = made(before);
        return plain.substr(0, plain.size() - end.size()) + after + end;
    };
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"text of each kind, before and after the image data", png(text + compressed, xmp),
         png(hidden, chunk("itXt", xmp_data))},
        {"among other chunks", png(gamma + text + chunk("tIME", "1234567")),
         png(gamma + chunk("teXt", text_data) + chunk("tIME", "1234567"))},
        {"before IHDR", signature() + text + png().substr(8), {}},
        {"a CRC that is not true", png(false_crc), {}},
        {"after IEND", png() + text, {}},
        {"cut short", header() + compressed + text.substr(0, text.size() - 1),
         header() + chunk("ztXt", compressed_data) + text.substr(0, text.size() - 1)},
        {"not text", png(chunk("TEXT", text_data) + chunk("tEXT", text_data)), {}},
        {"no PNG", "\x88" + png(text).substr(1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray in = QByteArray::fromStdString(c.in), before = in;
        const std::string out = c.out.empty() ? c.in : c.out;
        std::vector<std::uint64_t> changed, differing;
        EXPECT_EQ(kv::detail::without_embedded_thumbnails(in, &changed).toHex().toStdString(),
                  QByteArray::fromStdString(out).toHex().toStdString());
        EXPECT_EQ(in, before);
        for (std::size_t at = 0; at < out.size() && at < c.in.size(); ++at)
            if (out[at] != c.in[at]) differing.push_back(at);
        EXPECT_EQ(changed, differing);
    }
}

// A declared size beyond the limit is refused from the header, with one line, before a pixel
// is allocated.
TEST(load_limits, declared_sizes_beyond_the_limit_are_refused) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("lying.jpg"), tiff = dir.filePath("lying.tif"),
                  strip = dir.filePath("one strip.tif");
    ASSERT_TRUE(forged::jpeg_declaring(jpeg, 800, 500, 65000, 65000));
    ASSERT_TRUE(forged::tiff_declaring(tiff, 25000, 25000));
    ASSERT_TRUE(forged::deflate_tiff(strip, 40000, 40000));
    EXPECT_EQ(QFile(tiff).size(), 222);
    // libjpeg allocates a progressive frame's coefficients, the whole image's, as it starts; its
    // walk to the frame passes a stuffed zero and a reserved marker, and reads on after a bogus
    // segment length.
    const QByteArray progressive = QByteArray::fromStdString(jpeg_frames::progressive_64250());
    const QString coefficients = dir.filePath("coefficients.jpg"),
                  stuffed = dir.filePath("stuffed zero.jpg"),
                  bogus = dir.filePath("bogus length.jpg"),
                  reserved = dir.filePath("reserved marker.jpg");
    ASSERT_TRUE(test_files::write_file(coefficients, progressive));
    ASSERT_TRUE(test_files::write_file(stuffed, QByteArray(progressive).insert(2, "\xFF\x00", 2)));
    ASSERT_TRUE(test_files::write_file(
        bogus, QByteArray(progressive).insert(2, QByteArray("\xFF\xE1\x00\x00", 4))));
    ASSERT_TRUE(test_files::write_file(
        reserved, QByteArray(progressive).insert(2, QByteArray("\xFF\x61\x7F\xFF", 4))));
    const struct {
        QString path;
        const char* size;
    } cases[] = {{jpeg, "65000x65000"},         {tiff, "25000x25000"},    {strip, "40000x40000"},
                 {coefficients, "64250x64250"}, {stuffed, "64250x64250"}, {bogus, "64250x64250"},
                 {reserved, "64250x64250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const address_space_cap cap(gigabyte);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(c.path, false, exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  "Can't load " + encoded(c.path) + ". Its size of " + c.size +
                      " pixels is too large: more than 536870912 pixels.\n");
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.size_refused());

        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        testing::internal::CaptureStderr();
        kv::image_freeimage from_memory;
        from_memory.loadFromData(file.readAll(), exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  std::string("Can't load image. Its size of ") + c.size +
                      " pixels is too large: more than 536870912 pixels.\n");
        EXPECT_TRUE(from_memory.size_refused());
        from_memory.loadFromData(QByteArray(), exif_tag_map());
        EXPECT_FALSE(from_memory.size_refused());
    }
}

// A JPEG frame of a component count that FreeImage's JPEG plug-in would write past its bitmap
// with is refused in one line, whatever its kind; the counts it takes load at the frame's size.
TEST(load_limits, jpeg_frames_freeimage_cannot_take_are_refused) {
    QTemporaryDir dir;
    int n = 0;
    for (const int marker : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
        for (const int components : {1, 2, 3, 4, 5, 9, 10}) {
            SCOPED_TRACE(std::to_string(marker) + ", " + std::to_string(components));
            jpeg_frames::frame f;
            f.marker = std::uint8_t(marker);
            f.width = 47;
            f.height = 5;
            f.components = components;
            const QString path = dir.filePath(QString::number(++n) + ".jpg");
            ASSERT_TRUE(
                test_files::write_file(path, QByteArray::fromStdString(jpeg_frames::made(f))));
            testing::internal::CaptureStderr();
            kv::image_freeimage image(path, false, exif_tag_map());
            const std::string lines = load_lines(testing::internal::GetCapturedStderr());
            if (components == 1 || components == 3 || components == 4) {
                EXPECT_EQ(lines, "");
                ASSERT_NE(image.get_bitmap(), nullptr);
                EXPECT_EQ(FreeImage_GetWidth(image.get_bitmap()), 47u);
                EXPECT_EQ(FreeImage_GetHeight(image.get_bitmap()), 5u);
            } else {
                EXPECT_EQ(lines, "Can't load " + encoded(path) + ". Its JPEG frame of " +
                                     std::to_string(components) +
                                     " components is not one the JPEG decoder takes (1, 3 or "
                                     "4).\n");
                EXPECT_EQ(image.get_bitmap(), nullptr);
                EXPECT_FALSE(image.size_refused());
            }
        }
    }
    // The file of one scan, from memory.
    testing::internal::CaptureStderr();
    kv::image_freeimage image;
    image.loadFromData(QByteArray::fromStdString(jpeg_frames::nine_components()), exif_tag_map());
    EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
              "Can't load image. Its JPEG frame of 9 components is not one the JPEG decoder takes "
              "(1, 3 or 4).\n");
    EXPECT_EQ(image.get_bitmap(), nullptr);
}

// A frame that libjpeg decodes from several scans is checked with what its decode takes: the
// whole image's coefficients (each component at its sampling, in whole MCUs) beside FreeImage's

// libjpeg decodes every scan over the whole image's coefficients, bytes or none, and keeps
// every APPn and COM segment in a list it walks to its end: a JPEG of more scans or more such
// segments than encoders write is refused in one line before FreeImage sees it, from a file and
// from memory. At the bounds it loads.
TEST(load_limits, jpeg_scans_and_segments_beyond_the_bounds_are_refused) {
    using kv::detail::max_jpeg_saved_segments;
    using kv::detail::max_jpeg_scans;
    jpeg_frames::frame big;
    big.marker = 0xC2;
    big.width = 4000;
    big.height = 3000;
    jpeg_frames::frame small = big;
    small.width = 64;
    small.height = 48;
    const auto comments = jpeg_frames::with_comments;
    const std::string scans = " scans are more than the 100 the JPEG decoder takes.\n";
    const std::string segments =
        " APPn and COM segments are more than the 4096 the JPEG decoder takes.\n";
    const struct {
        const char* what;
        std::string file;
        std::string line;  // after "Can't load <name>. Its "; empty: loaded
    } cases[] = {
        {"3000 empty scans at 4000x3000", jpeg_frames::repeated_scans(big, 3000), "3000" + scans},
        {"scans at the bound", jpeg_frames::repeated_scans(small, int(max_jpeg_scans)), ""},
        {"a scan past it", jpeg_frames::repeated_scans(small, int(max_jpeg_scans) + 1),
         "101" + scans},
        {"200000 COM segments", comments(jpeg_frames::made(small), 200000), "200000" + segments},
        {"segments at the bound", comments(jpeg_frames::made(small), max_jpeg_saved_segments), ""},
        {"a segment past it", comments(jpeg_frames::made(small), max_jpeg_saved_segments + 1),
         "4097" + segments},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("many.jpg");
        const QByteArray bytes = QByteArray::fromStdString(c.file);
        ASSERT_TRUE(test_files::write_file(path, bytes));
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  c.line.empty() ? "" : "Can't load " + encoded(path) + ". Its " + c.line);
        EXPECT_EQ(image.is_valid(), c.line.empty());
        EXPECT_EQ(image.failure_said(), !c.line.empty());

        fixture::expect_memory_load(bytes, c.line);
    }
}

// Every marker libjpeg does not know is an error FreeImage lets pass, with a message each: a
// progressive JPEG of 1,000 of them between its scans loads with a handful of lines.
TEST(load_limits, jpeg_marks_libjpeg_does_not_know_say_few_lines) {
    jpeg_frames::frame f;
    f.marker = 0xC2;
    f.width = 64;
    f.height = 48;
    // Two DC scans, each of 8x6 MCUs of 3 blocks in 18 bytes (a zero bit a block), with 1,000
    // marks between them: the same mark, or ten in turn.
    const auto marked = [&](bool same) {
        std::string marks;
        for (int i = 0; i < 1000; ++i) marks += {char(0xFF), char(same ? 0x02 : 0x02 + i % 10)};
        return jpeg_frames::repeated_scans(f, 2, marks, 18);
    };
    const std::string block =
        "\nFreeImage Error (fif=2, format=JPEG Format): 'Unsupported marker type ";
    const struct {
        const char* what;
        std::string file;
        std::string lines;
    } cases[] = {
        {"one mark repeated", marked(true), block + "0x02'\nFreeImage said that 999 more times.\n"},
        {"ten marks in turn", marked(false),
         block + "0x02'\n" + block + "0x03'\n" + block +
             "0x04'\nFreeImage said 997 more messages, not shown.\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("marks.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.file.size(), 4096u);
        ASSERT_TRUE(test_files::write_file(path, QByteArray::fromStdString(c.file)));
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        EXPECT_TRUE(image.decode_file(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_EQ(image.width(), 64);
    }
}
// Fault: a JPEG of one scan was checked by its 32-bit bitmap alone, where FreeImage decodes it
// to a 24-bit one beside it (and a CMYK one with a profile twice more): a 318-byte baseline JPEG
// of 8000x8000 was allowed at a bound of 262 MB and took 531 MB. Every JPEG is checked with the
// bitmap it is decoded to and the 32-bit one made of it, a frame of several scans with its
// coefficients, a CMYK one with a profile with its second decode and the bitmap converted from
// that; the size line says what it counted.
TEST(load_limits, jpeg_load_counts_against_the_memory_bound) {
    // 4000x3000 (12,000,000 pixels) against 64 MB: 4 bytes a pixel fit, 7 do not.
    const std::uint64_t bound = std::uint64_t(64) << 20;
    const std::string too_large =
        "Can't load big.jpg. Its size of 4000x3000 pixels is too large: its decode would take ";
    const std::string allowed = ", more than the 64 MB allowed, half of the memory.\n";
    const std::string bitmaps = "the bitmap it is decoded to and the 32-bit one made of it)";
    // Turned upright, a 24-bit bitmap is turned as it is widened: the same count. A grey one is
    // turned beside itself first: 1 + 1 + 4 bytes a pixel.
    const auto turned = [](std::string line) {
        const std::string decode = "its decode would take",
                          load = "turned upright, its load would take";
        return line.replace(line.find(decode), decode.size(), load);
    };
    const std::string rgb = too_large + "80 MB (" + bitmaps + allowed;
    const std::string through_profile =
        too_large +
        "125 MB (the bitmap it is decoded to, its CMYK decode and the bitmap converted from that "
        "through its profile)" +
        allowed;
    // 3 x 500 x 375 blocks of 128 bytes beside the bitmaps.
    const std::string scans =
        too_large + "148 MB (the coefficients of its scans, " + bitmaps + allowed;
    const struct {
        std::uint8_t marker;
        int components;
        bool cmyk_profile;
        std::string lines, turned_lines;
    } cases[] = {
        {0xC0, 3, false, rgb, turned(rgb)},
        {0xC1, 3, false, rgb, turned(rgb)},
        // Grey: 1 byte a pixel and 4.
        {0xC0, 1, false, "",
         turned(too_large +
                "68 MB (the bitmap it is decoded to, its copy turned upright and the 32-bit one "
                "made of it)" +
                allowed)},
        // CMYK without a profile is converted by FreeImage alone.
        {0xC0, 4, false, rgb, turned(rgb)},
        {0xC0, 4, true, through_profile, turned(through_profile)},
        {0xC2, 3, false, scans, turned(scans)},
        {0xCA, 3, false, scans, turned(scans)},
    };
    jpeg_frames::frame f;
    f.width = 4000;
    f.height = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.marker) + " " + std::to_string(c.components) +
                     (c.cmyk_profile ? " profile" : ""));
        f.marker = c.marker;
        f.components = c.components;
        const auto frame =
            kv::detail::jpeg_frame_header(QByteArray::fromStdString(jpeg_frames::made(f)));
        ASSERT_TRUE(frame.has_value());
        testing::internal::CaptureStderr();
        EXPECT_EQ(kv::detail::jpeg_size_allowed(*frame, c.cmyk_profile, 0, "big.jpg", bound),
                  c.lines.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), c.lines);
        const kv::detail::load_pixels pixels = kv::detail::jpeg_load_pixels(*frame, c.cmyk_profile);
        if (c.components == 3)
            EXPECT_EQ(kv::detail::load_bytes(4000, 3000, pixels, true),
                      kv::detail::load_bytes(4000, 3000, pixels, false));
        testing::internal::CaptureStderr();
        EXPECT_EQ(kv::detail::turned_size_allowed(4000, 3000, pixels, "big.jpg", bound),
                  c.turned_lines.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), c.turned_lines);
    }
    // Sampled components: 35x21 at 2x2, 1x1, 1x1 has 6x4 blocks in the first (5x3 rounded up
    // to whole MCUs) and 3x2 in each other.
    f.marker = 0xC2;
    f.components = 3;
    f.width = 35;
    f.height = 21;
    f.first_sampling = 0x22;
    const auto sampled =
        kv::detail::jpeg_frame_header(QByteArray::fromStdString(jpeg_frames::made(f)));
    ASSERT_TRUE(sampled.has_value());
    EXPECT_EQ(kv::detail::jpeg_coefficient_bytes(*sampled), (24u + 6u + 6u) * 128u);
    f.components = 1;
    f.first_sampling = 0x11;
    const auto grey =
        kv::detail::jpeg_frame_header(QByteArray::fromStdString(jpeg_frames::made(f)));
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(kv::detail::jpeg_coefficient_bytes(*grey), 5u * 3u * 128u);
}

// A CMYK JPEG is counted with its second decode where the load converts it through its profile:
// the walk finds a profile that names CMYK in its first ICC_PROFILE segment, as FreeImage hands
// it over; not an RGB profile, nor none.
TEST(load_limits, jpeg_cmyk_profile_is_known_before_the_decode) {
    const QString missing = fixture::imagemagick_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    QTemporaryDir dir;
    const QString srgb = srgb_profile(dir);
    const struct {
        const char* name;
        QStringList arguments;
        bool embed;
        bool counted;
    } cases[] = {{"cmyk profile.jpg", {}, true, true},
                 {"cmyk without.jpg", {}, false, false},
                 {"rgb profile.jpg", {"-colorspace", "sRGB", "-profile", srgb}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(fixture::cmyk_picture(path, c.arguments, c.embed));
        const QByteArray bytes = test_files::read_file(path);
        ASSERT_FALSE(bytes.isEmpty());
        const kv::detail::jpeg_markers walked = kv::detail::walk_jpeg_markers(
            reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), true);
        EXPECT_EQ(kv::detail::jpeg_holds_cmyk_profile(bytes, walked), c.counted);
    }
}

// A JPEG's profile is the one FreeImage attaches to its bitmap: libjpeg joins its ICC_PROFILE
// segments by their numbers, whatever their order and lengths, those it has read when FreeImage
// asks (ahead of the scan of a frame of one, all of a progressive frame's), and gives none where
// the numbers do not hold together. Fault: the walk read "CMYK" in the segment numbered 1 alone,
// and ghostscript's CMYK profile cut into segments of 10, 62490, 62492 and 62492 bytes was counted
// without its second decode: a 4000x3000 load of 125 MB was counted as 80.
TEST(load_limits, jpeg_profile_is_joined_as_freeimage_joins_it) {
    const std::string profile =
        test_files::read_file(fixture::ghostscript_profile("default_cmyk.icc")).toStdString();
    if (profile.size() != 187484) GTEST_SKIP() << "ghostscript's CMYK profile is not installed";
    using jpeg_frames::icc_segment;
    const std::string a = profile.substr(0, 10), b = profile.substr(10, 62490),
                      c = profile.substr(62500, 62492), d = profile.substr(124992);
    const auto of_four = [](const std::string& part, int number) {
        return icc_segment(part, number, 4);
    };
    const std::string cut = of_four(a, 1) + of_four(b, 2) + of_four(c, 3) + of_four(d, 4);
    const std::string whole = profile;
    const struct {
        const char* what;
        std::uint8_t marker;
        std::string ahead, after_scan;
        std::string joined;  // empty: none
    } cases[] = {
        {"the first of 10 bytes", 0xC0, cut, "", whole},
        {"out of order", 0xC0, of_four(d, 4) + of_four(b, 2) + of_four(a, 1) + of_four(c, 3), "",
         whole},
        {"an empty one among them", 0xC0,
         icc_segment(a, 1, 5) + icc_segment("", 2, 5) + icc_segment(b, 3, 5) +
             icc_segment(c, 4, 5) + icc_segment(d, 5, 5),
         "", whole},
        {"another APP2 and one too short among them", 0xC0,
         of_four(a, 1) + of_four(b, 2) + jpeg_frames::segment(0xE2, "FPXR") +
             jpeg_frames::segment(0xE2, std::string("ICC_PROFILE\0\3", 13)) + of_four(c, 3) +
             of_four(d, 4),
         "", whole},
        {"one missing", 0xC0, of_four(a, 1) + of_four(b, 2) + of_four(d, 4), "", ""},
        {"one repeated", 0xC0, of_four(a, 1) + cut, "", ""},
        {"counts that differ", 0xC0,
         of_four(a, 1) + of_four(b, 2) + icc_segment(c, 3, 5) + of_four(d, 4), "", ""},
        {"numbered 0", 0xC0, icc_segment(profile.substr(0, 60000), 0, 1), "", ""},
        {"numbered past the count", 0xC0, cut + icc_segment("", 5, 4), "", ""},
        {"none but empty ones", 0xC0, icc_segment("", 1, 1), "", ""},
        {"the last after the scan of a frame of one", 0xC0,
         of_four(a, 1) + of_four(b, 2) + of_four(c, 3), of_four(d, 4), ""},
        {"the last after the first scan of a progressive frame", 0xC2,
         of_four(a, 1) + of_four(b, 2) + of_four(c, 3), of_four(d, 4), whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jpeg_frames::frame f;
        f.marker = c.marker;
        f.components = 4;
        std::string made = jpeg_frames::made(f);
        made.insert(made.size() - 2, c.after_scan);
        const QByteArray file = QByteArray::fromStdString(made.insert(2, c.ahead));
        const kv::detail::jpeg_markers walked = kv::detail::walk_jpeg_markers(
            reinterpret_cast<const unsigned char*>(file.constData()), file.size(), true);
        const QByteArray joined = kv::detail::jpeg_icc_profile(file, walked);
        EXPECT_EQ(joined.toStdString(), c.joined);
        EXPECT_EQ(kv::detail::jpeg_holds_cmyk_profile(file, walked), !c.joined.empty());

        kv::fi_memory memory(FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(file.constData())), DWORD(file.size())));
        const kv::fi_bitmap decoded(FreeImage_LoadFromMemory(FIF_JPEG, memory.get(), 0));
        ASSERT_TRUE(decoded);
        const FIICCPROFILE* record = FreeImage_GetICCProfile(decoded.get());
        EXPECT_EQ(QByteArray(static_cast<const char*>(record->data), int(record->size)), joined);
    }

    // Counted with its second decode and the bitmap converted from it.
    jpeg_frames::frame large;
    large.width = 4000;
    large.height = 3000;
    large.components = 4;
    const QByteArray file = QByteArray::fromStdString(jpeg_frames::made(large).insert(2, cut));
    const kv::detail::jpeg_markers walked = kv::detail::walk_jpeg_markers(
        reinterpret_cast<const unsigned char*>(file.constData()), file.size(), true);
    ASSERT_TRUE(walked.frame);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kv::detail::jpeg_size_allowed(*walked.frame,
                                               kv::detail::jpeg_holds_cmyk_profile(file, walked),
                                               file.size(), "cut.jpg", std::uint64_t(100) << 20));
    EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
              "Can't load cut.jpg. Its size of 4000x3000 pixels is too large: its decode would "
              "take 126 MB (the file's bytes, the bitmap it is decoded to, its CMYK decode and the "
              "bitmap converted from that through its profile), more than the 100 MB allowed, "
              "half of the memory.\n");
}

// A PNG is checked with the bitmap FreeImage decodes it to beside the 32-bit one made of it: a
// 4000x3000 PNG has a 32-bit bitmap of 48,000,000 bytes, within a bound of 64 MB, which 16 bits a
// sample, RGB in 24 bits or grey in 16 take it past. A 48-bit bitmap is made 64-bit first.
// Fault: the copy turned upright was counted nowhere: a 16-bit RGBA PNG took 15.3 bytes a pixel
// turned where 12 were counted, 8-bit RGB 9.5 where 7 were. Turned, a 24-bit bitmap is turned
// as it is widened; another is counted with its copy turned upright beside it, and the bitmap
// widened from that where it does not fit in the room of the one freed.
TEST(load_limits, png_bitmap_of_its_pixel_type_counts_against_the_memory_bound) {
    const std::uint64_t bound = std::uint64_t(64) << 20;
    const std::string too_large = "Can't load big.png. Its size of 4000x3000 pixels is too large: ";
    // A file of a few dozen bytes: its bytes are counted and named, within the same megabytes.
    const std::string decode = too_large + "its decode would take ";
    const std::string made = " MB (the bitmap it is decoded to and the 32-bit one made of it)";
    const std::string file_made =
        " MB (the file's bytes, the bitmap it is decoded to and the 32-bit one made of it)";
    const std::string allowed = ", more than the 64 MB allowed, half of the memory.\n";
    const std::string turned = too_large + "turned upright, its load would take ";
    const std::string copy = " MB (the bitmap it is decoded to and its copy turned upright)";
    const std::string copy_made =
        " MB (the bitmap it is decoded to, its copy turned upright and the 32-bit one made of it)";
    const struct {
        const char* what;
        unsigned depth, colour;
        std::string transparency;
        std::uint64_t bytes_a_pixel, turned_bytes_a_pixel;  // all the load takes
        std::string lines, turned_lines;
    } cases[] = {
        {"RGBA", 8, 6, "", 4, 8, "", turned + "91" + copy + allowed},
        {"grey and alpha", 8, 4, "", 4, 8, "", turned + "91" + copy + allowed},
        {"grey", 8, 0, "", 5, 6, "", turned + "68" + copy_made + allowed},
        {"palette", 8, 3, "", 5, 6, "", turned + "68" + copy_made + allowed},
        {"RGB", 8, 2, "", 7, 7, decode + "80" + file_made + allowed,
         turned + "80" + made + allowed},
        {"RGB with transparency", 8, 2, std::string(6, '\0'), 4, 8, "",
         turned + "91" + copy + allowed},
        {"16-bit grey", 16, 0, "", 6, 8, decode + "68" + file_made + allowed,
         turned + "91" + copy_made + allowed},
        {"16-bit RGB", 16, 2, "", 14, 20, decode + "160" + file_made + allowed,
         turned + "228" + copy_made + allowed},
        {"16-bit RGBA", 16, 6, "", 12, 16, decode + "137" + file_made + allowed,
         turned + "183" + copy + allowed},
        {"16-bit grey and alpha", 16, 4, "", 12, 16, decode + "137" + file_made + allowed,
         turned + "183" + copy + allowed},
        {"16-bit grey with transparency", 16, 0, std::string(2, '\0'), 12, 16,
         decode + "137" + file_made + allowed, turned + "183" + copy + allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string trns =
            c.transparency.empty() ? "" : png_files::chunk("tRNS", c.transparency);
        const QByteArray file =
            QByteArray::fromStdString(png_files::header(4000, 3000, c.depth, c.colour) + trns);
        const auto bits = kv::detail::png_bitmap_bits(file);
        ASSERT_TRUE(bits);
        const kv::detail::load_pixels pixels = kv::detail::png_load_pixels(*bits);
        EXPECT_EQ(kv::detail::load_bytes(1, 1, pixels, false), c.bytes_a_pixel);
        EXPECT_EQ(kv::detail::load_bytes(1, 1, pixels, true), c.turned_bytes_a_pixel);
        testing::internal::CaptureStderr();
        EXPECT_EQ(kv::detail::declared_size_allowed(file, FIF_PNG, "big.png", bound),
                  c.lines.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), c.lines);
        testing::internal::CaptureStderr();
        EXPECT_EQ(kv::detail::turned_size_allowed(4000, 3000, pixels, "big.png", bound),
                  c.turned_lines.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), c.turned_lines);
    }
    // A 32-bit bitmap is held to the bound as before, with the file's bytes.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kv::detail::declared_size_allowed(
        QByteArray::fromStdString(png_files::header(4000, 5000, 8, 6)), FIF_PNG, "big.png", bound));
    EXPECT_EQ(
        load_lines(testing::internal::GetCapturedStderr()),
        "Can't load big.png. Its size of 4000x5000 pixels is too large: its decode would take "
        "76 MB (the file's bytes and the bitmap it is decoded to), more than the 64 MB allowed, "
        "half of the memory.\n");
}

// The turn is known from the tags, read beside the decode: what it holds beside the decoded
// bitmap is checked between the two, before the turned copy is made. A 1024x1024 RGBA PNG
// takes 4 MB and 8 MB turned; a 24-bit one is turned as it is widened, 7 MB either way. The
// file's bytes are counted beside them: the turned copy does not fit in their room.
TEST(load_limits, a_turn_past_the_bound_fails_the_load_before_its_copy) {
    QTemporaryDir dir;
    const std::uint64_t megabyte = std::uint64_t(1) << 20;
    const std::string rgba =
        "Can't load rgba.png. Its size of 1024x1024 pixels is too large: "
        "turned upright, its load would take 8 MB (the file's bytes, the "
        "bitmap it is decoded to and its copy turned upright), more than the ";
    const struct {
        const char* name;
        int bits;
        std::uint64_t bound;
        bool and_file;  // the file's bytes more than bound
        std::string lines;
    } cases[] = {
        {"rgba.png", 32, 6 * megabyte, false, rgba + "6 MB allowed, half of the memory.\n"},
        {"rgba.png", 32, 8 * megabyte, false, rgba + "8 MB allowed, half of the memory.\n"},
        {"rgba.png", 32, 8 * megabyte, true, ""},
        {"rgb.png", 24, 6 * megabyte, false,
         "Can't load rgb.png. Its size of 1024x1024 pixels is too large: turned upright, its "
         "load would take 7 MB (the file's bytes, the bitmap it is decoded to and the 32-bit one "
         "made of it), more than the 6 MB allowed, half of the memory.\n"},
        {"rgb.png", 24, 7 * megabyte, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bound));
        const QString path = dir.filePath(c.name);
        kv::fi_bitmap picture = fixture::bitmap_32(
            1024, 1024, [](int x, int y) { return 0x80000000u | kv::pixel_argb(x << 8 | y); });
        if (c.bits == 24) picture.reset(FreeImage_ConvertTo24Bits(picture.get()));
        ASSERT_TRUE(fixture::save(picture.get(), FIF_PNG, path));
        const std::uint64_t bound =
            c.bound + (c.and_file ? std::uint64_t(QFileInfo(path).size()) : 0);
        kv::image_freeimage image;
        ASSERT_TRUE(image.decode_file(path));
        testing::internal::CaptureStderr();
        EXPECT_EQ(image.turn_allowed(c.name, bound), c.lines.empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_EQ(image.is_valid(), c.lines.empty());
        EXPECT_EQ(image.failure_said(), !c.lines.empty());
    }
}

TEST(load_limits, size_rule) {
    const std::uint64_t memory =
        std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGESIZE));
    const std::string too_many = "more than 536870912 pixels";
    const struct {
        std::uint64_t w, h;
        std::string refusal;
    } cases[] = {{0, 0, ""},
                 {800, 500, ""},
                 {23170, 23170, ""},
                 {std::uint64_t(1) << 29, 1, ""},
                 {1, std::uint64_t(1) << 29, ""},
                 {(std::uint64_t(1) << 29) + 1, 1, too_many},
                 {23171, 23171, too_many},
                 {38400, 24000, too_many},
                 {4294967295u, 4294967295u, too_many},
                 {std::uint64_t(1) << 32, std::uint64_t(1) << 32, too_many}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The pixel rule alone where 2^29 32-bit pixels fit into half of the memory.
        if (c.refusal.empty() && memory < (std::uint64_t(1) << 32)) continue;
        EXPECT_EQ(kv::image_size_refusal(c.w, c.h), c.refusal);
    }
}

// libpng's test files of a huge chunk: a 1x1 PNG of 57 bytes with one chunk declaring 1 GB, which
// libpng would allocate and clear before it finds the file short. Each is refused in one line,
// from a file and from memory, within 200 MB.
TEST(load_limits, a_png_chunk_of_1_gb_in_57_bytes_is_refused_in_one_line) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    QTemporaryDir dir;
    for (const char* type : png_files::huge_chunk_types) {
        SCOPED_TRACE(type);
        const QString path = dir.filePath(QString("huge_%1_chunk.png").arg(type));
        ASSERT_TRUE(
            test_files::write_file(path, QByteArray::fromStdString(png_files::huge_chunk(type))));
        const std::string line = std::string(". It is damaged: its ") + type +
                                 " chunk of 1073741824 bytes runs past the end of the file.\n";

        const address_space_cap cap(200 << 20);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  "Can't load " + QFile::encodeName(path).toStdString() + line);
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.failure_said());

        testing::internal::CaptureStderr();
        kv::image_freeimage from_memory;
        from_memory.loadFromData(QByteArray::fromStdString(png_files::huge_chunk(type)),
                                 exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't load image" + line);
        EXPECT_EQ(from_memory.get_bitmap(), nullptr);
    }
}

// A PNG's text loads with its image without reaching the bitmap's metadata: text stored beyond
// libpng's 8 MB bound on what it inflates, compressed text as a hostile file holds it (30 chunks
// of a few kilobytes, each of its own keyword, inflating to just under that bound), compressed
// international text and XMP. libpng passes them by uninflated; the metadata tool reads them
// from the file. Exif is read whole, and FreeImage keeps none of a PNG's.
TEST(load_limits, png_text_never_reaches_the_bitmap) {
    using namespace png_files;
    const std::string nine_mb(9 << 20, 'm');
    const std::string inflating = deflated(std::string(7999000, 'a'));
    std::string compressed;
    for (int i = 0; i < 30; ++i)
        compressed += chunk("zTXt", "Key" + std::to_string(i) + std::string("\0\0", 2) + inflating);
    const struct {
        const char* what;
        std::string chunks;
        FREE_IMAGE_MDMODEL model;
    } cases[] = {
        {"stored text", chunk("tEXt", std::string("Comment\0", 8) + nine_mb), FIMD_COMMENTS},
        {"compressed text", compressed, FIMD_COMMENTS},
        {"compressed international text",
         chunk("iTXt", std::string("Title\0\1\0\0\0", 10) + inflating), FIMD_COMMENTS},
        {"XMP", chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + nine_mb), FIMD_XMP},
        {"Exif", chunk("eXIf", std::string("MM\0*", 4) + nine_mb), FIMD_EXIF_MAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        image.loadFromData(QByteArray::fromStdString(made(c.chunks)), exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), "");
        ASSERT_NE(image.get_bitmap(), nullptr);
        EXPECT_EQ(image.width(), 1);
        EXPECT_EQ(FreeImage_GetMetadataCount(c.model, image.get_bitmap()), 0u);
    }
}

// Decoding a FIFO: exits with 0 when the load came back without an image. The child removes
// its own folder, which its exit leaves behind.
void load_fifo(const QString& path) {
    alarm(20);
    kv::image_freeimage image(path, false, exif_tag_map());
    kv::image_freeimage decoded;
    const bool got = decoded.decode_file(path);
    QDir(QFileInfo(path).path()).removeRecursively();
    std::_Exit(image.get_bitmap() || got ? 1 : 0);
}

// A FIFO is never opened for reading in a way that waits for a writer.
TEST(load_limits, a_fifo_does_not_block) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pipe.jpg");
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(load_fifo(path), testing::ExitedWithCode(0), "");
}
