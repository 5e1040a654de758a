// A PNG's metadata on the batch job's road: its XMP packet as stored, at its own size and scaled.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "../file_bytes.h"
#include "../kv/image/fixtures.h"
#include "../kv/image/png_files.h"
#include "../kv/qt_messages.h"
#include "../kv/tag_probe.h"
#include "kv/exif/exiftool_testing.h"
#include "road_fixtures.h"

using namespace road_test;

namespace {

// An editor's packet: its toolkit, standard namespaces, properties of the exif namespace that the
// metadata tool does not define (it writes none of them one by one), a namespace of its own, and
// the look of a raw converter, which no output carries.
const char editors_toolkit[] = "Adobe XMP Core 9.1-c002";
const char editors_packet[] = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 9.1-c002"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:exif="http://ns.adobe.com/exif/1.0/"
 xmlns:studio="http://studio.example/ns/1.0/" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk</rdf:li></rdf:Alt></dc:title>
<dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>dusk</rdf:li></rdf:Bag></dc:subject>
<xmp:Rating>4</xmp:Rating>
<exif:LensMake>Example Optics</exif:LensMake><exif:SubSecTime>312</exif:SubSecTime>
<studio:ProjectCode>PRJ-2025-0042</studio:ProjectCode>
<crs:Look rdf:parseType="Resource"><crs:Name>Vivid</crs:Name><crs:Amount>0.5</crs:Amount></crs:Look>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

// A packet too large for one JPEG segment: the editor's title, rating and look (which no output
// carries), its toolkit where given, and 200 KB of keywords.
std::string large_packet(const char* toolkit = nullptr) {
    std::string keywords;
    // The tool reads up to 1000 items of a list.
    for (int i = 0; keywords.size() < 200000; ++i)
        keywords += "<rdf:li>keyword " + std::to_string(i) + std::string(400, 'k') + "</rdf:li>";
    const std::string named = toolkit ? std::string(" x:xmptk=\"") + toolkit + "\"" : "";
    return R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/")" +
           named + R"(><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour at dusk</rdf:li></rdf:Alt></dc:title>
<xmp:Rating>4</xmp:Rating>
<crs:Look rdf:parseType="Resource"><crs:Name>Vivid</crs:Name><crs:Amount>0.5</crs:Amount></crs:Look>
<dc:subject><rdf:Bag>)" +
           keywords + R"(</rdf:Bag></dc:subject>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";
}

// The packet in an iTXt chunk: as stored with no language, or compressed with "UTF-8" in its
// language field, as some editors write it (the tool reads no XMP of such a chunk).
std::string xmp_chunk(const std::string& packet, bool compressed) {
    const std::string key("XML:com.adobe.xmp\0", 18);
    return compressed ? png_files::chunk("iTXt", key + std::string("\1\0UTF-8\0\0", 9) +
                                                     png_files::deflated(packet))
                      : png_files::chunk("iTXt", key + std::string(4, '\0') + packet);
}

// The XMP tags of a file by group and name, as the tool reads them; its toolkit left out.
std::map<std::string, std::string> xmp_tags(const QString& path) {
    std::map<std::string, std::string> found;
    for (const auto& [name, value] : tag_probe::grouped_tags(path))
        if (name.startsWith("XMP-") && name != "XMP-x:XMPToolkit")
            found[name.toStdString()] = value.toStdString();
    return found;
}

class png_metadata : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

// Fault: at its own size a PNG's packet lost what the tool writes no tag of (the exif
// namespace's properties it does not define, a namespace of its own), and all of it where the
// tool reads no XMP of its chunk; scaled, it lost the same. Every tag of the packet is in the
// output's XMP but the look, which no output carries, and so is the packet's toolkit.
TEST_F(png_metadata, the_xmp_packet_reaches_the_output_as_stored) {
    ASSERT_TRUE(test_files::write_file(file("packet.xmp"), editors_packet));
    std::map<std::string, std::string> expected = xmp_tags(file("packet.xmp"));
    ASSERT_EQ(expected.at("XMP-studio:ProjectCode"), R"("PRJ-2025-0042")");
    ASSERT_EQ(expected.at("XMP-exif:SubSecTime"), "312");
    ASSERT_EQ(expected.erase("XMP-crs:LookName") + expected.erase("XMP-crs:LookAmount"), 2u);
    for (const bool compressed : {false, true}) {
        const QString name = compressed ? "compressed" : "plain";
        const QString source = file(name + ".png");
        ASSERT_TRUE(test_files::write_file(
            source, QByteArray::fromStdString(
                        png_files::of_type(64, 40, 8, 2, xmp_chunk(editors_packet, compressed)))));
        for (const int box : {64, 32}) {
            SCOPED_TRACE((name + " in a box of %1").arg(box).toStdString());
            const run_result r =
                run(source, pixels(box, box), output_place::chosen_folder, file("out"));
            ASSERT_TRUE(r.report.written) << r.err;
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
            EXPECT_EQ(image_size(r.report.output_path), QSize(box, box * 40 / 64));
            EXPECT_EQ(xmp_tags(r.report.output_path), expected);
            // Its toolkit too, where the tool read no XMP of the source.
            EXPECT_EQ(tag_probe::grouped_tags(r.report.output_path)["XMP-x:XMPToolkit"],
                      QString("\"%1\"").arg(editors_toolkit));
        }
    }
}

// A packet too large for one JPEG segment goes tag by tag, as a JPEG's extended XMP does, into
// the main and extended XMP of the output: stored as it is, it was copied so before; compressed
// with a language, it was lost. Fault: it was copied twice (from the packet, then from the source
// that holds it), at three times the tool's own copy, and a 7.9 MB packet passed the tool's
// answer time. Copied once, in one command, it keeps its tags, leaves out the look, and keeps
// its own toolkit or none, never the tool's.
TEST_F(png_metadata, a_packet_past_one_segment_is_copied_tag_by_tag) {
    for (const char* toolkit : {static_cast<const char*>(nullptr), editors_toolkit}) {
        const std::string packet = large_packet(toolkit);
        ASSERT_TRUE(test_files::write_file(file("packet.xmp"), QByteArray::fromStdString(packet)));
        const std::map<std::string, std::string> expected = xmp_tags(file("packet.xmp"));
        ASSERT_GT(expected.at("XMP-dc:Subject").size(), 100000u);
        ASSERT_EQ(expected.at("XMP-crs:LookName"), R"("Vivid")");
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") +
                         (toolkit ? ", its toolkit named" : ""));
            const QString source = file(compressed ? "compressed.png" : "plain.png");
            ASSERT_TRUE(test_files::write_file(
                source, QByteArray::fromStdString(png_files::made(xmp_chunk(packet, compressed)))));
            const run_result r =
                run(source, pixels(64, 64), output_place::chosen_folder, file("out"));
            ASSERT_TRUE(r.report.written) << r.err;
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
            std::map<std::string, std::string> out = xmp_tags(r.report.output_path);
            for (const char* name : {"XMP-dc:Subject", "XMP-dc:Title", "XMP-xmp:Rating"})
                EXPECT_TRUE(out.count(name) && out.at(name) == expected.at(name))
                    << name << ", " << expected.at(name).size() << " bytes as JSON";
            EXPECT_EQ(out.count("XMP-crs:LookName") + out.count("XMP-crs:LookAmount"), 0u);
            EXPECT_EQ(out.count("XMP-xmpNote:HasExtendedXMP"), 1u);
            EXPECT_EQ(tag_probe::grouped_tags(r.report.output_path)["XMP-x:XMPToolkit"],
                      toolkit ? QString("\"%1\"").arg(toolkit) : QString());
        }
    }
}

// Fault: the tool's answer time was the same whatever text a PNG gave it to read and copy, and
// the tool copies a large packet at some 9 s a MB at its slowest: past the answer time, the file
// failed ("the metadata tool gave no answer"). Its read and its copy are given 10 s more for
// each MB of the PNG's text: a 4 MB description, which takes the tool a second or two, is
// written whole under an answer time of 300 ms.
TEST_F(png_metadata, the_tools_answer_time_grows_with_the_text_it_reads) {
    std::string description;
    for (int i = 0; description.size() < 4000000; ++i)
        description += "Line " + std::to_string(i) + " of the photographer's notes. ";
    const std::string packet = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:description><rdf:Alt><rdf:li xml:lang="x-default">)" +
                               description +
                               R"(</rdf:li></rdf:Alt></dc:description>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";
    const QString source = file("notes.png");
    ASSERT_TRUE(test_files::write_file(
        source, QByteArray::fromStdString(png_files::made(xmp_chunk(packet, true)))));
    kv::exiftool_testing::set_request_timeout_ms(300);
    const run_result r = run(source, pixels(64, 64), output_place::chosen_folder, file("out"));
    kv::exiftool_testing::reset();
    ASSERT_TRUE(r.report.written) << r.err;
    EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
    QProcess tool;
    tool.start("exiftool", {"-b", "-XMP-dc:Description", r.report.output_path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_TRUE(tool.readAllStandardOutput().toStdString() == description)
        << "the description, whole";
}

// Fault: the tool's answer time grew with every chunk it walks past, text or not: a tool that
// hung held the job 90 s on a PNG of a 3 MB private chunk, and as long on one of four animation
// frames. Under a tool that never answers and an answer time of 300 ms, a private chunk and
// frames add nothing to it; 100 KB of text still add a second.
TEST_F(png_metadata, only_text_and_exif_lengthen_the_tools_answer_time) {
    const std::string frame =
        png_files::chunk("fdAT", std::string(4, '\0') + std::string(800000, 'f'));
    const std::string frames = png_files::chunk("acTL", std::string(8, '\0')) +
                               png_files::chunk("fcTL", std::string(26, '\0')) + frame + frame +
                               frame + frame;
    const struct {
        const char* name;
        std::string chunks;
        int answer_ms;
    } cases[] = {
        {"private.png", png_files::chunk("prVt", std::string(3000000, 'p')), 300},
        {"frames.png", frames, 300},
        {"text.png",
         png_files::chunk("tEXt", std::string("Comment\0", 8) + std::string(99992, 't')), 1300},
    };
    const fixture::tool_in_place hanging(
        fixture::write_script(file("hanging-exiftool"), "#!/bin/sh\nexec sleep 1000\n"));
    kv::exiftool_testing::set_request_timeout_ms(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = file(c.name);
        ASSERT_TRUE(
            test_files::write_file(source, QByteArray::fromStdString(png_files::made(c.chunks))));
        qt_messages messages;
        const run_result r = run(source, pixels(32, 32), output_place::chosen_folder, file("out"));
        EXPECT_EQ(failure_lines(r.err),
                  std::vector<std::string>{"Can't read the tags of " + source.toStdString() +
                                           "; its output carries none of them."});
        // The caller's wait and the worker's watchdog run out together: the worker's line may
        // come after the run.
        const QStringList timed_out =
            messages.take_once_said("No answer from exiftool within", 10000)
                .filter("No answer from exiftool within");
        ASSERT_EQ(timed_out.size(), 1);
        EXPECT_TRUE(timed_out[0].contains(QString(" within %1 ms ").arg(c.answer_ms)))
            << timed_out[0].toStdString();
    }
    kv::exiftool_testing::reset();
}

// Fault: a raw converter's look, which no output carries, came along with its structure from a
// TIFF that holds other XMP beside it: the copy left out its fields, not the structure. One job's
// files in turn, on one metadata tool (a copy that sets the look's fields, from a file that holds
// it, leaves the tool unable to delete them in its later commands), each with a look beside its
// title: none of the outputs has the look, each has its title.
TEST_F(png_metadata, a_look_stays_out_of_every_output_of_a_job) {
    const QString tiff =
        make_image(file("look.tif"), 64, 40, FIF_TIFF,
                   {"-XMP-dc:Title=Harbour", "-XMP-crs:LookName=Vivid", "-XMP-crs:LookAmount=0.5"});
    const auto png = [&](const QString& name, const std::string& packet) {
        const QString path = file(name);
        EXPECT_TRUE(test_files::write_file(
            path, QByteArray::fromStdString(png_files::made(xmp_chunk(packet, false)))));
        return path;
    };
    const QStringList sources = {tiff, png("large.png", large_packet()),
                                 png("block.png", editors_packet), tiff};
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString() + " in turn " + std::to_string(i));
        const run_result r =
            run(sources[i], pixels(32, 32), output_place::chosen_folder, file("out"));
        ASSERT_TRUE(r.report.written) << r.err;
        const std::map<std::string, std::string> out = xmp_tags(r.report.output_path);
        EXPECT_EQ(out.count("XMP-crs:LookName") + out.count("XMP-crs:LookAmount"), 0u);
        EXPECT_EQ(out.count("XMP-dc:Title"), 1u);
    }
}
