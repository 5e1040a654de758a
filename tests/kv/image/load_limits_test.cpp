#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "../../address_space_cap.h"
#include "forged_files.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/image_simple.h"
#include "kv/image/size_limit.h"

namespace {

constexpr rlim_t gigabyte = rlim_t(1) << 30;

std::string encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The loader's own lines: libtiff adds lines of its own about a TIFF's tags.
std::string load_lines(const std::string& text) {
    std::istringstream in(text);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't load ", 0) == 0) lines += line + "\n";
    return lines;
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

// Only the signatures of the segments that carry a thumbnail change, and only where the whole
// signature lies within its segment and the file; the caller's bytes stay as they are.
TEST(load_limits, thumbnail_segments_hidden_within_bounds) {
    const QByteArray soi("\xFF\xD8", 2), exif("Exif\0\0", 6), hidden("xxif\0\0", 6);
    const QByteArray riff = QByteArray("RIFF\0\0\0\0WEBP", 12);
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
         soi + QByteArray("\xFF\xDA\x00\x02\x12\xFF\x00\x34\xFF\xD0\x56", 11) +
             QByteArray("\xFF\xE1\x00\x08", 4) + exif,
         soi + QByteArray("\xFF\xDA\x00\x02\x12\xFF\x00\x34\xFF\xD0\x56", 11) +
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = c.in;
        EXPECT_EQ(kv::detail::without_embedded_thumbnails(c.in).toHex(),
                  (c.out.isNull() ? c.in : c.out).toHex());
        EXPECT_EQ(c.in, before);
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
    const struct {
        QString path;
        const char* size;
    } cases[] = {{jpeg, "65000x65000"}, {tiff, "25000x25000"}, {strip, "40000x40000"}};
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
