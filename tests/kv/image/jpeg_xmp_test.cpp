#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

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

}  // namespace

// The answer time of the metadata tool on a JPEG grows with the bytes of what it parses as XMP:
// its APP1 segments of XMP's headers, of another header of XMP's, or of a packet without one,
// ahead of the first scan. What it reads as something else (EXIF, a camera's own segment, a
// comment, Photoshop's block) or not at all (after the scan) adds nothing, whatever text it
// holds; fill bytes and stray bytes before a marker are passed as the tool passes them.
TEST(jpeg_xmp, the_bytes_the_tool_parses_as_xmp) {
    QTemporaryDir dir;
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray photo;
    QBuffer buffer(&photo);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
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
