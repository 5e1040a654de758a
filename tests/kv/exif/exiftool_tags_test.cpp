/*
 * Checks tag reads and writes through the exiftool bridge on small JPEGs from the exif_files
 * fixture: plain and group-prefixed names, chosen subsets, orientation as words, awkward values
 * and file names, relative paths, reads kept apart when a value looks like a ready marker, missing
 * files and the software tags.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "exif_fixtures.h"
#include "kv/exif/exiftool.h"

using exif_test::make_jpeg;
using exiftool_tags = exif_test::exif_files;

TEST_F(exiftool_tags, read_a_files_tags) {
    const QString path = tagged_jpeg("a.jpg", {"-Comment=hello", "-Artist=Ann"});
    bool answered = false;
    // The last argument reports whether the tool answered at all, which an empty map alone would
    // not show.
    const exif_tag_map tags = kv::exiftool::read_tags(path, false, false, &answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(tags.at("Comment"), "hello");
    EXPECT_EQ(tags.at("Artist"), "Ann");
    EXPECT_EQ(tags.at("ImageWidth"), "12");
    EXPECT_EQ(tags.at("ImageHeight"), "8");
    EXPECT_EQ(tags.at("FileName"), "a.jpg");
    EXPECT_EQ(tags.at("FileType"), "JPEG");

    // With the second argument true each key carries its group, as in System:FileName, and the
    // bare name is absent.
    const exif_tag_map grouped = kv::exiftool::read_tags(path, true, false);
    EXPECT_EQ(grouped.at("System:FileName"), "a.jpg");
    EXPECT_EQ(grouped.count("FileName"), 0u);

    const exif_tag_map selected = kv::exiftool::read_selected_tags(path, {"Comment", "ImageWidth"});
    EXPECT_EQ(selected, (exif_tag_map{{"Comment", "hello"}, {"ImageWidth", "12"}}));
}

TEST_F(exiftool_tags, orientation_reads_as_words) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "Horizontal (normal)"}, {"2", "Mirror horizontal"}, {"3", "Rotate 180"},
        {"6", "Rotate 90 CW"},        {"8", "Rotate 270 CW"},
    };
    for (const auto& [number, words] : cases) {
        SCOPED_TRACE(number);
        // The trailing # makes the tool take the number itself; reading without it gives the
        // words, so 6 comes back as Rotate 90 CW.
        const QString path = tagged_jpeg(QStringLiteral("o%1.jpg").arg(number),
                                         {QStringLiteral("-Orientation#=") + number});
        EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Orientation"), words);
    }
}

TEST_F(exiftool_tags, values_and_paths_round_trip) {
    // The name mixes umlauts, CJK and %1, so any QString::arg substitution or lossy encoding on
    // the way to the tool would miss the file.
    const QString path = file(QStringLiteral("Bild äöü 日本 100%1.jpg"));
    make_jpeg(path);
    const exif_tag_map written = {
        {"Comment", "a=b=c"},
        {"Artist", "Jürgen Müller, ñ 日本"},
        {"ImageDescription", "100% %1 done -all= x"},
    };
    // The values hold = and %, and one holds -all=, all of which must reach the tool as plain
    // text, not as a further assignment or option.
    ASSERT_TRUE(kv::exiftool::write_tags(path, written));
    const exif_tag_map read = kv::exiftool::read_tags(path, false, false);
    EXPECT_EQ(read.at("Comment"), "a=b=c");
    EXPECT_EQ(read.at("Artist"), "Jürgen Müller, ñ 日本");
    EXPECT_EQ(read.at("ImageDescription"), "100% %1 done -all= x");
    EXPECT_EQ(read.at("FileName"), "Bild äöü 日本 100%1.jpg");

    // A relative path is read from the current folder.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(kv::exiftool::read_tags(QStringLiteral("Bild äöü 日本 100%1.jpg"), false, false)
                  .at("Comment"),
              "a=b=c");
    QDir::setCurrent(cwd);
}

TEST_F(exiftool_tags, files_read_in_a_row_get_their_own_tags) {
    // The command that reads a.jpg gets the next id: its marker stands in the Comment.
    const QString marker = QStringLiteral("{ready%1}").arg(kv::exiftool::next_task_id.load());
    const QString a = tagged_jpeg("a.jpg", {"-Comment=" + marker, "-Artist=first"});
    const QString b = tagged_jpeg("b.jpg", {"-Comment=bee"});
    const exif_tag_map tags_a = kv::exiftool::read_tags(a, false, false);
    const exif_tag_map tags_b = kv::exiftool::read_tags(b, false, false);
    EXPECT_EQ(tags_a.at("Comment"), marker);
    EXPECT_EQ(tags_a.at("FileName"), "a.jpg");  // printed behind the Comment
    EXPECT_EQ(tags_a.at("Artist"), "first");
    EXPECT_EQ(tags_b.at("Comment"), "bee");
    EXPECT_EQ(tags_b.at("FileName"), "b.jpg");
    // No Artist in b's tags shows that nothing left from a's answer spilled into b's.
    EXPECT_EQ(tags_b.count("Artist"), 0u);
    EXPECT_EQ(kv::exiftool::read_tags(a, false, false).at("Artist"), "first");
}

TEST_F(exiftool_tags, missing_files) {
    EXPECT_FALSE(kv::exiftool::write_tags(file("missing.jpg"), {{"Comment", "x"}}));
    // A missing file gives a failed write and an empty map, and the failed write must not create
    // it.
    EXPECT_TRUE(kv::exiftool::read_tags(file("missing.jpg"), false, false).empty());
    EXPECT_FALSE(QFileInfo::exists(file("missing.jpg")));
}

TEST_F(exiftool_tags, empty_write_and_software_tags) {
    const QString path = tagged_jpeg("s.jpg", {"-Comment=keep"});
    // An empty map still counts as a successful write and leaves the existing Comment in place.
    EXPECT_TRUE(kv::exiftool::write_tags(path, {}));
    EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Comment"), "keep");

    QCoreApplication::setOrganizationName("Org");
    exif_tag_map tags = {{"Software", "old"}};
    // Software is replaced, not kept, and CreatorTool is added with the same text, built from the
    // organization and application names.
    kv::exiftool::add_software_tags(tags);
    const QString software = "Org - " + QCoreApplication::applicationName();
    EXPECT_EQ(tags, (exif_tag_map{{"Software", software}, {"CreatorTool", software}}));

    ASSERT_TRUE(kv::exiftool::write_software_tags(path));
    const exif_tag_map read = kv::exiftool::read_tags(path, false, false);
    EXPECT_EQ(read.at("Software"), software);
    EXPECT_EQ(read.at("CreatorTool"), software);
    // Resets the organization name so other tests in this process do not see it.
    QCoreApplication::setOrganizationName(QString());
}
