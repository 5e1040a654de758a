// Requests handed to the tool whose answers are taken later, and the warm-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

#include "../tag_probe.h"
#include "exif_fixtures.h"
#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_testing.h"

using namespace exif_test;

namespace {

class exif_pending : public exif_files {
protected:
    fresh_bridge bridge;
};

}  // namespace

// Reads, writes and copies in flight together each get their own answer, whatever order they
// are taken in; a copy given the caller's read writes what copy_tags writes.
TEST_F(exif_pending, requests_in_flight_get_their_own_answers) {
    const QString a = tagged_jpeg("a.jpg", tag_probe::photo_tag_arguments());
    const QString b = tagged_jpeg("b.jpg", {"-Comment=bee", "-Artist=Bo"});
    const QString copied = file("copied.jpg"), pending_copy = file("pending_copy.jpg");
    const QString written = file("written.jpg");
    for (const QString& output : {copied, pending_copy, written}) make_jpeg(output, 20, 10);
    const exif_tag_map held = kv::exiftool::read_tags(a, false, false);
    exif_tag_map tags = kv::exiftool::filter_tags(held, false);
    tags["Model"] = "Changed";
    tags.erase("Artist");
    tags["Orientation#"] = "1";
    ASSERT_TRUE(kv::exiftool::copy_tags(a, copied, tags));

    const std::unique_ptr<kv::exif_read> read_a = kv::exiftool::start_read_tags(a, false);
    const std::unique_ptr<kv::exif_write> copy =
        kv::exiftool::start_copy_tags(a, pending_copy, tags, held);
    const std::unique_ptr<kv::exif_write> write =
        kv::exiftool::start_write_tags(written, {{"Comment", "written"}});
    const std::unique_ptr<kv::exif_read> read_b = kv::exiftool::start_read_tags(b, true);

    bool answered = false;
    const exif_tag_map b_tags = read_b->finish(&answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(b_tags.at("File:Comment"), "bee");
    EXPECT_EQ(b_tags.at("IFD0:Artist"), "Bo");
    EXPECT_GT(read_b->tool_ms(), 0);
    // Answered in the order they were sent: the others have their answers by now.
    EXPECT_TRUE(copy->answered());
    EXPECT_TRUE(write->answered());
    EXPECT_TRUE(write->finish());
    EXPECT_TRUE(copy->finish());
    EXPECT_TRUE(copy->finish());  // the outcome stays
    // The same read, but for the access time that the copies changed.
    exif_tag_map again = read_a->finish(), before = held;
    again.erase("FileAccessDate");
    before.erase("FileAccessDate");
    EXPECT_EQ(again, before);

    EXPECT_EQ(tag_probe::grouped_tags(pending_copy), tag_probe::grouped_tags(copied));
    EXPECT_EQ(kv::exiftool::read_tags(written, false, false).at("Comment"), "written");
}

// A request whose arguments may not reach the tool fails at once, without a command.
TEST_F(exif_pending, refused_requests_fail_at_once) {
    kv::exiftool_testing::set_program(write_fake_tool(dir.path()));
    const QString source = file("source.jpg"), target = file("target.jpg");
    const exif_tag_map held = {{"FileName", "source.jpg"}};
    struct refused_case {
        const char* what;
        std::unique_ptr<kv::exif_write> write;
    };
    refused_case cases[] = {
        {"line break in a value", kv::exiftool::start_write_tags(target, {{"Comment", "a\nb"}})},
        {"NUL in the path", kv::exiftool::start_write_tags(target + QChar(0), {{"Comment", "a"}})},
        {"line break in a copied value",
         kv::exiftool::start_copy_tags(source, target, {{"Artist", "a\r"}}, held)},
        {"line break in a held name",
         kv::exiftool::start_copy_tags(source, target, {{"Artist", "a"}}, {{"Bad\nName", "x"}})},
        {"no read of the source", kv::exiftool::start_copy_tags(source, target, {}, {})},
    };
    for (refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.write->answered());
        EXPECT_FALSE(c.write->finish());
    }
    EXPECT_FALSE(QFileInfo::exists(file("fake-exiftool.log")));
}

// The warm-up's commands go behind a request made before the thread's events are processed
// (a command-line job's first read), and the real tool writes and copies the throw-away files,
// which go when the bridge shuts down.
TEST_F(exif_pending, warm_up_goes_behind_the_first_request_and_cleans_up) {
    const QString temporary = file("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));

    const QString tool_dir = file("fake");
    ASSERT_TRUE(QDir().mkpath(tool_dir));
    const QString fake = write_fake_tool(tool_dir);
    kv::exiftool_testing::set_program(fake);
    // A temporary folder whose path would break into two arguments is passed over: the warm-up
    // writes its files elsewhere, and its commands go behind the first read.
    const QString broken = file("line\nbreak");
    ASSERT_TRUE(QDir().mkpath(broken));
    qputenv("TMPDIR", QFile::encodeName(broken));
    kv::exiftool::warm_up();
    kv::exiftool::read_tags(file("alone"), false, false);
    kv::exiftool::read_tags(file("after"), false, false);
    EXPECT_EQ(file_bytes(fake + ".log"), QByteArray("ok\nok\nok\nok\nok\nok\n"));
    EXPECT_EQ(QDir(broken).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
    kv::exiftool::shutdown();
    QFile::remove(fake + ".log");

    qputenv("TMPDIR", QFile::encodeName(temporary));
    kv::exiftool::warm_up();
    kv::exiftool::warm_up();  // once
    EXPECT_EQ(kv::exiftool::read_tags(file("first@stray"), false, false).at("Comment"), "fake");
    kv::exiftool::read_tags(file("last"), false, false);
    // The warm-up's write and its copy, which is three commands of the tool.
    EXPECT_EQ(file_bytes(fake + ".log"), QByteArray("stray\nok\nok\nok\nok\nok\n"));
    kv::exiftool::shutdown();
    kv::exiftool_testing::reset();

    kv::exiftool::warm_up();
    QCoreApplication::processEvents();
    kv::exiftool::read_tags(file("none.jpg"), false, false);  // answered after the warm-up
    const QStringList folders = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QString copied = temporary + "/" + folders[0] + "/copied.jpg";
    const std::map<QString, QString> tags = tag_probe::grouped_tags(copied);
    EXPECT_EQ(tags.at("IFD0:Make"), R"("kv")");
    EXPECT_EQ(tags.at("IFD0:Orientation"), "1");
    EXPECT_EQ(tags.at("IPTC:Keywords"), R"("kv")");
    kv::exiftool::shutdown();
    EXPECT_EQ(QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    qputenv("TMPDIR", old_tmpdir);
}
