/*
 * Pins the generated tables and filter_tags. The deny list is checked by size, ends, strict order,
 * characters allowed, total length and a SHA-256 over its names, then by samples that must and
 * must not be denied; the extension list and the file date tags are compared whole. filter_tags is
 * then run on a map holding every denied name, some other names it drops, and names it must keep,
 * with and without keeping FileName and Directory.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <string>

#include "exif_fixtures.h"
#include "kv/exif/exif_tables.h"
#include "kv/exif/exiftool.h"

namespace {

bool denied(std::string_view name) {
    // binary_search holds only because the list is strictly ascending, which the content test
    // checks.
    return std::binary_search(kv::exif_tag_deny_list.begin(), kv::exif_tag_deny_list.end(), name);
}

}  // namespace

TEST(exif_tag_deny_list, content) {
    const auto& list = kv::exif_tag_deny_list;
    // Any entry added or removed changes this count.
    ASSERT_EQ(list.size(), 9844u);
    EXPECT_EQ(list.front(), "A100DataOffset");
    EXPECT_EQ(list[1], "AAFManufacturerID");
    // string_view compares bytes, so upper case sorts before lower: "ZoomedPreviewImage" comes
    // before "iTunSMPB".
    EXPECT_EQ(list[list.size() - 3], "ZoomedPreviewImage");
    EXPECT_EQ(list[list.size() - 2], "iTunSMPB");
    EXPECT_EQ(list.back(), "iTunTool");
    // !(a < b) on a neighbouring pair catches both a duplicate and a pair out of order.
    EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(),
                                   [](auto a, auto b) { return !(a < b); }) == list.end())
        << "not strictly ascending";

    // Each name is hashed with a following newline, so the digest covers every name and their
    // order; the newline keeps "ab","c" apart from "a","bc".
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::size_t characters = 0;
    for (std::string_view name : list) {
        SCOPED_TRACE(std::string(name));
        ASSERT_GE(name.size(), 2u);
        ASSERT_LE(name.size(), 43u);
        ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(name[0])));
        // This character set leaves out '#', so a name like "Orientation#" can never be on the
        // list.
        ASSERT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        }));
        // Reads the byte past each view: every name must end in a NUL, so data() can serve as a C
        // string.
        ASSERT_EQ(name.data()[name.size()], '\0');
        characters += name.size();
        // Names are at most 43 bytes, so the cast to int cannot overflow.
        hash.addData(name.data(), int(name.size()));
        hash.addData("\n", 1);
    }
    // Pins the total of name lengths alongside the count.
    EXPECT_EQ(characters, 163187u);
    EXPECT_EQ(hash.result().toHex(),
              QByteArray("ed795acdbb68cae4752267303195798c81efbf8a4d21d15a0cce0f2dc0520547"));

    for (const char* name :
         {"FileSize", "FileType", "MIMEType", "ExifToolVersion", "Megapixels", "ProfileDescription",
          "StripOffsets", "StripByteCounts", "FileAccessDate"}) {
        EXPECT_TRUE(denied(name)) << name;
    }
    for (const char* name :
         {"Orientation", "Orientation#", "ColorSpace", "InteropIndex", "ExifImageWidth",
          "ExifImageHeight", "Software", "CreatorTool", "FileCreateDate", "FileModifyDate"}) {
        EXPECT_FALSE(denied(name)) << name;
    }
}

TEST(exif_tables, extensions_and_date_tags) {
    const std::string expected =
        "360 3g2 3gp 3gp2 3gpp aax ai ait apng arq arw avif ciff cr2 cr3 crm crw cs1 dcp dng dr4 "
        "dvb eps eps2 eps3 epsf erf exif exv f4a f4b f4p f4v fff flif gif gpr hdp heic heif hif "
        "icc icm iiq ind indd indt insp j2k jng jp2 jpe jpeg jpf jpg jpm jps jpx jxl jxr lrv m4a "
        "m4b m4p m4v mef mie mng mos mov mp4 mpo mqv mrw nef nrw orf ori pbm pdf pef pgm png ppm "
        "ps ps2 ps3 psb psd psdt qt raf raw rw2 rwl sr2 srw thm tif tiff vrd wdp x3f xmp";
    std::string joined;
    // Joining with single spaces makes one string comparison check the names and their order at
    // once.
    for (std::string_view extension : kv::exif_file_extensions) {
        if (!joined.empty()) joined += ' ';
        joined += extension;
    }
    EXPECT_EQ(kv::exif_file_extensions.size(), 104u);
    EXPECT_EQ(joined, expected);
    // Exactly these three tags, in this order.
    EXPECT_EQ(kv::exif_file_date_tags, (std::vector<std::string_view>{
                                           "FileAccessDate", "FileCreateDate", "FileModifyDate"}));
}

TEST(exiftool_filter, table) {
    const QString look_tags[] = {"LookAmount",
                                 "LookGroup",
                                 "LookName",
                                 "LookParametersCameraProfile",
                                 "LookParametersConvertToGrayscale",
                                 "LookParametersLookTable",
                                 "LookParametersProcessVersion",
                                 "LookParametersToneCurvePV2012",
                                 "LookParametersToneCurvePV2012Blue",
                                 "LookParametersToneCurvePV2012Green",
                                 "LookParametersToneCurvePV2012Red",
                                 "LookParametersVersion",
                                 "LookSupportsAmount",
                                 "LookSupportsMonochrome",
                                 "LookSupportsOutputReferred",
                                 "LookUuid",
                                 "OverrideLookVignette"};
    const QString fixed_tags[] = {"SamplesPerPixel",    "Compression",     "RowsPerStrip",
                                  "BitsPerSample",      "ThumbnailLength", "ThumbnailOffset",
                                  "PhotoshopThumbnail", "FilePermissions", "ThumbnailImage"};
    const QString kept_tags[] = {"ExifImageWidth", "ExifImageHeight", "Orientation",
                                 "Orientation#",   "FileCreateDate",  "FileModifyDate",
                                 "ColorSpace",     "Software",        "filesize",
                                 "Comment",        "XMP-dc:Title",    ""};

    exif_tag_map tags;
    for (const QString& name : look_tags) tags[name] = "look";
    for (const QString& name : fixed_tags) tags[name] = "fixed";
    // The kept names are set before the denied ones, so a kept name on the deny list would be
    // overwritten with "denied" and fail the comparison.
    for (const QString& name : kept_tags) tags[name] = "kept";
    for (std::string_view name : kv::exif_tag_deny_list) {
        // QString::fromUtf8 takes the view's length, not its NUL, to end each name.
        tags[QString::fromUtf8(name.data(), int(name.size()))] = "denied";
    }
    // FileName and Directory survive only when keep is true.
    tags["FileName"] = "a.jpg";
    tags["Directory"] = "/tmp";
    const exif_tag_map before = tags;

    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const exif_tag_map result = kv::exiftool::filter_tags(tags, keep);
        // filter_tags must return a new map and leave its argument as it was.
        EXPECT_EQ(tags, before) << "the argument changed";
        exif_tag_map expected;
        // Only the kept names, with their values, are expected back: every look, fixed and denied
        // name is dropped.
        for (const QString& name : kept_tags) expected[name] = "kept";
        if (keep) {
            expected["FileName"] = "a.jpg";
            expected["Directory"] = "/tmp";
        }
        EXPECT_EQ(result, expected);
    }
    // An empty map gives an empty map.
    EXPECT_TRUE(kv::exiftool::filter_tags({}, false).empty());
    const exif_tag_map clean = {{"Comment", "x"}, {"Orientation#", "1"}};
    // A map with nothing to drop comes back equal.
    EXPECT_EQ(kv::exiftool::filter_tags(clean, false), clean);
}
