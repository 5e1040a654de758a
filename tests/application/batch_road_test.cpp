// The batch job's road end to end, one file at a time, with the real FreeImage and exiftool.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "../address_space_cap.h"
#include "../file_bytes.h"
#include "../file_size_limit.h"
#include "../kv/exif/exif_fixtures.h"
#include "../kv/image/cmyk_fixtures.h"
#include "../kv/image/forged_files.h"
#include "../kv/image/jpeg_probe.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_testing.h"
#include "road_fixtures.h"

using namespace road_test;

namespace {

class batch_road : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

using test_files::read_file;

// JPEG colours within a few levels.
void expect_colour(const RGBQUAD& c, int r, int g, int b, int tolerance = 6) {
    EXPECT_NEAR(c.rgbRed, r, tolerance);
    EXPECT_NEAR(c.rgbGreen, g, tolerance);
    EXPECT_NEAR(c.rgbBlue, b, tolerance);
}

// A file that failed with the one line on standard error and wrote nothing.
void expect_failed(const run_result& r, const std::string& line) {
    EXPECT_TRUE(r.report.failed);
    EXPECT_FALSE(r.report.written);
    EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{line});
}

// The description of a JPEG's embedded profile, empty for none or one that does not open.
QString jpeg_profile_description(const QString& path) {
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0));
    const FIICCPROFILE* profile = back ? FreeImage_GetICCProfile(back.get()) : nullptr;
    if (!profile || !profile->data || !profile->size) return {};
    return fixture::description(
        QByteArray(static_cast<const char*>(profile->data), int(profile->size)));
}

}  // namespace

TEST_F(batch_road, sizes_quality_and_names) {
    const QString big = make_image(file("big.jpg"), 4000, 3000);
    const QString wide = make_image(file("wide.png"), 1000, 500, FIF_PNG);
    const QString line = make_image(file("line.png"), 10000, 3, FIF_PNG);
    const QString photo = make_image(file("photo.tif"), 1500, 1000, FIF_TIFF);
    const QString upper = make_image(file("IMG.JPG"), 300, 200);
    struct size_case {
        const char* what;
        QString source;
        batch_parameters parameters;
        const char* output;  // in the source's subfolder
        int w, h, quality;
    };
    const size_case cases[] = {
        {"preset", big, read_batch_parameters(false, false, "", "", 90, ""), "big_1500x1125.jpg",
         1500, 1125, 60},
        {"custom pixels, enlarged", wide,
         read_batch_parameters(true, false, "3000", "3000", 75, "_<size>"), "wide_3000x1500.jpg",
         3000, 1500, 75},
        {"percent", big, read_batch_parameters(true, true, "50", "", 60, "_<size>"),
         "big_2000x1500.jpg", 2000, 1500, 60},
        {"percent, empty field", big, read_batch_parameters(true, true, "", "", 60, "_<size>"),
         "big_4x3.jpg", 4, 3, 60},
        {"a side of 0 becomes 1", line, pixels(1500, 1500), "line_1500x1.jpg", 1500, 1, 60},
        {"suffix keywords", photo, pixels(1500, 1500, 35, "_<size>_q<quality><Size><x><x>"),
         "photo_1500x1000_q35<Size>15001500.jpg", 1500, 1000, 35},
        {"upper-case suffix", upper, pixels(150, 150, 60, "-<longedge>"), "IMG-150.jpg", 150, 100,
         60},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run(c.source, c.parameters);
        const QString output = file("Quorvel/") + c.output;
        EXPECT_TRUE(r.report.written);
        EXPECT_FALSE(r.report.failed);
        EXPECT_TRUE(r.report.display_update);
        EXPECT_EQ(r.report.output_path, output);
        EXPECT_EQ(r.report.output_folder, file("Quorvel"));
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        EXPECT_EQ(image_size(output), QSize(c.w, c.h));
        EXPECT_EQ(jpeg_quality(output), c.quality);
        const std::map<QString, QString> written = tags(output);
        EXPECT_EQ(written.at("ExifImageWidth"), QString::number(c.w));
        EXPECT_EQ(written.at("ExifImageHeight"), QString::number(c.h));
    }
}

// A source of the output's size is copied whole: pixels, profile and every tag that may be
// copied.
TEST_F(batch_road, same_size_is_copied_with_its_metadata) {
    const QStringList camera = {"-Make=TestCam",
                                "-Model=M2",
                                "-Artist=Ann",
                                "-Copyright=CC0",
                                "-DateTimeOriginal=2024:06:01 10:15:30",
                                "-GPSLatitude=48.137",
                                "-GPSLatitudeRef=N",
                                "-XMP-dc:Subject=harbour",
                                "-IPTC:Keywords=boats",
                                "-Orientation#=1"};
    const QString source = make_image(file("same.jpg"), 1500, 1125, FIF_JPEG, camera);
    const run_result r = run(source, pixels(1500, 1500), output_place::chosen_folder, file("out"));
    ASSERT_TRUE(r.report.written);
    const QString output = file("out/same_1500x1125.jpg");
    EXPECT_EQ(image_size(output), QSize(1500, 1125));
    const std::map<QString, QString> in = tags(source), out = tags(output);
    for (const char* tag : {"Make", "Model", "Artist", "Copyright", "DateTimeOriginal",
                            "GPSLatitude", "Subject", "Keywords", "Orientation"}) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(out.count(tag), 1u);
        EXPECT_EQ(out.at(tag), in.at(tag));
    }
    EXPECT_EQ(out.at("ExifImageWidth"), "1500");
    EXPECT_EQ(out.at("ExifImageHeight"), "1125");
    expect_colour(pixel(output, 750, 500), 40 + 160 * 750 / 1500, 60 + 140 * 500 / 1125, 90);
}

// A TIFF stored turned a quarter anticlockwise with "Rotate 90 CW" in its tags, with alpha, an
// AdobeRGB profile, camera tags and a tag that must never be copied (the look of a raw
// converter) goes the whole road into a 30 x 20 JPEG.
TEST_F(batch_road, scaled_output_carries_the_source_tags_upright) {
    // The upright picture, 60 x 40: the top half opaque red, the bottom half transparent green.
    const auto upright = [](int, int y) -> kv::pixel_argb {
        return y < 20 ? 0xffff0000u : 0x0000ff00u;
    };
    const QString source = file("source.tif");
    // Stored pixel (sx, sy) shows at (sy, 39 - sx) once turned 90 degrees clockwise.
    kv::fi_bitmap stored =
        fixture::bitmap_32(40, 60, [&](int sx, int sy) { return upright(59 - sy, sx); });
    fixture::attach_profile(stored.get(), fixture::adobe_profile());
    ASSERT_TRUE(fixture::save(stored.get(), FIF_TIFF, source));
    ASSERT_TRUE(fixture::exiftool(source, {"-n", "-Orientation=6", "-Make=TestCam", "-Model=M1",
                                           "-Artist=Road Tester", "-XMP-crs:LookName=Vivid"}));
    ASSERT_EQ(tags(source).at("LookName"), "Vivid");
    const QByteArray source_bytes = read_file(source);

    const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, file("out"));
    const QString output = file("out/source_30x20.jpg");
    ASSERT_EQ(r.report.output_path, output);

    EXPECT_EQ(image_size(output), QSize(30, 20));
    for (int x : {2, 15, 27}) {
        SCOPED_TRACE(x);
        expect_colour(pixel(output, x, 2), 255, 0, 0, 60);
        expect_colour(pixel(output, x, 17), 255, 255, 255, 20);
    }
    EXPECT_EQ(probe::jpeg_sampling(read_file(output)), (std::vector<int>{0x21, 0x11, 0x11}));
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(output).constData(), 0));
    ASSERT_TRUE(back);
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(back.get());
    EXPECT_EQ(QByteArray(static_cast<const char*>(profile->data), int(profile->size)),
              fixture::adobe_profile());

    const std::map<QString, QString> out = tags(output);
    EXPECT_EQ(out.at("Orientation"), "1");
    EXPECT_EQ(out.at("ExifImageWidth"), "30");
    EXPECT_EQ(out.at("ExifImageHeight"), "20");
    EXPECT_EQ(out.at("Make"), "TestCam");
    EXPECT_EQ(out.at("Artist"), "Road Tester");
    EXPECT_EQ(out.count("LookName"), 0u);

    EXPECT_EQ(tree(file("out")), QStringList{"source_30x20.jpg"});
    EXPECT_EQ(read_file(source), source_bytes);
}

// Fault: CMYK sources came out converted without their profile, far from their colours. They
// come out as sRGB, as ImageMagick converts them through their profile.
TEST_F(batch_road, cmyk_sources_come_out_in_srgb) {
    const QString missing = fixture::imagemagick_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    for (const char* name : {"cmyk.jpg", "cmyk.tif"}) {
        SCOPED_TRACE(name);
        const QString source = file(name);
        ASSERT_TRUE(fixture::cmyk_picture(source));
        const run_result r = run(source, pixels(70, 70), output_place::chosen_folder, file("out"));
        ASSERT_TRUE(r.report.written) << r.err;
        const QString output = file("out/cmyk_70x46.jpg");
        EXPECT_EQ(image_size(output), QSize(70, 46));
        const std::array<double, 3> expected = fixture::reference_means(source);
        const std::array<double, 3> written = fixture::reference_means(output);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(written[k], expected[k], 8) << k;
        EXPECT_EQ(jpeg_profile_description(output), "sRGB built-in");
    }
}

// Fault: a profile that Little CMS cannot read went into the output. The tags choose the
// output's profile instead.
TEST_F(batch_road, an_unreadable_profile_is_not_copied) {
    const QString source = file("junk.jpg");
    kv::fi_bitmap bitmap(FreeImage_ConvertTo24Bits(fixture::bitmap_32(40, 30, [](int x, int y) {
                                                       return 0xff000000u | (x * 6) << 16 | y * 8;
                                                   }).get()));
    QByteArray junk(300, 'x');
    fixture::attach_profile(bitmap.get(), junk);
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_JPEG, source, 90));
    ASSERT_TRUE(fixture::exiftool(source, {"-ColorSpace=sRGB"}));
    kv::fi_bitmap stored(FreeImage_Load(FIF_JPEG, QFile::encodeName(source).constData(), 0));
    ASSERT_EQ(FreeImage_GetICCProfile(stored.get())->size, 300);

    const run_result r = run(source, pixels(40, 40), output_place::chosen_folder, file("out"));
    ASSERT_TRUE(r.report.written) << r.err;
    const QString output = file("out/junk_40x30.jpg");
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(output).constData(), 0));
    ASSERT_TRUE(back);
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(back.get());
    EXPECT_NE(QByteArray(static_cast<const char*>(profile->data), int(profile->size)), junk);
    EXPECT_EQ(jpeg_profile_description(output), "sRGB built-in");
}

// Where the output goes, and the suffix an output beside its original always gets.
TEST_F(batch_road, folders_and_the_empty_suffix) {
    struct folder_case {
        const char* what;
        output_place place;
        const char* chosen;  // under the case's folder
        const char* suffix;
        const char* output;  // under the case's folder
    };
    const folder_case cases[] = {
        {"source folder", output_place::source_folder, "", "", "src/a_300x200.jpg"},
        {"source folder, suffix", output_place::source_folder, "", "-s", "src/a-s.jpg"},
        {"subfolder", output_place::subfolder, "", "", "src/Quorvel/a.jpg"},
        {"chosen folder", output_place::chosen_folder, "out", "", "out/a.jpg"},
        {"chosen folder made with its parents", output_place::chosen_folder, "x/y/z", "_<size>",
         "x/y/z/a_300x200.jpg"},
        {"chosen folder is the source's", output_place::chosen_folder, "src", "",
         "src/a_300x200.jpg"},
        {"chosen folder is the source's, by another name", output_place::chosen_folder,
         "src/../src/", "", "src/../src//a_300x200.jpg"},
        {"chosen folder links to the source's", output_place::chosen_folder, "link", "",
         "link/a_300x200.jpg"},
    };
    int n = 0;
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = file(QString::number(++n)) + "/";
        ASSERT_TRUE(QDir().mkpath(base + "src"));
        ASSERT_TRUE(QFile::link(base + "src", base + "link"));
        const QString source = make_image(base + "src/a.png", 300, 200, FIF_PNG);
        const run_result r = run(source, pixels(300, 300, 60, c.suffix), c.place, base + c.chosen);
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(r.report.output_path, base + c.output);
        EXPECT_EQ(QFileInfo(r.report.output_path).path(), r.report.output_folder);
        EXPECT_EQ(image_size(base + c.output), QSize(300, 200));
        EXPECT_EQ(image_size(source), QSize(300, 200));
    }
}

// The chosen folder is taken for every file, so one chosen in the middle of a job applies to
// the files that follow.
TEST_F(batch_road, chosen_folder_is_read_for_every_file) {
    const QString a = make_image(file("a.png"), 40, 30, FIF_PNG);
    const QString b = make_image(file("b.png"), 40, 30, FIF_PNG);
    batch_job_files files;
    files.add_inputs({a.toStdString(), b.toStdString()});
    const batch_parameters p = pixels(40, 40);
    EXPECT_TRUE(run(a, p, output_place::chosen_folder, file("one"), files).report.written);
    EXPECT_TRUE(run(b, p, output_place::chosen_folder, file("two"), files).report.written);
    EXPECT_EQ(tree(file("one")), QStringList{"a_40x30.jpg"});
    EXPECT_EQ(tree(file("two")), QStringList{"b_40x30.jpg"});
}

TEST_F(batch_road, transparency_over_white) {
    const int w = 32, h = 32;
    struct alpha_case {
        const char* what;
        const char* name;
        FREE_IMAGE_FORMAT format;
        kv::pixel_argb left;
        int r, g, b;  // the left half of the output
    };
    const alpha_case cases[] = {
        {"half transparent, lighter", "rgba.png", FIF_PNG, 0x80c86400u, 227, 177, 127},
        {"opaque, as it was", "opaque.png", FIF_PNG, 0xffc86400u, 200, 100, 0},
        {"transparent, white", "clear.tif", FIF_TIFF, 0x00c86400u, 255, 255, 255},
        // A fourth byte left 0 in every pixel is not alpha: the colours stay.
        {"32-bit BMP, alpha unused", "unused.bmp", FIF_BMP, 0x00c86400u, 200, 100, 0},
        {"32-bit TGA, alpha unused", "unused.tga", FIF_TARGA, 0x00c86400u, 200, 100, 0},
    };
    for (const alpha_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Left half as the case has it, right half blue: opaque, or with the alpha of 0
        // everywhere in the unused-alpha cases.
        const kv::pixel_argb right =
            (c.left >> 24) == 0 && c.format != FIF_TIFF ? 0x000000ffu : 0xff0000ffu;
        kv::fi_bitmap bitmap =
            fixture::bitmap_32(w, h, [&](int x, int) { return x < 16 ? c.left : right; });
        ASSERT_TRUE(fixture::save(bitmap.get(), c.format, file(c.name)));
        // Scaled (16 x 16) and copied (32 x 32) outputs alike.
        for (int box : {16, 32}) {
            SCOPED_TRACE(box);
            const run_result r = run(file(c.name), pixels(box, box, 95),
                                     output_place::chosen_folder, file(QString("out%1").arg(box)));
            ASSERT_TRUE(r.report.written);
            expect_colour(pixel(r.report.output_path, box / 8, box / 2), c.r, c.g, c.b);
            expect_colour(pixel(r.report.output_path, box - 1 - box / 8, box / 2), 0, 0, 255);
        }
    }

    // A palette PNG whose first entry is transparent: white there.
    kv::fi_bitmap palette(FreeImage_Allocate(w, h, 8));
    RGBQUAD* colours = FreeImage_GetPalette(palette.get());
    colours[0] = {0, 0, 0, 0};
    colours[1] = {0, 0, 255, 0};  // red
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(palette.get(), y);
        for (int x = 0; x < w; ++x) row[x] = x < 16 ? 0 : 1;
    }
    BYTE transparency[2] = {0, 255};
    FreeImage_SetTransparencyTable(palette.get(), transparency, 2);
    ASSERT_TRUE(fixture::save(palette.get(), FIF_PNG, file("palette.png")));
    const run_result r =
        run(file("palette.png"), pixels(32, 32, 95), output_place::chosen_folder, file("out"));
    ASSERT_TRUE(r.report.written);
    expect_colour(pixel(r.report.output_path, 4, 16), 255, 255, 255);
    expect_colour(pixel(r.report.output_path, 28, 16), 255, 0, 0);
}

// Only the readable patterns are loaded, their suffix in any case; the others are named on
// standard output, not counted, not failed.
TEST_F(batch_road, suffix_test_and_its_line) {
    const QString raw = make_image(file("raw.CR2"), 30, 20, FIF_TIFF);
    const QString notes = make_image(file("notes"), 30, 20, FIF_PNG);
    struct skip_case {
        QString path;
        std::string line;
    };
    const skip_case cases[] = {
        {raw, "Not loading " + raw.toStdString() +
                  " as it's suffix 'cr2' is not in the list of normal images.\n"},
        {notes, "Not loading " + notes.toStdString() +
                    " as it's suffix '' is not in the list of normal images.\n"},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const run_result r = run(c.path, pixels(1500, 1500));
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.report.display_update);
        EXPECT_FALSE(r.report.failed);
        EXPECT_FALSE(r.report.written);
        EXPECT_EQ(r.report.output_folder, "");
    }
    EXPECT_FALSE(QFileInfo::exists(file("Quorvel")));
}

// An original is never written over: not by its own output, not by another file's, whatever
// name leads to it.
TEST_F(batch_road, originals_are_never_overwritten) {
    ASSERT_TRUE(QDir().mkpath(file("src/out")));
    const QString a = make_image(file("src/a.png"), 40, 30, FIF_PNG);
    const QString a_tif = make_image(file("src/a.tif"), 40, 30, FIF_TIFF);
    const QString second = make_image(file("src/out/a.jpg"), 20, 10);
    const QString linked = make_image(file("src/linked.png"), 40, 30, FIF_PNG);
    ASSERT_TRUE(QFile::link(linked, file("src/out/linked.jpg")));
    ASSERT_TRUE(QFile::link(file("src/out"), file("src/out-link")));
    QMap<QString, QByteArray> before;
    for (const QString& name : tree(file("src")))
        if (QFileInfo(file("src/" + name)).isFile()) before[name] = read_file(file("src/" + name));

    batch_job_files files;
    files.add_inputs(
        {a.toStdString(), a_tif.toStdString(), second.toStdString(), linked.toStdString()});
    const batch_parameters keep_name = pixels(40, 40, 60, "");
    struct original_case {
        const char* what;
        QString source;
        batch_parameters parameters;
        output_place place;
        QString chosen;
        std::string line;  // empty: written
    };
    const original_case cases[] = {
        {"a second input", a, keep_name, output_place::chosen_folder, file("src/out"),
         "Can't write " + file("src/out/a.jpg").toStdString() + " from " + a.toStdString() +
             ": it is the same file as " + second.toStdString() + ", a file of this job."},
        {"a second input through a linked folder", a, keep_name, output_place::chosen_folder,
         file("src/out-link"),
         "Can't write " + file("src/out-link/a.jpg").toStdString() + " from " + a.toStdString() +
             ": it is the same file as " + second.toStdString() + ", a file of this job."},
        {"a symbolic link to the source", linked, keep_name, output_place::chosen_folder,
         file("src/out"),
         "Can't write " + file("src/out/linked.jpg").toStdString() + " from " +
             linked.toStdString() + ": it is the same file as " + linked.toStdString() +
             ", its source."},
        {"the source's own folder", a, keep_name, output_place::chosen_folder, file("src"), ""},
        {"first of two with one output name", a, pixels(40, 40), output_place::subfolder, "", ""},
        {"second of two with one output name", a_tif, pixels(40, 40), output_place::subfolder, "",
         "Can't write " + file("src/Quorvel/a_40x30.jpg").toStdString() + " from " +
             a_tif.toStdString() + ": it is the same file as " +
             file("src/Quorvel/a_40x30.jpg").toStdString() + ", written by this job from " +
             a.toStdString() + "."},
    };
    for (const original_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run(c.source, c.parameters, c.place, c.chosen, files);
        EXPECT_EQ(r.report.written, c.line.empty());
        EXPECT_EQ(r.report.failed, !c.line.empty());
        EXPECT_TRUE(r.report.display_update);
        if (c.line.empty())
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        else
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{c.line});
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(read_file(file("src/" + it.key())), it.value()) << it.key().toStdString();
    EXPECT_EQ(tree(file("src/Quorvel")), QStringList{"a_40x30.jpg"});
    EXPECT_TRUE(QFileInfo::exists(file("src/a_40x30.jpg")));
}

// Fault: an output that another program had replaced was still taken for the job's: a new file
// given its freed file number was "the same file as <output>, written by this job". Here the
// output's file lives on under a second name once its own name leads to another file.
TEST_F(batch_road, an_output_replaced_since_is_no_longer_the_jobs) {
    const QString a = make_image(file("a.png"), 40, 30, FIF_PNG);
    batch_job_files files;
    files.add_inputs({a.toStdString()});
    ASSERT_TRUE(
        run(a, pixels(20, 20), output_place::chosen_folder, file("out"), files).report.written);
    const QString output = file("out/a_20x15.jpg");
    const QString same = file("out/same.jpg");
    ASSERT_EQ(::link(QFile::encodeName(output).constData(), QFile::encodeName(same).constData()),
              0);
    const auto folder = kv::identity_of(file("out"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(files.owner_of(kv::identity_of(same), *folder, "same.jpg"),
              output.toStdString() + ", written by this job from " + a.toStdString());
    const QString other = make_image(file("out/other.jpg"), 8, 8);
    ASSERT_EQ(
        std::rename(QFile::encodeName(other).constData(), QFile::encodeName(output).constData()),
        0);
    EXPECT_EQ(files.owner_of(kv::identity_of(same), *folder, "same.jpg"), "");
    EXPECT_EQ(files.owner_of(kv::identity_of(output), *folder, "new.jpg"), "");
}

// The side limit of JPEG: 65,500 is written, 65,501 refused before anything is made for it.
TEST_F(batch_road, a_side_over_jpegs_limit_is_refused) {
    const QString source = make_image(file("strip.png"), 1000, 1, FIF_PNG);
    const run_result ok = run(source, percent(6550), output_place::chosen_folder, file("ok"));
    EXPECT_TRUE(ok.report.written);
    EXPECT_EQ(image_size(file("ok/strip_65500x65.jpg")), QSize(65500, 65));

    const run_result refused = run(source, percent(6550.1));
    EXPECT_TRUE(refused.report.display_update);
    expect_failed(refused, "Can't process " + source.toStdString() +
                               ": its output of 65501x65 pixels would exceed JPEG's limit of "
                               "65500 pixels a side.");
    EXPECT_FALSE(QFileInfo::exists(file("Quorvel")));
}

// An output of more pixels than the toolkit makes is refused before anything is allocated
// for it: 1500 % of 2560 x 1600 asks for 38400 x 24000.
TEST_F(batch_road, an_output_over_the_pixel_limit_is_refused) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    const QString source = make_image(file("wide.png"), 2560, 1600, FIF_PNG);
    const address_space_cap cap(rlim_t(1) << 30);
    const run_result refused = run(source, percent(1500));
    expect_failed(refused, "Can't process " + source.toStdString() +
                               ": its output of 38400x24000 pixels is too large: more than "
                               "536870912 pixels.");
    EXPECT_FALSE(QFileInfo::exists(file("Quorvel")));
}

// Files whose headers lie about their size: one line each, the loader's, before a pixel is
// allocated; a forged thumbnail is never decoded and its photo is written.
TEST_F(batch_road, forged_sizes_fail_with_one_line) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    ASSERT_TRUE(forged::jpeg_with_thumbnail(file("thumbnail.jpg"), 800, 500, 65476, 65402));
    ASSERT_TRUE(forged::jpeg_declaring(file("sof.jpg"), 800, 500, 65000, 65000));
    ASSERT_TRUE(forged::tiff_declaring(file("header.tif"), 25000, 25000));
    ASSERT_TRUE(forged::deflate_tiff(file("strip.tif"), 40000, 40000));
    const address_space_cap cap(rlim_t(1) << 30);

    const run_result thumbnail = run(file("thumbnail.jpg"), pixels(800, 800));
    EXPECT_FALSE(thumbnail.report.failed) << thumbnail.err;
    EXPECT_EQ(image_size(file("Quorvel/thumbnail_800x500.jpg")), QSize(800, 500));
    EXPECT_EQ(tags(file("Quorvel/thumbnail_800x500.jpg"))["Make"], "Forger");

    const struct {
        const char* name;
        const char* size;
    } cases[] = {
        {"sof.jpg", "65000x65000"}, {"header.tif", "25000x25000"}, {"strip.tif", "40000x40000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name).toStdString();
        const run_result r = run(file(c.name), pixels(1500, 1500));
        EXPECT_TRUE(r.report.failed);
        EXPECT_FALSE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        const std::string line = "Can't load " + path + ". Its size of " + c.size +
                                 " pixels is too large: more than 536870912 pixels.\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Can't load "), r.err.rfind("Can't load ")) << r.err;
        // Nor a line of the codec's about the header it was refused for.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// An allocation that fails on a file's road costs that file one line, never the job: here the
// bytes of a 1.5 GB file beyond the address space left; the next file is written.
TEST_F(batch_road, a_failed_allocation_costs_its_file_one_line) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    const QString huge = file("huge.tif");
    {
        QFile sparse(huge);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(1536) << 20));
    }
    const QString good = make_image(file("good.png"), 40, 30, FIF_PNG);
    {
        const address_space_cap cap(rlim_t(1) << 30);
        expect_failed(run(huge, pixels(40, 40)), "Can't process " + huge.toStdString() +
                                                     ": there is not enough memory for it.");
    }
    const run_result next = run(good, pixels(40, 40));
    EXPECT_FALSE(next.report.failed) << next.err;
    EXPECT_TRUE(next.report.written);
}

// A suffix whose expansion would leave the folder: here "/../" beside a source named ".jpg"
// would name the source itself.
TEST_F(batch_road, a_suffix_that_leaves_its_folder_is_refused) {
    ASSERT_TRUE(QDir().mkpath(file("src")));
    const QString source = make_image(file("src/.jpg"), 40, 30);
    const QByteArray bytes = read_file(source);
    for (const char* suffix : {"/../", "_\n<size>", "<x>\x1b"}) {
        SCOPED_TRACE(suffix);
        expect_failed(run(source, pixels(40, 40, 60, suffix)),
                      "Can't process " + source.toStdString() +
                          ": its suffix would put a \"/\" or a control character into the "
                          "output's name.");
    }
    EXPECT_EQ(read_file(source), bytes);
    EXPECT_EQ(tree(file("src")), QStringList{".jpg"});
}

// Every failure prints one line on standard error and counts the file as failed.
TEST_F(batch_road, failures_print_one_line) {
    const QString good = make_image(file("good.png"), 40, 30, FIF_PNG);
    QFile broken(file("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    QFile plain_file(file("plain.txt"));
    ASSERT_TRUE(plain_file.open(QIODevice::WriteOnly));
    plain_file.close();
    ASSERT_TRUE(QDir().mkpath(file("taken/good_40x30.jpg")));
    const std::string g = good.toStdString();
    struct failure_case {
        const char* what;
        QString source;
        QString chosen;
        bool display_update;
        std::string line;
    };
    const failure_case cases[] = {
        {"missing", file("missing.jpg"), file("out"), true,
         "Can't process " + file("missing.jpg").toStdString() + ": it does not exist."},
        {"dangling link", file("dangling.jpg"), file("out"), true,
         "Can't process " + file("dangling.jpg").toStdString() + ": it does not exist."},
        {"not an image", file("broken.jpg"), file("out"), false,
         "Can't process " + file("broken.jpg").toStdString() + ": it did not load as an image."},
        {"folder not made", good, file("plain.txt/sub"), true,
         "Can't process " + g + ": the output folder " + file("plain.txt/sub").toStdString() +
             " could not be made."},
        {"no folder chosen", good, "", true,
         "Can't process " + g + ": no output folder is chosen."},
        {"save failed", good, file("taken"), true,
         "Can't save " + file("taken/good_40x30.jpg").toStdString() + " from " + g +
             ": Is a directory."},
    };
    ASSERT_TRUE(QFile::link(file("nowhere.jpg"), file("dangling.jpg")));
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run(c.source, pixels(40, 40), output_place::chosen_folder, c.chosen);
        EXPECT_EQ(r.report.display_update, c.display_update);
        expect_failed(r, c.line);
    }
    EXPECT_FALSE(QFileInfo::exists(file("out")));
}

// Files the road cannot take: each gets its one line, counts as failed and is never opened for
// a decode or a tag read (a FIFO or a device would block them).
TEST_F(batch_road, files_it_cannot_take_are_named) {
    const std::string base = dir.path().toStdString();
    // Qt decodes this name into one with U+FFFD in place of the two bytes.
    const std::string undecodable = base + "/a\xff\xfe.jpg";
    const int fd = ::open(undecodable.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(QFile::link("/dev/null", file("null.jpg")));
    ASSERT_TRUE(QDir().mkpath(file("folder.jpg")));
    struct cannot_case {
        const char* what;
        std::string path;
        std::string line;
    };
    const cannot_case cases[] = {
        {"a name that is not UTF-8", undecodable,
         "Can't process " + base + "/a\\xFF\\xFE.jpg: its name is not valid UTF-8."},
        {"a link to a device", base + "/null.jpg",
         "Can't process " + base + "/null.jpg: it is not a regular file."},
        {"a folder", base + "/folder.jpg",
         "Can't process " + base + "/folder.jpg: it is not a regular file."},
    };
    for (const cannot_case& c : cases) {
        SCOPED_TRACE(c.what);
        batch_job_files files;
        files.add_inputs({c.path});
        const run_result r =
            run(c.path, pixels(40, 40), output_place::chosen_folder, file("out"), files);
        EXPECT_TRUE(r.report.display_update);
        expect_failed(r, c.line);
    }
    EXPECT_FALSE(QFileInfo::exists(file("out")));
}

// Run as root, a file of mode 000 can still be read: the program's own test takes that
// capability away.
TEST_F(batch_road, an_unreadable_file_is_named) {
    const QString source = make_image(file("locked.png"), 40, 30, FIF_PNG);
    ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::Permissions()));
    QFile probe(source);
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "root reads a file of mode 000; the program's test drops that capability";
    const run_result r = run(source, pixels(40, 40), output_place::chosen_folder, file("out"));
    EXPECT_TRUE(r.report.display_update);
    expect_failed(r, "Can't process " + source.toStdString() + ": it cannot be read.");
}

// Tags that could not be read or written: the output is there, the file counts as failed.
TEST_F(batch_road, tags_not_read_or_not_written) {
    const QString source = make_image(file("a.png"), 40, 30, FIF_PNG);
    using failing = fixture::stand_in_tool::failing;
    struct tag_case {
        const char* what;
        failing fails;
        std::string line;
    };
    const tag_case cases[] = {
        {"not read", failing::reads,
         "Can't read the tags of " + source.toStdString() + "; its output carries none of them."},
        {"not written", failing::writes,
         "Can't write the tags of " + source.toStdString() + " into " +
             file("out/a_40x30.jpg").toStdString() +
             ": the metadata tool could not write the output."},
    };
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::stand_in_tool tool(dir.path(), c.fails);
        const run_result r = run(source, pixels(40, 40), output_place::chosen_folder, file("out"));
        EXPECT_TRUE(r.report.written);
        EXPECT_TRUE(r.report.failed);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{c.line});
        EXPECT_EQ(image_size(file("out/a_40x30.jpg")), QSize(40, 30));
    }
}

// Without its tags read no tag write is tried, so a file gets one line: with the tool missing,
// and with one that answers writes but not reads (its log has a line for each command).
TEST_F(batch_road, no_tag_write_after_a_failed_read) {
    const QString source = make_image(file("a.png"), 40, 30, FIF_PNG);
    const std::string line =
        "Can't read the tags of " + source.toStdString() + "; its output carries none of them.";
    {
        const fixture::stand_in_tool tool(dir.path(), fixture::stand_in_tool::failing::reads);
        const run_result r = run(source, pixels(40, 40), output_place::chosen_folder, file("one"));
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{line});
        // The read only, tried once more after the tool's end.
        EXPECT_EQ(read_file(file("stand-in-exiftool.log")), "ok\nok\n");
    }
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::set_program(file("missing-exiftool"));
    const run_result r = run(source, pixels(40, 40), output_place::chosen_folder, file("two"));
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::reset();
    EXPECT_TRUE(r.report.written);
    EXPECT_TRUE(r.report.failed);
    EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{line});
    EXPECT_EQ(image_size(file("two/a_40x30.jpg")), QSize(40, 30));
}

// Fault: the metadata tool read "%d", "%f" and "%e" in a source's name as parts of the
// output's path: one file got the tags of another (a decoy), or none, and nothing was said.
TEST_F(batch_road, a_percent_in_a_name_is_taken_literally) {
    struct name_case {
        const char* source;
        const char* decoy;  // where the tool would have looked instead, or null
    };
    const name_case cases[] = {
        {"q%f.jpg", "qq%f_30x20.jpg"},
        {"p%d.jpg", nullptr},
        {"e%e.jpg", "ejpg.jpg"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = make_image(file(c.source), 60, 40);
        ASSERT_TRUE(fixture::exiftool(source, {"-Artist=Right", "-XMP-dc:Title=Right"}));
        if (c.decoy) {
            make_image(file(c.decoy), 60, 40);
            ASSERT_TRUE(fixture::exiftool(file(c.decoy), {"-Artist=Decoy", "-Make=Decoy"}));
        }
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, file("out"));
        EXPECT_FALSE(r.report.failed) << r.err;
        const QString output = file("out/" + QFileInfo(c.source).completeBaseName() + "_30x20.jpg");
        ASSERT_EQ(r.report.output_path, output);
        const std::map<QString, QString> out = tags(output);
        EXPECT_EQ(out.count("Artist") ? out.at("Artist") : QString(), QString("Right"));
        EXPECT_EQ(out.count("Title") ? out.at("Title") : QString(), QString("Right"));
        EXPECT_EQ(out.count("Make"), 0u);
    }
}

// Fault: the source of the tag copy was the path that the read's "Directory" and "FileName"
// named, which lost their blanks at either end: a file in a folder whose name ends in a blank,
// and one whose name begins with one, got the tags of their neighbour without the blank. Values
// keep their blanks, copied file to file.
TEST_F(batch_road, blanks_at_either_end_of_a_name_are_kept) {
    struct name_case {
        const char* source;
        const char* decoy;
        const char* output;
    };
    const name_case cases[] = {
        {"dir /a.jpg", "dir/a.jpg", "out/a_30x20.jpg"},
        {" b.jpg", "b.jpg", "out/ b_30x20.jpg"},
    };
    ASSERT_TRUE(QDir().mkpath(file("dir ")) && QDir().mkpath(file("dir")));
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source =
            make_image(file(c.source), 60, 40, FIF_JPEG, {"-Artist= Right", "-XMP-dc:Title=Right"});
        make_image(file(c.decoy), 60, 40, FIF_JPEG, {"-Artist=Decoy", "-Make=Decoy"});
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, file("out"));
        EXPECT_FALSE(r.report.failed) << r.err;
        ASSERT_EQ(r.report.output_path, file(c.output));
        const std::map<QString, QString> out = tags(file(c.output));
        EXPECT_EQ(out.count("Artist") ? out.at("Artist") : QString(), QString(" Right"));
        EXPECT_EQ(out.count("Title") ? out.at("Title") : QString(), QString("Right"));
        EXPECT_EQ(out.count("Make"), 0u);
    }
}

// The moments of a file's road at which change_at plays a change to its source.
enum class moment {
    tags_read_at_load,      // the road made (its decode under way), the tool held before its read
    between_load_and_copy,  // loaded, before its output is saved
    tags_copied,            // the copy handed to the tool, held before it starts
};

// One file's road into out (30 x 30 at most), while change plays what happens to the source at
// the moment (a file manager, a sync tool or an editor at work in its folder). The metadata tool
// is stopped from before the moment until the change is made.
run_result run_changed_at(moment when, const QString& source, const QString& out,
                          const std::function<bool()>& change) {
    batch_job_files files;
    files.add_inputs({source.toStdString()});
    run_result r;
    kv::exiftool::read_tags(source, false, false);  // the tool runs
    const qint64 tool = exif_test::tool_pid();
    EXPECT_GT(tool, 0);
    if (tool <= 0) return r;
    const auto hold_tool = [&] { EXPECT_EQ(::kill(pid_t(tool), SIGSTOP), 0); };
    const auto change_and_resume = [&] {
        EXPECT_TRUE(change());
        ::kill(pid_t(tool), SIGCONT);
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        if (when == moment::tags_read_at_load) hold_tool();
        road_file road(source.toStdString());
        if (when == moment::tags_read_at_load) change_and_resume();
        road.load();
        if (when == moment::between_load_and_copy) EXPECT_TRUE(change());
        if (when == moment::tags_copied) hold_tool();
        road.write_output(pixels(30, 30), output_place::chosen_folder, out, files);
        if (when == moment::tags_copied) change_and_resume();
        r.report = road.finish();
    }
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// With the tool stopped from the read of the source's tags to the start of their copy.
run_result run_with_tool_held(const QString& source, const QString& out,
                              const std::function<bool()>& change) {
    return run_changed_at(moment::tags_copied, source, out, change);
}

// Fault: the tool copied the tags from whatever bore the source's name at the time of the copy:
// a source moved or deleted since its load left its output without tags, and another file
// renamed over it gave the output that file's tags, without a word. The tags come from the
// file that was loaded, held open since; each output carries them.
TEST_F(batch_road, the_tags_come_from_the_file_that_was_loaded) {
    struct change_case {
        const char* what;
        std::function<bool(const QString& source)> change;
    };
    const QString decoy = file("decoy.jpg");
    const change_case cases[] = {
        {"moved", [&](const QString& source) { return QFile::rename(source, source + ".moved"); }},
        {"deleted", [](const QString& source) { return QFile::remove(source); }},
        {"another file renamed over it",
         [&](const QString& source) {
             make_image(decoy, 60, 40, FIF_JPEG, {"-Artist=Decoy", "-Make=Decoy"});
             return std::rename(QFile::encodeName(decoy).constData(),
                                QFile::encodeName(source).constData()) == 0;
         }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source =
            make_image(file("a.jpg"), 60, 40, FIF_JPEG, {"-Artist=Right", "-XMP-dc:Title=Right"});
        const QString out = file(QString("out-") + c.what);
        const run_result r = run_with_tool_held(source, out, [&] { return c.change(source); });
        const QString output = out + "/a_30x20.jpg";
        EXPECT_FALSE(r.report.failed) << r.err;
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        EXPECT_EQ(image_size(output), QSize(30, 20));
        const std::map<QString, QString> out_tags = tags(output);
        EXPECT_EQ(out_tags.count("Artist") ? out_tags.at("Artist") : QString(), QString("Right"));
        EXPECT_EQ(out_tags.count("Title") ? out_tags.at("Title") : QString(), QString("Right"));
        EXPECT_EQ(out_tags.count("Make"), 0u);
        QFile::remove(source);
    }
}

// As root the tool reads a file of mode 000; run without the capabilities that let it, it
// cannot. The stand-in lives until the end of the test and restores the real tool.
class tool_without_root_reads {
public:
    explicit tool_without_root_reads(const QString& folder) {
        if (::geteuid() != 0) {
            usable = true;
            return;
        }
        const QStringList drop = {"--inh-caps=-dac_override,-dac_read_search",
                                  "--bounding-set=-dac_override,-dac_read_search"};
        if (QProcess::execute("setpriv", drop + QStringList{"true"}) != 0) return;
        const QString path = fixture::write_script(
            folder + "/exiftool-without-root-reads",
            "#!/bin/sh\nexec setpriv " + drop.join(' ').toUtf8() + " exiftool \"$@\"\n");
        if (path.isEmpty()) return;
        tool.emplace(path);
        usable = true;
    }
    bool usable = false;

private:
    std::optional<fixture::tool_in_place> tool;
};

// Fault: a source that the tool could no longer read when it came to copy its tags (its
// permissions taken away, its bytes cut short or all gone) left its output without them, and the
// file counted as done: the tool only warns of it on its error stream, and its status stays 0. Each
// gets its line naming both files and what the tool said; the output stays.
TEST_F(batch_road, a_source_that_cannot_be_read_at_its_copy_fails) {
    const tool_without_root_reads tool(dir.path());
    if (!tool.usable) GTEST_SKIP() << "root reads every file and setpriv cannot take that away";
    struct read_case {
        const char* what;
        FREE_IMAGE_FORMAT format;
        std::function<bool(const QString& source)> change;
        std::string said;
    };
    const read_case cases[] = {
        {"readable", FIF_JPEG, [](const QString&) { return true; }, ""},
        {"unreadable", FIF_JPEG,
         [](const QString& source) {
             return QFile::setPermissions(source, QFileDevice::Permissions());
         },
         "Error opening file"},
        {"cut short, a JPEG", FIF_JPEG,
         [](const QString& source) { return QFile::resize(source, 100); }, "JPEG format error"},
        {"cut short, a PNG", FIF_PNG,
         [](const QString& source) { return QFile::resize(source, 60); }, "Truncated PNG image"},
        // Another program writing the source anew empties it first.
        {"emptied, a JPEG", FIF_JPEG,
         [](const QString& source) { return QFile::resize(source, 0); }, "File is empty"},
        {"emptied, a PNG", FIF_PNG, [](const QString& source) { return QFile::resize(source, 0); },
         "File is empty"},
        {"cut to a byte", FIF_JPEG, [](const QString& source) { return QFile::resize(source, 1); },
         "File format error"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = make_image(file(c.format == FIF_PNG ? "a.png" : "a.jpg"), 60, 40,
                                          c.format, {"-XMP-dc:Title=Right"});
        const QString out = file(QString("out-") + c.what);
        const run_result r = run_with_tool_held(source, out, [&] { return c.change(source); });
        const QString output = out + "/a_30x20.jpg";
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(image_size(output), QSize(30, 20));
        if (c.said.empty()) {
            // The tool reaches the file the program holds, without the capabilities as well.
            EXPECT_FALSE(r.report.failed) << r.err;
            EXPECT_EQ(tags(output).count("Title"), 1u);
        } else {
            EXPECT_TRUE(r.report.failed);
            EXPECT_EQ(failure_lines(r.err),
                      std::vector<std::string>{
                          "Can't write the tags of " + source.toStdString() + " into " +
                          output.toStdString() +
                          ": the metadata tool could not read the source: " + c.said + "."});
            // A PNG's XMP packet, which the copy took from the file held as it began, is the
            // output's first.
            EXPECT_EQ(tags(output).count("Title"), c.format == FIF_PNG ? 1u : 0u);
        }
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(source);
    }
}

// The lines of the text that say a file failed ("Can't process", "Can't load", ...).
std::vector<std::string> cant_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't ", 0) == 0) lines.push_back(line);
    return lines;
}

// Fault: a source written over in place during its job (same file, another photo's bytes) gave
// an output with its pixels and the other photo's tags, and one cut to a byte an output without
// tags, at status 0: the decode read the file by its name, and what changed after the load went
// unseen. At every moment across its load and its copy, the file fails in one line: its output
// never passes for done with another file's tags or none. Where the decode may have read the file
// before or after the change, which line it is depends on that.
TEST_F(batch_road, a_source_changed_in_place_during_its_job_fails) {
    const QString photo = make_image(file("canon.jpg"), 80, 50, FIF_JPEG,
                                     {"-Make=Canon", "-DateTimeOriginal=2019:01:02 03:04:05"});
    const QByteArray photos_bytes = read_file(photo);
    struct change_case {
        const char* what;
        moment when;
        std::function<bool(const QString& source)> change;
        std::string said;  // after "Can't write the tags of <source> into <output>: "
    };
    const auto overwrite = [&](const QString& source) {
        QFile over(source);  // the same file, emptied and written anew
        return over.open(QIODevice::WriteOnly) && over.write(photos_bytes) == photos_bytes.size();
    };
    const auto cut = [](const QString& source) { return QFile::resize(source, 1); };
    const std::string changed = "the source changed during the job";
    const std::string misread = "the metadata tool could not read the source: File format error";
    const change_case cases[] = {
        {"overwritten while its tags are read", moment::tags_read_at_load, overwrite, ""},
        {"overwritten between its load and its copy", moment::between_load_and_copy, overwrite,
         changed},
        {"overwritten while its tags are copied", moment::tags_copied, overwrite, changed},
        {"cut while its tags are read", moment::tags_read_at_load, cut, ""},
        {"cut between its load and its copy", moment::between_load_and_copy, cut, misread},
        {"cut while its tags are copied", moment::tags_copied, cut, misread},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source =
            make_image(file("a.jpg"), 60, 40, FIF_JPEG, {"-Artist=Right", "-XMP-dc:Title=Right"});
        ASSERT_NE(QFileInfo(source).size(), photos_bytes.size());
        const QString out = file(QString("out-") + c.what);
        const run_result r = run_changed_at(c.when, source, out, [&] { return c.change(source); });
        EXPECT_TRUE(r.report.failed) << r.err;
        const std::vector<std::string> lines = cant_lines(r.err);
        EXPECT_EQ(lines.size(), 1u) << r.err;
        if (!c.said.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "Can't write the tags of " + source.toStdString() + " into " +
                                 r.report.output_path.toStdString() + ": " + c.said + "."});
        }
        QFile::remove(source);
    }
}

// Fault: a source that the tool warns of whenever it reads it ("Processing JPEG-like data after
// unknown 23-byte header" of a TGA whose pixels look like a JPEG's or a TIFF's start) failed at
// the copy of its tags, which the tool had made: the read at its load had said the same. Each is
// written with its tags (those of a JPEG in its pixels too), without a line.
TEST_F(batch_road, a_warning_of_the_tool_at_load_and_copy_fails_nothing) {
    const QString tagged =
        make_image(file("tagged.jpg"), 60, 40, FIF_JPEG, {"-XMP-dc:Title=Behind"});
    const struct {
        const char* name;
        QByteArray bytes;
        bool tagged;  // its Title comes along
    } cases[] = {
        {"jpeg-like.tga", exif_test::tga_with_pixels_like("\xff\xd8\xff"), false},
        {"tiff-like.tga", exif_test::tga_with_pixels_like(QByteArray("II*\0\x08\0\0\0", 8)), false},
        {"jpeg-in-pixels.tga", exif_test::tga_with_pixels_like(read_file(tagged)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = file(c.name);
        QFile made(source);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(made.write(c.bytes), c.bytes.size());
        made.close();
        ASSERT_TRUE(kv::exiftool::read_tags(source, false, false).count("Warning"));
        const QString out = file(QString("out-") + c.name);
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, out);
        EXPECT_TRUE(r.report.written) << r.err;
        EXPECT_FALSE(r.report.failed) << r.err;
        EXPECT_TRUE(failure_lines(r.err).empty()) << r.err;
        const std::map<QString, QString> written = tags(r.report.output_path);
        EXPECT_EQ(written.count("ExifImageWidth"), 1u);
        EXPECT_EQ(written.count("Title") ? written.at("Title") : QString(),
                  c.tagged ? QString("Behind") : QString());
    }
}

// Fault: the tool's "Unknown file type" about a source of a type it does not read at all (TGA,
// DDS, SGI, Sun raster) failed every such file, though it lost no tag. Such a source is written
// without a line; the job's own tags are on its output.
TEST_F(batch_road, a_source_of_a_type_the_tool_does_not_know_is_written_without_a_line) {
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
    } cases[] = {{"a.tga", FIF_TARGA}, {"a.dds", FIF_DDS}, {"a.sgi", FIF_SGI}, {"a.ras", FIF_RAS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = file(c.name);
        // FreeImage writes none of DDS, SGI and RAS: ImageMagick makes those from a TGA.
        const QString tga = make_image(file("made.tga"), 60, 40, FIF_TARGA);
        if (c.format == FIF_TARGA) {
            ASSERT_TRUE(QFile::rename(tga, source));
        } else {
            ASSERT_EQ(QProcess::execute("/usr/bin/convert", {tga, source}), 0);
            QFile::remove(tga);
        }
        const QString out = file(QString("out-") + c.name);
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, out);
        EXPECT_TRUE(r.report.written) << r.err;
        EXPECT_FALSE(r.report.failed) << r.err;
        EXPECT_TRUE(failure_lines(r.err).empty()) << r.err;
        EXPECT_EQ(tags(r.report.output_path).count("ExifImageWidth"), 1u);
        QFile::remove(source);
    }
}

// Fault: the tool's remarks on what it found in a source's metadata (maker notes of a make that
// it does not know, an IPTC digest that is not current) failed the file, though the tool had
// copied its tags. Each is written with them, without a line.
TEST_F(batch_road, a_remark_of_the_tool_on_a_source_fails_nothing) {
    QFile notes(file("notes.bin"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("\x01\x00\x01\x00\x07\x00\x10\x00\x00\x00\xf0\xff\x00\x00", 14));
    notes.close();
    const struct {
        const char* what;
        QStringList tags;
        const char* kept;
    } cases[] = {
        {"maker notes", {"-Make=Nokia", "-MakerNotes<=" + notes.fileName()}, "Make"},
        {"stale iptc digest",
         {"-IPTC:Keywords=Kite", "-XMP-dc:Title=Right",
          "-Photoshop:IPTCDigest=00112233445566778899aabbccddeeff"},
         "Keywords"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = make_image(file("a.jpg"), 60, 40, FIF_JPEG, c.tags);
        const QString out = file(QString("out-") + c.what);
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, out);
        EXPECT_TRUE(r.report.written) << r.err;
        EXPECT_FALSE(r.report.failed) << r.err;
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{});
        EXPECT_EQ(tags(r.report.output_path).count(c.kept), 1u);
        QFile::remove(source);
    }
}

// Fault: an output whose name fits the file system failed for the temporary names written on
// the way: the tool's, 13 bytes longer than the output's ("Can't write the tags"), and from a
// longer name the save's own ("Can't save"). Up to the longest name, 255 bytes, each output is
// saved with its tags, and no temporary file stays.
TEST_F(batch_road, long_names_are_written_with_their_tags) {
    for (const int stem : {234, 240, 245}) {
        SCOPED_TRACE(stem);
        const QString base(stem, QLatin1Char('n'));
        // Tagged under a short name: the tool's own temporary name would not fit beside it.
        const QString source = file(base + ".jpg");
        ASSERT_TRUE(QFile::rename(
            make_image(file("short.jpg"), 60, 40, FIF_JPEG, {"-XMP-dc:Title=Right"}), source));
        const QString out = file("out" + QString::number(stem));
        const run_result r = run(source, pixels(30, 30), output_place::chosen_folder, out);
        const QString output = out + "/" + base + "_30x20.jpg";
        EXPECT_FALSE(r.report.failed) << r.err;
        EXPECT_EQ(r.report.output_path, output);
        EXPECT_EQ(image_size(output), QSize(30, 20));
        const std::map<QString, QString> out_tags = tags(output);
        EXPECT_EQ(out_tags.count("Title") ? out_tags.at("Title") : QString(), QString("Right"));
        EXPECT_EQ(out_tags.count("ExifImageWidth") ? out_tags.at("ExifImageWidth") : QString(),
                  QString("30"));
        EXPECT_EQ(tree(out), QStringList{base + "_30x20.jpg"});
    }
}

// Fault: an output cut short at its last bytes by a full disk was renamed into place as whole
// (FreeImage's save checks neither its last write nor its close), and only its tag write
// failed. In a child whose files may not grow to the output's size as saved (before its tags),
// the file gets one "Can't save" line with the system's cause, and nothing is left in the output
// folder.
TEST_F(batch_road, an_output_cut_short_is_not_kept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child checks its own folder
    EXPECT_EXIT(
        {
            QTemporaryDir here;
            const QString source =
                make_image(here.filePath("a.jpg"), 640, 480, FIF_JPEG, {"-XMP-dc:Title=Right"});
            qint64 size = 0;
            {
                const fixture::stand_in_tool tool(here.path(),
                                                  fixture::stand_in_tool::failing::reads);
                run(source, pixels(640, 640, 90), output_place::chosen_folder,
                    here.filePath("one"));
                size = QFileInfo(here.filePath("one/a_640x480.jpg")).size();
            }
            if (size < 3 * 4096 || !limit_file_size(rlim_t(size) - 1)) std::_Exit(3);
            const QString out = here.filePath("two");
            const run_result r =
                run(source, pixels(640, 640, 90), output_place::chosen_folder, out);
            const std::vector<std::string> expected = {
                "Can't save " + (out + "/a_640x480.jpg").toStdString() + " from " +
                source.toStdString() + ": File too large."};
            const bool said = failure_lines(r.err) == expected;
            const bool clean = tree(out).isEmpty() && !r.report.written && r.report.failed;
            std::fprintf(stderr, "said %d, folder clean %d\n%s", said, clean, r.err.c_str());
            here.remove();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "said 1, folder clean 1\n");
}
