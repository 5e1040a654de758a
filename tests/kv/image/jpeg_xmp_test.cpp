#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "../../file_bytes.h"
#include "kv/image/jpeg_xmp.h"

namespace {

QByteArray segment(unsigned char marker, const QByteArray& data) {
    const int length = data.size() + 2;
    return QByteArray(1, '\xff') + char(marker) + char(length >> 8) + char(length & 0xff) + data;
}

QByteArray packet(const char* source) {
    return QByteArray(
               "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
               "xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
               "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:source>") +
           source + "</dc:source></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// A JPEG of 16 x 8 written by QImage: SOI, its JFIF segment, the rest.
QByteArray small_jpeg() {
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray photo;
    QBuffer buffer(&photo);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPEG")) return {};
    return photo;
}

}  // namespace

// The answer time of the metadata tool on a JPEG grows with the bytes of what it parses as XMP:
// its APP1 segments of XMP's headers, of another header of XMP's, or of a packet without one,
// ahead of the first scan. What it reads as something else (EXIF, a camera's own segment, a
// comment, Photoshop's block) or not at all (after the scan) adds nothing, whatever text it
// holds; fill bytes and stray bytes before a marker are passed as the tool passes them.
TEST(jpeg_xmp, the_bytes_the_tool_parses_as_xmp) {
    QTemporaryDir dir;
    const QByteArray photo = small_jpeg();
    ASSERT_FALSE(photo.isEmpty());
    const QByteArray standard = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet("1");
    const QByteArray other_header = QByteArray("XMP\0", 4) + packet("2");
    const QByteArray no_header = packet("3");
    const QByteArray segments =
        segment(0xe1, QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + packet("exif")) +
        segment(0xe1, standard) + QByteArray("\x00\x00\xff\xff", 4) + segment(0xe1, other_header) +
        segment(0xe1, QByteArray("QVCI\0", 5) + packet("camera")) +
        segment(0xed, QByteArray("Photoshop 3.0\0", 14) + packet("photoshop")) +
        segment(0xfe, packet("comment")) + segment(0xe1, no_header);
    const QByteArray file = photo.left(2) + segments + photo.mid(2) + segment(0xe1, standard);
    EXPECT_EQ(kv::detail::jpeg_xmp_bytes(kv::detail::file_pieces(file)),
              std::uint64_t(standard.size() + other_header.size() + no_header.size()));

    // The tool reads XMP of those three only.
    const QString path = dir.filePath("segments.jpg");
    ASSERT_TRUE(test_files::write_file(path, file));
    QProcess tool;
    tool.start("exiftool", {"-a", "-m", "-s3", "-XMP-dc:Source", path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.readAllStandardOutput(), "1\n2\n3\n");

    // Cut short in a segment, the walk ends there; no JPEG has none.
    const int cut = 2 + segments.indexOf(no_header) + 10;
    EXPECT_EQ(kv::detail::jpeg_xmp_bytes(kv::detail::file_pieces(file.left(cut))),
              std::uint64_t(standard.size() + other_header.size()));
    EXPECT_EQ(kv::detail::jpeg_xmp_bytes(kv::detail::file_pieces(packet("alone"))), 0u);
}

// Fault: the walk read a byte at a time past 0xFF fill (legal before any marker), one read of
// the file each, at the load and again at the copy: a photo of 5 MB of fill took seconds. It
// reads through a window: in reads of the order of the file's size over the window's, whatever
// the fill, and finds what it finds without the fill.
TEST(jpeg_xmp, fill_bytes_cost_no_read_of_their_own) {
    QTemporaryDir dir;
    const QByteArray photo = small_jpeg();
    ASSERT_FALSE(photo.isEmpty());
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet("fill");
    const QByteArray fill(5 << 20, '\xff');
    const QByteArray file = photo.left(2) + fill + segment(0xe1, xmp) + fill + photo.mid(2);
    const QString path = dir.filePath("fill.jpg");
    ASSERT_TRUE(test_files::write_file(path, file));

    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    const kv::detail::file_pieces pieces(descriptor);
    const kv::detail::jpeg_tool_segments found = kv::detail::read_jpeg_tool_segments(pieces);
    ::close(descriptor);
    EXPECT_EQ(found.xmp_bytes, std::uint64_t(xmp.size()));
    ASSERT_TRUE(found.jfif);
    EXPECT_LE(pieces.reads(), std::uint64_t(file.size() / 65536 + 8)) << "of " << file.size();
}

// The JFIF resolution is read as the tool reads it: each field of each JFIF segment, the last
// one read winning, in any unit, at any density; a segment of another kind (JFXX) is passed
// over, and one too short for a field leaves that field as it was.
TEST(jpeg_xmp, the_jfif_resolution_is_read_as_the_tool_reads_it) {
    QTemporaryDir dir;
    const QByteArray photo = small_jpeg();
    ASSERT_FALSE(photo.isEmpty());
    const auto jfif = [](int unit, int x, int y) {
        return segment(0xe0, QByteArray("JFIF\0\x01\x02", 7) + char(unit) + char(x >> 8) +
                                 char(x & 0xff) + char(y >> 8) + char(y & 0xff) +
                                 QByteArray(2, '\0'));
    };
    const QByteArray bare =
        photo.left(2) + photo.mid(2 + 2 + (uchar(photo[4]) << 8 | uchar(photo[5])));
    ASSERT_EQ(bare.mid(2, 2), QByteArray("\xff\xdb")) << "QImage's JPEG opens with JFIF alone";
    const struct {
        const char* what;
        QByteArray segments;
        std::optional<kv::jfif_density> expected;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"one", jfif(1, 300, 300), kv::jfif_density{1, 300, 300}},
        {"two", jfif(1, 300, 300) + jfif(7, 0, 65535), kv::jfif_density{7, 0, 65535}},
        {"a short one last", jfif(2, 96, 48) + segment(0xe0, QByteArray("JFIF\0\x01\x02\x01", 8)),
         kv::jfif_density{1, 96, 48}},
        {"JFXX last",
         jfif(0, 1, 1) + segment(0xe0, QByteArray("JFXX\0\x10\x01\x00\x02\x00\x03", 11)),
         kv::jfif_density{0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = bare.left(2) + c.segments + bare.mid(2);
        const auto found = kv::detail::read_jpeg_tool_segments(kv::detail::file_pieces(file)).jfif;
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) continue;
        EXPECT_EQ(found->unit, c.expected->unit);
        EXPECT_EQ(found->x, c.expected->x);
        EXPECT_EQ(found->y, c.expected->y);

        // As the tool reads it.
        const QString path = dir.filePath("jfif.jpg");
        ASSERT_TRUE(test_files::write_file(path, file));
        QProcess tool;
        tool.start("exiftool", {"-m", "-s3", "-n", "-JFIF:ResolutionUnit", "-JFIF:XResolution",
                                "-JFIF:YResolution", path});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.readAllStandardOutput(), QByteArray::number(found->unit) + '\n' +
                                                    QByteArray::number(found->x) + '\n' +
                                                    QByteArray::number(found->y) + '\n');
    }
}
