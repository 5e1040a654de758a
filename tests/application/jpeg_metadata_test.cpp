// A JPEG's XMP too large for one segment on the batch job's road: its extended XMP.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "../file_bytes.h"
#include "kv/exif/exiftool_testing.h"
#include "road_fixtures.h"

using namespace road_test;

namespace {

QByteArray segment(unsigned char marker, const QByteArray& data) {
    const int length = data.size() + 2;
    return QByteArray(1, '\xff') + char(marker) + char(length >> 8) + char(length & 0xff) + data;
}

QByteArray big_endian_32(quint32 value) {
    return QByteArray(1, char(value >> 24)) + char(value >> 16 & 0xff) + char(value >> 8 & 0xff) +
           char(value & 0xff);
}

// The JPEG with an editor's XMP too large for one segment, after its EXIF: the main packet (its
// toolkit where given, a title, a rating, the orientation, the look of a raw converter, which no
// output carries) names the MD5 of the extended XMP, which holds the keywords, more than the 1000
// items of a list that the tool's read of a file's tags takes.
// Without keywords, the same packet in one segment alone. properties: more of the main packet's.
QByteArray with_extended_xmp(const QByteArray& jpeg, const char* toolkit, int keywords,
                             const QByteArray& properties = {}) {
    const QByteArray opening =
        QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"") +
        (toolkit ? QByteArray(" x:xmptk=\"") + toolkit + "\"" : QByteArray()) +
        "><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    QByteArray rest = opening +
                      "<rdf:Description rdf:about=\"\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>";
    for (int i = 0; i < keywords; ++i)
        rest +=
            "<rdf:li>keyword " + QByteArray::number(i) + ' ' + QByteArray(480, 'k') + "</rdf:li>";
    rest += "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
    const QByteArray guid =
        QCryptographicHash::hash(rest, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray main =
        QByteArray("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>") + opening +
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
        "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" " +
        (keywords ? "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
                        guid + "\""
                  : QByteArray()) +
        "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at dusk</rdf:li></rdf:Alt>"
        "</dc:title><xmp:Rating>4</xmp:Rating><tiff:Orientation>6</tiff:Orientation>"
        "<crs:Look rdf:parseType=\"Resource\"><crs:Name>Vivid</crs:Name><crs:Amount>0.5"
        "</crs:Amount></crs:Look>" +
        properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    QByteArray segments = segment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + main);
    const QByteArray signature = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid +
                                 big_endian_32(quint32(rest.size()));
    for (int at = 0; keywords && at < rest.size(); at += 65000)
        segments += segment(0xe1, signature + big_endian_32(quint32(at)) + rest.mid(at, 65000));
    // After SOI and the segments of JFIF and EXIF.
    int at = 2;
    while (jpeg.size() > at + 8 && quint8(jpeg[at]) == 0xff &&
           (jpeg.mid(at + 4, 4) == "JFIF" || jpeg.mid(at + 4, 4) == "Exif"))
        at += 2 + (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]));
    return jpeg.left(at) + segments + jpeg.mid(at);
}

// Every tag of a file by group and name as the tool reads it with every item of its lists, each
// value as compact JSON; its file's own and derived tags left out.
std::map<std::string, std::string> all_tags(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-m", "-j", "-a", "-G1", "-n", "--", path});
    EXPECT_TRUE(tool.waitForFinished(120000));
    const QJsonObject read =
        QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
    std::map<std::string, std::string> tags;
    for (auto it = read.begin(); it != read.end(); ++it) {
        const QString group = it.key().section(':', 0, 0);
        if (it.key() == "SourceFile" ||
            QStringList{"System", "File", "ExifTool", "Composite"}.contains(group) ||
            group.startsWith("ICC"))
            continue;
        const QByteArray value =
            QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
        tags[it.key().toStdString()] = value.mid(1, value.size() - 2).toStdString();
    }
    return tags;
}

class jpeg_metadata : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

// Fault: a JPEG's extended XMP was read three times at its tag write (the copy, then the changes
// of the EXIF block and the XMP's toolkit, each on the output, parsed the packet again), at 2.2
// to 2.8 times the tool's own copy, and with the answer time of any JPEG, 60 s, of which the tool
// may take some 9 s a MB at its copy: a 7.9 MB one failed. Its read and its copy are given 10 s
// more for each MB of its XMP, and the copy reads it once. Under an answer time of 300 ms, a
// camera's JPEG with 1 MB of keywords in its extended XMP is written whole: every keyword, its
// title and rating, not its look; its EXIF as stored, upright (as its pixels) with the output's
// size and no thumbnail, and its IPTC; the XMP's toolkit its own or none, never the tool's. The
// tool says nothing of it.
TEST_F(jpeg_metadata, extended_xmp_is_copied_whole_within_its_answer_time) {
    make_image(file("thumbnail.jpg"), 16, 10);
    for (const char* toolkit : {static_cast<const char*>(nullptr), "Adobe XMP Core 9.1-c002"}) {
        SCOPED_TRACE(toolkit ? toolkit : "no toolkit");
        const QString camera =
            make_image(file("camera.jpg"), 64, 40, FIF_JPEG,
                       {"-IFD0:Make=Canon", "-IFD0:Orientation#=6", "-ExifIFD:FNumber=8",
                        "-ThumbnailImage<=" + file("thumbnail.jpg"), "-IPTC:Keywords=harbour"});
        const QString source = file("extended.jpg");
        ASSERT_TRUE(test_files::write_file(
            source, with_extended_xmp(test_files::read_file(camera), toolkit, 2000)));
        std::map<std::string, std::string> expected = all_tags(source);
        ASSERT_GT(expected["XMP-dc:Subject"].size(), 900000u);
        ASSERT_EQ(expected.count("IFD1:ThumbnailImage"), 1u);
        for (const char* gone : {"XMP-crs:LookName", "XMP-crs:LookAmount"})
            ASSERT_EQ(expected.erase(gone), 1u) << gone;
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.rfind("IFD1:", 0) == 0 ? expected.erase(it) : std::next(it);

        kv::exiftool_testing::set_request_timeout_ms(300);
        const run_result r = run(source, pixels(32, 32), output_place::chosen_folder, file("out"));
        kv::exiftool_testing::reset();
        ASSERT_TRUE(r.report.written) << r.err;
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        EXPECT_EQ(r.err.find("remarks"), std::string::npos) << r.err;
        ASSERT_EQ(image_size(r.report.output_path), QSize(20, 32));
        // Upright, at the output's size; a new digest of the extended XMP as written.
        for (const char* orientation : {"IFD0:Orientation", "XMP-tiff:Orientation"})
            expected[orientation] = "1";
        expected["ExifIFD:ExifImageWidth"] = "20";
        expected["ExifIFD:ExifImageHeight"] = "32";
        if (!toolkit) expected.erase("XMP-x:XMPToolkit");
        std::map<std::string, std::string> out = all_tags(r.report.output_path);
        EXPECT_EQ(out.count("XMP-xmpNote:HasExtendedXMP"), 1u);
        out["XMP-xmpNote:HasExtendedXMP"] = expected["XMP-xmpNote:HasExtendedXMP"];
        // Named apart: a list of a megabyte is no diff to read.
        EXPECT_TRUE(out["XMP-dc:Subject"] == expected["XMP-dc:Subject"]) << "every keyword";
        out.erase("XMP-dc:Subject");
        expected.erase("XMP-dc:Subject");
        EXPECT_EQ(out, expected);
    }
}

// Fault: from a JPEG of JFIF and no EXIF, the IFD0 that the job's changes create took its
// resolution from the XMP (whose values the read shows in place of JFIF's), or the tool's 72 dpi
// where the XMP's unit was not one of JFIF's words, where extended XMP went on from the main
// packet; the same file in one segment, and the build before, took the JFIF's. It takes the
// JFIF's as its segment holds it, on both roads: with an editor's resolution in the XMP (Capture
// One's exif properties, the tiff namespace's) and at densities and units that JFIF holds and
// the tool shows as numbers alone.
TEST_F(jpeg_metadata, a_new_ifd0_takes_the_jfif_resolution_whatever_the_xmp_holds) {
    const struct {
        const char* what;
        int unit, x, y;
        const char* xmp;  // the main packet's resolution
    } cases[] = {
        {"Capture One's", 1, 300, 300,
         "<exif:XResolution>300</exif:XResolution><exif:YResolution>300</exif:YResolution>"
         "<exif:ResolutionUnit>Inch</exif:ResolutionUnit>"},
        {"tiff's", 1, 96, 96,
         "<tiff:XResolution>300/1</tiff:XResolution><tiff:YResolution>300/1</tiff:YResolution>"
         "<tiff:ResolutionUnit>2</tiff:ResolutionUnit>"},
        {"per cm, none in XMP", 2, 118, 59, ""},
        {"no density", 1, 0, 0, "<tiff:XResolution>300/1</tiff:XResolution>"},
        {"densest, unit unknown", 7, 65535, 65535, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray jpeg = test_files::read_file(make_image(file("plain.jpg"), 64, 40));
        ASSERT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
        jpeg[13] = char(c.unit);
        jpeg[14] = char(c.x >> 8), jpeg[15] = char(c.x & 0xff);
        jpeg[16] = char(c.y >> 8), jpeg[17] = char(c.y & 0xff);
        std::map<std::string, std::string> ifd0[2];
        for (const int keywords : {0, 300}) {
            const QString source = file(keywords ? "extended.jpg" : "one_segment.jpg");
            ASSERT_TRUE(
                test_files::write_file(source, with_extended_xmp(jpeg, nullptr, keywords, c.xmp)));
            ASSERT_EQ(all_tags(source).count("XMP-xmpNote:HasExtendedXMP"), keywords ? 1u : 0u);
            const run_result r =
                run(source, pixels(32, 32), output_place::chosen_folder, file("out"));
            ASSERT_TRUE(r.report.written) << r.err;
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
            const std::map<std::string, std::string> out = all_tags(r.report.output_path);
            for (const char* name : {"XResolution", "YResolution", "ResolutionUnit"})
                ifd0[keywords != 0][name] = out.count(std::string("IFD0:") + name)
                                                ? out.at(std::string("IFD0:") + name)
                                                : "none";
        }
        EXPECT_EQ(ifd0[1], ifd0[0]);
        EXPECT_EQ(ifd0[0]["XResolution"], std::to_string(c.x));
        EXPECT_EQ(ifd0[0]["YResolution"], std::to_string(c.y));
    }
}
