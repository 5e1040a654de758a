#include <gtest/gtest.h>

#include <QString>

#include <map>

#include "../tag_probe.h"
#include "exif_fixtures.h"
#include "kv/exif/exiftool.h"

using exif_test::make_jpeg;
using exiftool_copy = exif_test::exif_files;

namespace {

using tag_list = std::map<QString, QString>;

}  // namespace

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
// other tag is copied as stored.
TEST_F(exiftool_copy, the_callers_changes_are_written) {
    const QString photo = tagged_jpeg("photo.jpg", tag_probe::photo_tag_arguments());
    const QString output = file("output.jpg");
    make_jpeg(output, 20, 10);
    exif_tag_map tags =
        kv::exiftool::filter_tags(kv::exiftool::read_tags(photo, false, false), false);
    tags.erase("Artist");
    tags.erase("Saturation");  // both of them
    tags["Model"] = "Changed";
    tags["Copyright"] = "Mine";
    tags.erase("Orientation");
    tags["Orientation#"] = "1";  // every copy of it
    tags["ExifImageWidth"] = "20";
    ASSERT_TRUE(kv::exiftool::copy_tags(photo, output, tags));

    tag_list expected = tag_probe::grouped_tags(photo);
    for (const char* gone :
         {"XMP-crs:LookName", "IFD0:Artist", "ExifIFD:Saturation", "XMP-crs:Saturation"}) {
        expected.erase(gone);
    }
    expected["IFD0:Model"] = R"("Changed")";
    expected["IFD0:Copyright"] = R"("Mine")";
    expected["IFD0:Orientation"] = "1";
    expected["XMP-tiff:Orientation"] = "1";
    expected["ExifIFD:ExifImageWidth"] = "20";
    EXPECT_EQ(tag_probe::grouped_tags(output), expected);
}

TEST_F(exiftool_copy, a_missing_source_fails) {
    const QString output = file("output.jpg");
    make_jpeg(output);
    EXPECT_FALSE(kv::exiftool::copy_tags(file("missing.jpg"), output, {{"Artist", "x"}}));
    EXPECT_EQ(tag_probe::grouped_tags(output).count("IFD0:Artist"), 0u);
}
