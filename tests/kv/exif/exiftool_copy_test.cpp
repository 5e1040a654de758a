#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "../qt_messages.h"
#include "../tag_probe.h"
#include "exif_fixtures.h"
#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/held_file.h"

using exif_test::make_jpeg;

namespace {

using tag_list = std::map<QString, QString>;

void write_file(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// An editor's XMP packet: properties of the exif namespace that it does not define, values the
// tool cannot parse, the largest unsigned rational and a value of white space only.
const char editors_xmp[] = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'
 xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:aux='http://ns.adobe.com/exif/1.0/aux/'
 xmlns:dc='http://purl.org/dc/elements/1.1/'>
<exif:Make>Canon</exif:Make><exif:Model>EOS</exif:Model><exif:XResolution>300</exif:XResolution>
<exif:DateTime>2015:06:21 02:05:56</exif:DateTime><exif:ExposureTime>1/640 sec.</exif:ExposureTime>
<exif:FNumber>f/8,0</exif:FNumber><exif:GPSLatitudeRef>N</exif:GPSLatitudeRef>
<tiff:Make>Canon</tiff:Make><tiff:Artist>Ann Example</tiff:Artist>
<aux:ApproximateFocusDistance>4294967295/1</aux:ApproximateFocusDistance>
<dc:source>
   </dc:source>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end='w'?>)";

// IPTC datasets as a camera's software stores them: the UTF-8 character set, and times of
// day without a zone.
QByteArray iptc_block() {
    QByteArray block;
    const auto dataset = [&](char record, char number, const QByteArray& value) {
        block += QByteArray("\x1c") + record + number + char(value.size() >> 8) +
                 char(value.size() & 0xff) + value;
    };
    dataset(1, 90, "\x1b%G");
    dataset(2, 0, QByteArray("\x00\x04", 2));
    dataset(2, 25, "Close-up");
    dataset(2, 60, "154444");
    dataset(2, 63, "154444");
    return block;
}

// Keywords enough that the tool stores a JPEG's XMP partly in extended XMP, after its main packet.
QStringList extended_xmp_arguments() {
    QStringList arguments;
    for (int i = 0; i < 200; ++i)
        arguments << QStringLiteral("-XMP-dc:Subject=keyword %1 %2").arg(i).arg(QString(400, 'k'));
    return arguments;
}

// A photo of the arguments' tags, whose XMP goes on in extended XMP where asked; a JPEG of 20 x 10
// to copy them into; the photo's tags as read, filtered as for a copy.
struct copy_case {
    QString photo;
    QString output;
    exif_tag_map tags;
};

}  // namespace

class exiftool_copy : public exif_test::exif_files {
protected:
    copy_case photo_and_output(const QStringList& arguments, bool extended) const {
        copy_case c;
        c.photo = tagged_jpeg("photo.jpg",
                              arguments + (extended ? extended_xmp_arguments() : QStringList()));
        c.output = file("output.jpg");
        make_jpeg(c.output, 20, 10);
        c.tags = kv::exiftool::filter_tags(kv::exiftool::read_tags(c.photo, false, false), false);
        return c;
    }
};

// Fault: tags were written back by name in their print form: copies in other groups, Flash,
// rationals, lists, line breaks and empty values were lost or changed.
TEST_F(exiftool_copy, every_tag_keeps_its_group_and_value) {
    const QString photo = tagged_jpeg("photo.jpg", tag_probe::photo_tag_arguments());
    const QString output = file("output.jpg");
    make_jpeg(output, 20, 10);
    const exif_tag_map read = kv::exiftool::read_tags(photo, false, false);
    ASSERT_EQ(read.at("Flash"), "On, Fired");  // the map keeps its print form

    ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, kv::exiftool::filter_tags(read, false)));
    tag_list expected = tag_probe::grouped_tags(photo);
    ASSERT_EQ(expected.at("XMP-dc:Subject"), R"(["Close-up","Colors","Kite, red"])");
    ASSERT_EQ(expected.at("ExifIFD:UserComment"), R"("")");
    expected.erase("XMP-crs:LookName");  // the filter's
    EXPECT_EQ(tag_probe::grouped_tags(output), expected);
    EXPECT_EQ(tag_probe::new_warnings(photo, output), QStringList());
}

// What the caller's map leaves out, changes or adds reaches the output as the map says; every
// other tag is copied as stored. So it does from a JPEG whose XMP goes on in extended XMP, whose
// blocks get the changes of their tags on the output alone, each named in its block's group:
// the tool says nothing of a name that its group does not have.
TEST_F(exiftool_copy, the_callers_changes_are_written) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended xmp" : "one xmp segment");
        auto [photo, output, tags] = photo_and_output(
            tag_probe::photo_tag_arguments() + QStringList{"-IFD0:Rating=5"}, extended);
        ASSERT_EQ(tags.count("HasExtendedXMP"), size_t(extended));
        tags.erase("Artist");
        tags.erase("Saturation");  // both of them
        tags["Model"] = "Changed";
        tags["Copyright"] = "Mine";
        tags["Keywords"] = "Changed";
        // Tags of EXIF's that the tool creates in XMP: changed in EXIF only where it holds one.
        tags["Rating"] = "2";
        tags["RatingPercent"] = "40";
        tags.erase("Orientation");
        tags["Orientation#"] = "1";  // every copy of it
        tags["ExifImageWidth"] = "20";
        qt_messages messages;
        ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, tags));
        EXPECT_EQ(messages.take(), QStringList());

        tag_list expected = tag_probe::grouped_tags(photo);
        for (const char* gone :
             {"XMP-crs:LookName", "IFD0:Artist", "ExifIFD:Saturation", "XMP-crs:Saturation"}) {
            expected.erase(gone);
        }
        expected["IFD0:Model"] = R"("Changed")";
        expected["IFD0:Copyright"] = R"("Mine")";
        expected["IPTC:Keywords"] = R"("Changed")";
        expected["IFD0:Rating"] = "2";
        expected["XMP-xmp:Rating"] = "2";
        expected["XMP-microsoft:RatingPercent"] = "40";
        expected["IFD0:Orientation"] = "1";
        expected["XMP-tiff:Orientation"] = "1";
        expected["ExifIFD:ExifImageWidth"] = "20";
        tag_list out = tag_probe::grouped_tags(output);
        // The digest of the extended XMP as written.
        if (extended) out["XMP-xmpNote:HasExtendedXMP"] = expected["XMP-xmpNote:HasExtendedXMP"];
        EXPECT_EQ(out, expected);
    }
}

// Fault: from a JPEG of a JFIF resolution and no EXIF whose XMP goes on in extended XMP, the
// IFD0 that the job's changes create took the output's own resolution (72 dpi), where the copy
// of one XMP segment gives it the source's. Fault: it then took the resolution the read shows,
// which is the XMP's where the XMP has one; it takes the JFIF segment's.
TEST_F(exiftool_copy, a_created_ifd0_takes_the_sources_jfif_resolution) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended xmp" : "one xmp segment");
        // The XMP's resolution is what the read shows; the JFIF segment's is given as the
        // program reads it.
        auto [photo, output, tags] = photo_and_output(
            {"-JFIF:XResolution=300", "-JFIF:YResolution=200", "-JFIF:ResolutionUnit=None",
             "-XMP-tiff:XResolution=72", "-XMP-dc:Title=Harbour"},
            extended);
        ASSERT_EQ(tags.count("HasExtendedXMP"), size_t(extended));
        ASSERT_EQ(tags.count("ExifByteOrder"), 0u);
        ASSERT_EQ(tags.at("XResolution"), "72");
        tags["Orientation#"] = "1";
        tags["ExifImageWidth"] = "20";
        kv::source_text text;
        text.jfif = kv::jfif_density{0, 300, 200};
        ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, tags, text));

        const tag_list out = tag_probe::grouped_tags(output);
        for (const auto& [name, value] :
             {std::pair{"XResolution", "300"}, {"YResolution", "200"}, {"ResolutionUnit", "0"}}) {
            EXPECT_EQ(out.at(QStringLiteral("JFIF:") + name), value) << name;
        }
        EXPECT_EQ(out.at("IFD0:XResolution"), "300");
        EXPECT_EQ(out.at("IFD0:YResolution"), "200");
        EXPECT_EQ(out.at("IFD0:ResolutionUnit"), "1");  // none, in EXIF's numbers
        EXPECT_EQ(out.at("XMP-dc:Title"), R"("Harbour")");
    }
}

TEST_F(exiftool_copy, a_missing_source_fails) {
    const QString output = file("output.jpg");
    make_jpeg(output);
    EXPECT_FALSE(kv::exiftool::copy_tags(file("missing.jpg"), output, {{"Artist", "x"}}));
    EXPECT_EQ(tag_probe::grouped_tags(output).count("IFD0:Artist"), 0u);
}

// Fault: a copy handed the read of a source that has gone since counted as written: the tool
// says so on its error stream only. Also from a JPEG, whose copy has a fallback, and whose
// other commands on the output succeed.
TEST_F(exiftool_copy, a_source_gone_since_its_read_fails) {
    struct kind {
        const char* name;
        const char* format;
    };
    for (const kind& k : {kind{"a.jpg", "JPG"}, kind{"a.png", "PNG"}}) {
        SCOPED_TRACE(k.name);
        const QString source = file(k.name);
        ASSERT_TRUE(QImage(12, 8, QImage::Format_RGB32).save(source, k.format));
        ASSERT_TRUE(exif_test::run_exiftool({"-overwrite_original", "-XMP-dc:Title=Gone", source}));
        const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
        ASSERT_TRUE(QFile::rename(source, source + ".moved"));
        const QString output = file(QStringLiteral("out-") + k.format + ".jpg");
        make_jpeg(output);
        EXPECT_FALSE(kv::exiftool::start_copy_tags(source, output,
                                                   kv::exiftool::filter_tags(held, false), held)
                         ->finish());
        EXPECT_EQ(tag_probe::grouped_tags(output).count("XMP-dc:Title"), 0u);
    }
}

// Fault: a source that the tool could no longer read when it came to the copy (cut short since
// its read) counted as written: the tool warns of it on its error stream only, and the
// command's status stays 0. Fault: so did a source held open since its load and emptied since
// (another program writing it anew): beside the file dates it copies, the tool only warns that
// it is empty. Cut to a byte or two, it is taken for another type, which its read did not. The
// copy fails, and says what the tool said of the source.
TEST_F(exiftool_copy, a_source_that_cannot_be_read_at_the_copy_fails) {
    struct cut_case {
        const char* name;
        const char* format;
        bool held;  // reached through the file held open since its read, else by its name
        int size;
        const char* said;
    };
    const cut_case cases[] = {{"a.jpg", "JPG", false, 100, "JPEG format error"},
                              {"a.png", "PNG", false, 60, "Truncated PNG image"},
                              {"b.jpg", "JPG", true, 0, "File is empty"},
                              {"c.jpg", "JPG", true, 1, "File format error"},
                              {"d.jpg", "JPG", true, 2, "File format error"},
                              {"e.jpg", "JPG", true, 100, "JPEG format error"},
                              {"b.png", "PNG", true, 0, "File is empty"},
                              {"c.png", "PNG", true, 60, "Truncated PNG image"}};
    for (const cut_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(c.size));
        const QString source = file(c.name);
        ASSERT_TRUE(QImage(12, 8, QImage::Format_RGB32).save(source, c.format));
        ASSERT_TRUE(exif_test::run_exiftool({"-overwrite_original", "-XMP-dc:Title=Cut", source}));
        const kv::held_file held_source(source);
        const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
        ASSERT_TRUE(QFile::resize(source, c.size));
        const QString output = file(QStringLiteral("out-") + c.name);
        make_jpeg(output);
        const auto copy =
            kv::exiftool::start_copy_tags(source, output, kv::exiftool::filter_tags(held, false),
                                          held, c.held ? held_source.reach() : QString());
        EXPECT_FALSE(copy->finish());
        EXPECT_EQ(copy->failure(),
                  QStringLiteral("the metadata tool could not read the source: ") + c.said);
        EXPECT_EQ(tag_probe::grouped_tags(output).count("XMP-dc:Title"), 0u);
        EXPECT_FALSE(kv::exiftool::copy_tags(source, output, {{"Artist", "x"}}));
    }
}

// A source held open is copied from the file itself, whatever its name names by now: here
// another file, renamed over it.
TEST_F(exiftool_copy, a_held_source_gives_its_own_tags) {
    const QString source = tagged_jpeg("a.jpg", {"-XMP-dc:Title=Held"});
    const kv::held_file held_source(source);
    ASSERT_TRUE(held_source.is_open());
    const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
    const QString decoy = tagged_jpeg("decoy.jpg", {"-XMP-dc:Title=Decoy", "-Make=Decoy"});
    ASSERT_EQ(
        std::rename(QFile::encodeName(decoy).constData(), QFile::encodeName(source).constData()),
        0);
    const QString output = file("output.jpg");
    make_jpeg(output);
    EXPECT_TRUE(kv::exiftool::start_copy_tags(source, output,
                                              kv::exiftool::filter_tags(held, false), held,
                                              held_source.reach())
                    ->finish());
    const tag_list out = tag_probe::grouped_tags(output);
    EXPECT_EQ(out.count("XMP-dc:Title") ? out.at("XMP-dc:Title") : QString(), R"("Held")");
    EXPECT_EQ(out.count("IFD0:Make"), 0u);
}

// A value longer than a read takes (text that a PNG stores compressed may inflate to gigabytes)
// reads as the tool's placeholder of binary data, one of the bound's length in full; a copy,
// made with a read of its own or with the read held, takes both from the file as stored.
TEST_F(exiftool_copy, values_past_the_reads_bound_are_copied_from_the_file) {
    const QString png = file("text.png");
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    ASSERT_TRUE(image.save(png, "PNG"));
    const QByteArray at_bound(65536, 'b'), past_bound(65537, 'p');
    write_file(file("title.txt"), at_bound);
    write_file(file("description.txt"), past_bound);
    ASSERT_TRUE(exif_test::run_exiftool({"-overwrite_original", "-api", "Compress=1",
                                         "-PNG:Title<=" + file("title.txt"),
                                         "-PNG:Description<=" + file("description.txt"), png}));
    // A long value that differs is shown by its first characters and its length.
    const auto shown = [](const QString& value) {
        return value.size() <= 80 ? value
                                  : value.left(20) + QStringLiteral("... (%1)").arg(value.size());
    };
    const QString title = QString::fromLatin1(at_bound),
                  description = QString::fromLatin1(past_bound);
    const exif_tag_map read = kv::exiftool::read_tags(png, false, false);
    EXPECT_TRUE(read.at("Title") == title) << shown(read.at("Title")).toStdString();
    EXPECT_EQ(shown(read.at("Description")), "(Binary data 65537 bytes, use -b option to extract)");

    const exif_tag_map tags = kv::exiftool::filter_tags(read, false);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        const QString output = file(held ? "held.jpg" : "own.jpg");
        make_jpeg(output, 20, 10);
        EXPECT_TRUE(held ? kv::exiftool::start_copy_tags(png, output, tags, read)->finish()
                         : kv::exiftool::copy_tags(png, output, tags));
        tag_list out = tag_probe::grouped_tags(output);
        EXPECT_TRUE(out["XMP-dc:Title"] == '"' + title + '"')
            << shown(out["XMP-dc:Title"]).toStdString();
        EXPECT_TRUE(out["XMP-dc:Description"] == '"' + description + '"')
            << shown(out["XMP-dc:Description"]).toStdString();
    }
}

// Fault: a source that the tool warns of whenever it reads it failed its copy, though it had not
// changed since its read, which had said the same ("Processing JPEG-like data after unknown
// 30-byte header" of a JPEG with bytes ahead of its data, as some tools write them, or of a TGA
// whose pixels look like a JPEG or a TIFF). Copied through the file held or by its name, it
// gives its tags; cut since its read, the tool says another thing of it, which fails the copy.
TEST_F(exiftool_copy, a_warning_that_the_read_gave_as_well_fails_no_copy) {
    const QString tagged = tagged_jpeg("tagged.jpg", {"-XMP-dc:Title=Behind"});
    struct warned_case {
        const char* name;
        QByteArray bytes;
        const char* warning;
        bool tagged;  // its Title comes along
        int cut;      // its size once cut, which the tool tells
        const char* cut_said;
    };
    const warned_case cases[] = {
        {"junk.jpg", QByteArray(30, 'J') + exif_test::file_bytes(tagged),
         "Processing JPEG-like data after unknown 30-byte header", true, 0, "File is empty"},
        {"jpeg-like.tga", exif_test::tga_with_pixels_like("\xff\xd8\xff"),
         "Processing JPEG-like data after unknown 23-byte header", false, 1, "Unknown file type"},
        {"tiff-like.tga", exif_test::tga_with_pixels_like(QByteArray("II*\0\x08\0\0\0", 8)),
         "Processing TIFF-like data after unknown 23-byte header", false, 1, "Unknown file type"},
    };
    for (const warned_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = file(c.name);
        write_file(source, c.bytes);
        const kv::held_file held_source(source);
        const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
        ASSERT_EQ(held.count("Warning") ? held.at("Warning") : QString(), c.warning);
        const exif_tag_map tags = kv::exiftool::filter_tags(held, false);
        for (const QString& reach : {held_source.reach(), QString()}) {
            const QString output =
                file(QStringLiteral("out-%1-%2.jpg").arg(c.name).arg(reach.size()));
            make_jpeg(output);
            const auto copy = kv::exiftool::start_copy_tags(source, output, tags, held, reach);
            EXPECT_TRUE(copy->finish()) << copy->failure().toStdString();
            const tag_list out = tag_probe::grouped_tags(output);
            EXPECT_EQ(out.count("XMP-dc:Title") ? out.at("XMP-dc:Title") : QString(),
                      c.tagged ? QStringLiteral(R"("Behind")") : QString());
            EXPECT_TRUE(kv::exiftool::copy_tags(source, output, tags));
        }
        ASSERT_TRUE(QFile::resize(source, c.cut));
        const QString output = file(QStringLiteral("out-%1-cut.jpg").arg(c.name));
        make_jpeg(output);
        const auto copy =
            kv::exiftool::start_copy_tags(source, output, tags, held, held_source.reach());
        EXPECT_FALSE(copy->finish());
        EXPECT_EQ(copy->failure(),
                  QStringLiteral("the metadata tool could not read the source: ") + c.cut_said);
    }
}

// Fault: from a camera's or an editor's JPEG, private XMP properties, values the tool cannot
// parse, the Interoperability IFD, IPTC's character set, Photoshop's IPTC digest were lost;
// rationals, IPTC times and XMP values were rewritten from their read form; the thumbnail's
// directory stayed without its thumbnail. Each kind of file, copied, keeps every tag as stored
// but the thumbnail's directory, and draws no new warning.
TEST_F(exiftool_copy, a_cameras_and_an_editors_tags_survive_as_stored) {
    write_file(file("editor.xmp"), editors_xmp);
    write_file(file("iptc.bin"), iptc_block());
    make_jpeg(file("thumbnail.jpg"), 16, 12);
    struct kind {
        const char* name;
        QStringList arguments;
        QStringList must_keep;
        QStringList then = {};  // a second run of the tool
    };
    const kind kinds[] = {
        {"xmp beside exif",
         {"-IFD0:Make=Canon", "-IFD0:Model=EOS", "-IFD0:XResolution=300",
          "-IFD0:Artist=Ann Example", "-ExifIFD:ExposureTime=1/640", "-GPS:GPSLatitudeRef=N",
          "-XMP<=" + file("editor.xmp")},
         {"XMP-exif:Make", "XMP-dc:Source"}},
        {"iptc and photoshop",
         {"-IPTC<=" + file("iptc.bin")},
         {"IPTC:CodedCharacterSet", "Photoshop:IPTCDigest"},
         {"-Photoshop:IPTCDigest=new"}},
        {"interoperability ifd",
         {"-InteropIFD:InteropIndex=R98", "-InteropIFD:InteropVersion=0100",
          "-ExifIFD:OffsetSchema=-3600"},
         {"InteropIFD:InteropIndex"}},
        {"rationals",
         {"-ExifIFD:FocalPlaneXResolution=1234567/999983", "-ExifIFD:FNumber=71/10",
          "-GPS:GPSLatitude=56/1 9/1 2159582/10000", "-ExifIFD:ExposureCompensation=-2/3"},
         {"ExifIFD:FocalPlaneXResolution"}},
        {"thumbnail",
         {"-IFD0:Make=Canon", "-ThumbnailImage<=" + file("thumbnail.jpg")},
         {"IFD1:ThumbnailImage"}},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString photo = tagged_jpeg("photo.jpg", k.arguments);
        if (!k.then.isEmpty()) {
            ASSERT_TRUE(exif_test::run_exiftool(QStringList{"-overwrite_original"} + k.then +
                                                QStringList{photo}));
        }
        const QString output = file("output.jpg");
        make_jpeg(output, 20, 10);
        const exif_tag_map read = kv::exiftool::read_tags(photo, false, false);
        ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, kv::exiftool::filter_tags(read, false)));

        tag_list expected = tag_probe::grouped_tags(photo);
        for (const QString& name : k.must_keep)
            ASSERT_EQ(expected.count(name), 1u) << name.toStdString();
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.startsWith("IFD1:") ? expected.erase(it) : std::next(it);
        EXPECT_EQ(tag_probe::grouped_tags(output), expected);
        EXPECT_EQ(tag_probe::new_warnings(photo, output), QStringList());
    }
}

// The XMP keeps its toolkit as stored where the job changes the XMP (the tool would sign it
// with its own name), and a packet that names its toolkit only stays.
TEST_F(exiftool_copy, the_xmp_keeps_its_toolkit) {
    struct packet_case {
        const char* name;
        const char* properties;
    };
    const packet_case cases[] = {
        {"turned", "<tiff:Orientation>6</tiff:Orientation><tiff:Make>Canon</tiff:Make>"},
        {"toolkit only", ""},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file("editor.xmp"),
                   QByteArray("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                              "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Editor 1.0  '>"
                              "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                              "<rdf:Description rdf:about='' "
                              "xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>") +
                       c.properties +
                       "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>");
        const QString photo = tagged_jpeg("photo.jpg", {"-XMP<=" + file("editor.xmp")});
        const QString output = file("output.jpg");
        make_jpeg(output, 20, 10);
        exif_tag_map tags =
            kv::exiftool::filter_tags(kv::exiftool::read_tags(photo, false, false), false);
        tags.erase("Orientation");
        tags["Orientation#"] = "1";
        ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, tags));

        const auto xmp_of = [](const QString& path) {
            tag_list xmp = tag_probe::grouped_tags(path);
            for (auto it = xmp.begin(); it != xmp.end();)
                it = it->first.startsWith("XMP-") ? std::next(it) : xmp.erase(it);
            return xmp;
        };
        tag_list expected = xmp_of(photo);
        ASSERT_EQ(expected.at("XMP-x:XMPToolkit"), R"("Editor 1.0  ")");
        if (expected.count("XMP-tiff:Orientation")) expected["XMP-tiff:Orientation"] = "1";
        EXPECT_EQ(xmp_of(output), expected);
    }
}

namespace {

// A JPEG's EXIF block as bytes, to change entries of its IFD0 and IFD1 in place.
struct exif_bytes {
    explicit exif_bytes(const QString& path)
        : bytes(exif_test::file_bytes(path)),
          tiff(bytes.indexOf(QByteArray("Exif\0\0", 6)) + 6),
          little(bytes.mid(tiff, 2) == "II") {}
    quint32 number(int at, int size) const {
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint32 byte = quint8(bytes[at + (little ? i : size - 1 - i)]);
            value |= byte << (8 * i);
        }
        return value;
    }
    void set(int at, int size, quint32 value) {
        for (int i = 0; i < size; ++i)
            bytes[at + (little ? i : size - 1 - i)] = char(value >> (8 * i));
    }
    // Where the entry of tag starts in IFD0 (ifd 0) or IFD1 (ifd 1); -1 for none.
    int entry(int ifd, quint16 tag) const {
        int start = tiff + int(number(tiff + 4, 4));
        for (int i = 0; i < ifd; ++i)
            start = tiff + int(number(start + 2 + 12 * int(number(start, 2)), 4));
        for (quint32 e = 0; e < number(start, 2); ++e) {
            const int at = start + 2 + 12 * int(e);
            if (number(at, 2) == tag) return at;
        }
        return -1;
    }
    QByteArray bytes;
    int tiff;
    bool little;
};

// Points IFD0's ExifIFD pointer of a JPEG's EXIF block past its end.
void break_exif_pointer(const QString& path) {
    exif_bytes exif(path);
    ASSERT_GT(exif.tiff, 5);
    const int at = exif.entry(0, 0x8769);
    ASSERT_GE(at, 0);
    exif.bytes.replace(at + 8, 4, QByteArray("\x7f\xff\x00\x00", 4));
    write_file(path, exif.bytes);
}

}  // namespace

namespace {

// A copy made one of the two ways, started and finished or at once, succeeds without a cause.
void expect_copied(bool started, const QString& photo, const QString& output,
                   const exif_tag_map& tags, const exif_tag_map& read) {
    if (!started) {
        EXPECT_TRUE(kv::exiftool::copy_tags(photo, output, tags));
        return;
    }
    const auto copy = kv::exiftool::start_copy_tags(photo, output, tags, read);
    EXPECT_TRUE(copy->finish());
    EXPECT_EQ(copy->failure(), QString());
}

}  // namespace

// A camera's EXIF block that the tool cannot rewrite, copied as stored, would fail the write:
// its tags are copied one by one instead, both ways a copy is made, with its XMP too where that
// goes on in extended XMP. What the tool says of the block meanwhile, that it could not read its
// sub-directory, fails nothing.
TEST_F(exiftool_copy, a_broken_exif_block_is_copied_tag_by_tag) {
    for (const bool extended : {false, true}) {
        for (const bool started : {false, true}) {
            SCOPED_TRACE(std::string(extended ? "extended xmp" : "one xmp segment") +
                         (started ? ", started" : ""));
            const QString photo = tagged_jpeg(
                "photo.jpg",
                QStringList{"-IFD0:Make=Canon", "-ExifIFD:FNumber=8", "-XMP-dc:Title=Photo"} +
                    (extended ? extended_xmp_arguments() : QStringList()));
            break_exif_pointer(photo);
            const QString output = file("output.jpg");
            make_jpeg(output, 20, 10);
            const exif_tag_map read = kv::exiftool::read_tags(photo, false, false);
            ASSERT_EQ(read.count("HasExtendedXMP"), size_t(extended));
            const exif_tag_map tags = kv::exiftool::filter_tags(read, false);
            expect_copied(started, photo, output, tags, read);
            const tag_list out = tag_probe::grouped_tags(output);
            EXPECT_EQ(out.count("IFD0:Make") ? out.at("IFD0:Make") : QString(), R"("Canon")");
            EXPECT_EQ(out.count("XMP-dc:Title") ? out.at("XMP-dc:Title") : QString(), R"("Photo")");
            if (extended)
                EXPECT_EQ(
                    out.count("XMP-dc:Subject") ? out.at("XMP-dc:Subject").count("keyword") : 0,
                    200);
        }
    }
}

// Fault: the tool's remarks on what it found in a source's metadata, or in the output's in the
// copy's later command, failed the file though the tool had copied its tags, and the fallback
// copy made for them rewrote or lost tags (the Interoperability IFD). Each is written with
// every tag as stored but the thumbnail's directory, both ways a copy is made, and its remark
// is logged once, in one line.
TEST_F(exiftool_copy, a_remark_of_the_tool_fails_nothing) {
    // Maker notes of a make the tool does not know, which it takes for a directory that it
    // cannot rebuild.
    write_file(file("notes.bin"),
               QByteArray("\x01\x00\x01\x00\x07\x00\x10\x00\x00\x00\xf0\xff\x00\x00", 14));
    // A profile whose header gives 4 bytes fewer than it holds.
    write_file(file("long.icc"), QColorSpace(QColorSpace::SRgb).iccProfile() + QByteArray(4, 0));
    make_jpeg(file("thumbnail.jpg"), 16, 12);
    struct remark_case {
        const char* name;
        QStringList arguments;
        std::function<void(exif_bytes&)> change;  // of the EXIF block, when set
        QString remark;
    };
    const remark_case cases[] = {
        {"stale iptc digest",
         {"-IPTC:Keywords=Close-up", "-XMP-dc:Title=Photo",
          "-Photoshop:IPTCDigest=00112233445566778899aabbccddeeff"},
         {},
         "on its source: IPTCDigest is not current. XMP may be out of sync"},
        {"maker notes",
         {"-IFD0:Make=Nokia", "-ExifIFD:FNumber=2.2", "-MakerNotes<=" + file("notes.bin")},
         {},
         "on its source: Error rebuilding maker notes (may be corrupt)"},
        {"a tag of the wrong format",
         {"-IFD0:Make=Canon", "-XMP-dc:Title=Photo", "-ThumbnailImage<=" + file("thumbnail.jpg")},
         [](exif_bytes& exif) {  // the thumbnail's offset as a rational
             const int at = exif.entry(1, 0x0201);
             ASSERT_GE(at, 0);
             exif.set(at + 2, 2, 5);
         },
         "on its source: Wrong format (rational64u) for IFD1 0x0201 ThumbnailOffset"},
        {"bad icc profile length",
         {"-IFD0:Make=Canon", "-ICC_Profile<=" + file("long.icc")},
         {},
         QString("on its source: Bad length ICC_Profile (length %1)")
             .arg(QColorSpace(QColorSpace::SRgb).iccProfile().size())},
        {"the output's in a later command",
         {"-IFD0:Make=Canon", "-GPS:GPSLatitude=48", "-GPS:GPSLatitudeRef=N",
          "-InteropIFD:InteropIndex=R98", "-InteropIFD:InteropVersion=0100"},
         [](exif_bytes& exif) {  // the GPS directory's pointer with no value
             const int at = exif.entry(0, 0x8825);
             ASSERT_GE(at, 0);
             exif.set(at + 4, 4, 0);
         },
         "on it: IFD0 entry"},
    };
    for (const remark_case& c : cases) {
        for (const bool started : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (started ? ", started" : ""));
            const QString photo = tagged_jpeg("photo.jpg", c.arguments);
            if (c.change) {
                exif_bytes exif(photo);
                c.change(exif);
                write_file(photo, exif.bytes);
            }
            const QString output = file("output.jpg");
            make_jpeg(output, 20, 10);
            const exif_tag_map read = kv::exiftool::read_tags(photo, false, false);
            const exif_tag_map tags = kv::exiftool::filter_tags(read, false);
            qt_messages messages;
            expect_copied(started, photo, output, tags, read);
            // Its words in one message, not also in the tool's own lines.
            const QString words = c.remark.section(": ", 1);
            QStringList remarks;
            for (const QString& line : messages.take())
                if (line.contains(words)) remarks << line;
            EXPECT_EQ(remarks.size(), 1) << remarks.join('\n').toStdString();
            EXPECT_TRUE(remarks.join('\n').contains("Writing the tags of '" + output +
                                                    "', the metadata tool remarks " + c.remark))
                << remarks.join('\n').toStdString();

            // The profile is the save's to write, with the pixels it describes.
            tag_list expected = tag_probe::grouped_tags(photo);
            for (auto it = expected.begin(); it != expected.end();) {
                const bool kept = !it->first.startsWith("IFD1:") && !it->first.startsWith("ICC");
                it = kept ? std::next(it) : expected.erase(it);
            }
            EXPECT_EQ(tag_probe::grouped_tags(output), expected);
        }
    }
}

// A source that the tool takes for another type ("File format error": a JPEG with bytes before
// its first marker, which the decoder passes over) has no tag the tool can copy: the copy counts
// as written, and nothing is said of it.
TEST_F(exiftool_copy, a_source_the_tool_misreads_costs_no_line) {
    const QString photo = file("stray.jpg");
    make_jpeg(photo);
    QByteArray bytes = exif_test::file_bytes(photo);
    bytes.insert(2, QByteArray("\x00\x11\x22\x33", 4));
    write_file(photo, bytes);
    const exif_tag_map read = kv::exiftool::read_tags(photo, false, false);
    ASSERT_EQ(read.count("Error") ? read.at("Error") : QString(), "File format error");
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started);
        const QString output = file("output.jpg");
        make_jpeg(output, 20, 10);
        qt_messages messages;
        expect_copied(started, photo, output, kv::exiftool::filter_tags(read, false), read);
        const QStringList said = messages.take();
        EXPECT_FALSE(said.join('\n').contains("format error")) << said.join('\n').toStdString();
    }
}
