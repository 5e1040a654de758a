#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../file_size_limit.h"
#include "../tag_probe.h"
#include "fixtures.h"
#include "jpeg_probe.h"
#include "kv/exif/exiftool_testing.h"
#include "kv/image/image_simple.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Top half opaque red, bottom half half-transparent blue: shows rows upright and alpha.
fi_image two_halves(int w, int h) {
    fi_image image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.get(x, y) = y < h / 2 ? 0xffff0000u : 0x800000ffu;
    return image;
}

// The FreeImage store's writer, which the front end's save hides.
bool write(const fi_image& image, const QString& path, int quality, int codec,
           std::string* failure = nullptr) {
    return static_cast<const kv::image_freeimage&>(image).save(path, quality, codec, failure);
}

// The folder's entries: a save leaves no temporary file behind.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// "photo.jpg" in dir: a 60 x 40 JPEG with a photo's tags, stored turned (see tag_probe).
QString tagged_photo(const QTemporaryDir& dir) {
    const QString photo = dir.filePath("photo.jpg");
    kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(
        fixture::bitmap_32(60, 40, [](int x, int) { return 0xff000000u | x * 0x040201u; }).get()));
    EXPECT_TRUE(fixture::save(stored.get(), FIF_JPEG, photo, JPEG_QUALITYGOOD));
    EXPECT_TRUE(fixture::exiftool(photo, tag_probe::photo_tag_arguments()));
    return photo;
}

}  // namespace

TEST(save_flags, table) {
    struct case_t {
        int format, quality, flags;
    };
    const case_t cases[] = {
        {FIF_JPEG, 60, 0x803C}, {FIF_JPEG, 0, 0x8000},   {FIF_JPEG, -1, 0x8064},
        {FIF_JPEG, -7, 0x8000}, {FIF_JPEG, 150, 0x8064}, {FIF_JPEG, 100, 0x8064},
        {FIF_PNG, -1, 1},       {FIF_PNG, 5, 0x100},     {FIF_PNG, 60, 6},
        {FIF_PNG, 99, 9},       {FIF_PNG, 100, 9},       {FIF_PNG, -3, 0x100},
        {FIF_TIFF, 60, 0x4000}, {FIF_TIFF, -1, 0x4000},  {FIF_BMP, 60, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::freeimage_save_flags(c.format, c.quality), c.flags)
            << c.format << " at " << c.quality;
}

// A 32-bit image with alpha and a profile goes into a JPEG as a 24-bit copy with the profile,
// 4:2:2, rows upright; the image itself keeps its bitmap and row order.
TEST(save_freeimage, jpeg_from_a_copy_with_profile) {
    QTemporaryDir dir;
    fi_image image = two_halves(40, 20);
    fixture::attach_profile(image.get_bitmap(), fixture::adobe_profile());
    image.set_icc_profile(image.get_icc_profile());
    const QString path = dir.filePath("out.jpg");
    FIBITMAP* before = image.get_bitmap();
    ASSERT_TRUE(write(image, path, 90, 1));
    EXPECT_EQ(image.get_bitmap(), before);
    EXPECT_EQ(image.bytes_per_pixel(), 4);
    EXPECT_EQ(image.get(0, 0), 0xffff0000u);
    EXPECT_EQ(image.get(0, 19), 0x800000ffu);

    EXPECT_EQ(probe::jpeg_sampling(read_file(path)), (std::vector<int>{0x21, 0x11, 0x11}));
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(FreeImage_GetBPP(back.get()), 24u);
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(back.get());
    EXPECT_EQ(QByteArray(static_cast<const char*>(profile->data), int(profile->size)),
              fixture::adobe_profile());
    RGBQUAD top, bottom;  // FreeImage counts rows from the bottom
    FreeImage_GetPixelColor(back.get(), 20, 17, &top);
    FreeImage_GetPixelColor(back.get(), 20, 2, &bottom);
    EXPECT_GT(top.rgbRed, 230);
    EXPECT_LT(top.rgbBlue, 30);
    EXPECT_GT(bottom.rgbBlue, 230);
    EXPECT_LT(bottom.rgbRed, 30);
    EXPECT_EQ(entries(dir.path()), QStringList{"out.jpg"});
}

// codec 2 writes RGBA through the toolkit's encoder (one pass above quality 49, the thorough
// pass at 49 and below); an 8-byte image goes through FreeImage instead.
TEST(save_freeimage, png_through_the_toolkit_encoder) {
    QTemporaryDir dir;
    const fi_image image = two_halves(33, 17);
    for (int quality : {80, 49}) {
        SCOPED_TRACE(quality);
        const QString path = dir.filePath(QString("fast%1.png").arg(quality));
        ASSERT_TRUE(write(image, path, quality, 2));
        const QByteArray png = read_file(path);
        EXPECT_EQ(png.mid(37, 4), QByteArray("fdEC"));
        // The one-pass stream starts with the built-in RGBA code's header.
        EXPECT_EQ(png.mid(58, 4) == QByteArray("\x78\x01\xE5\xC4", 4), quality > 49);
        QImage back(path);
        ASSERT_EQ(back.size(), QSize(33, 17));
        for (int y : {0, 8, 9, 16})
            for (int x : {0, 32}) EXPECT_EQ(back.pixel(x, y), image.get(x, y)) << x << "," << y;
    }
    fi_image deep = two_halves(8, 8);
    deep.convert_to_64_bits();
    const QString path = dir.filePath("deep.png");
    ASSERT_TRUE(write(deep, path, 80, 2));
    const QByteArray png = read_file(path);
    EXPECT_NE(png.mid(37, 4), QByteArray("fdEC"));
    // FreeImage reports no export of 64 bits per pixel: written from the 24-bit copy.
    EXPECT_EQ(uint8_t(png[24]), 8);  // bit depth
    EXPECT_EQ(uint8_t(png[25]), 2);  // RGB
}

// A failed save leaves an existing target as it was and no file beside it; a successful one
// replaces it whole and keeps its permission bits.
TEST(save_freeimage, failure_never_touches_the_target) {
    QTemporaryDir dir;
    const QString target = dir.filePath("photo.jpg");
    write_file(target, "precious");
    ::chmod(QFile::encodeName(target).constData(), 0640);

    fi_image grey16(8, 8, false);
    grey16.convert_to_bytes_per_pixel(2);  // 16-bit grey: FreeImage has no 24-bit form of it
    QDir(dir.path()).mkdir("taken.jpg");
    // Each failure says why: the system's words where it gave a reason.
    struct failure_case {
        const char* what;
        const fi_image& image;
        QString path;
        std::string failure;
    };
    const fi_image picture = two_halves(4, 4);
    const failure_case cases[] = {
        {"no 24-bit form", grey16, target, "the encoder failed"},
        {"unknown suffix", picture, dir.filePath("photo.unknownsuffix"), "the encoder failed"},
        {"no folder", picture, dir.filePath("no/such/folder/x.jpg"), "No such file or directory"},
        {"a folder at its name", picture, dir.filePath("taken.jpg"), "Is a directory"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string failure;
        EXPECT_FALSE(write(c.image, c.path, 80, 1, &failure));
        EXPECT_EQ(failure, c.failure);
    }
    EXPECT_EQ(read_file(target), QByteArray("precious"));
    EXPECT_EQ(entries(dir.path()), (QStringList{"photo.jpg", "taken.jpg"}));

    ASSERT_TRUE(write(two_halves(4, 4), target, 80, 1));
    EXPECT_EQ(read_file(target).left(2), QByteArray("\xFF\xD8"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), (QStringList{"photo.jpg", "taken.jpg"}));
}

// Fault: a write that failed at an output's last bytes (on a full disk) went unseen: FreeImage's
// save checks neither its last write nor the close that makes it, and the JPEG, cut short, took
// the target's name. In a child process whose files may not grow to the output's size, each save
// fails with the system's cause and leaves no file under the target's name nor beside it.
TEST(save_freeimage, an_output_cut_short_at_its_last_bytes_is_not_kept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child checks its own folder
    // Noise: each output is several of the C library's write buffers long.
    fi_image noise(160, 120, false);
    std::uint32_t state = 1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) noise.get(x, y) = 0xff000000u | ((state *= 69069u) >> 8);
    const struct {
        const char* name;
        int codec;
    } cases[] = {{"photo.jpg", 1}, {"picture.png", 1}, {"fast.png", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                QTemporaryDir dir;
                const QString whole = QString("whole-") + c.name;
                if (!write(noise, dir.filePath(whole), 90, c.codec)) std::_Exit(2);
                const qint64 size = QFileInfo(dir.filePath(whole)).size();
                if (size < 3 * 4096 || !limit_file_size(rlim_t(size) - 1)) std::_Exit(3);
                std::string failure;
                const bool saved = write(noise, dir.filePath(c.name), 90, c.codec, &failure);
                const bool clean = entries(dir.path()) == QStringList{whole};
                std::fprintf(stderr, "saved %d, folder clean %d: %s\n", saved, clean,
                             failure.c_str());
                dir.remove();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "saved 0, folder clean 1: File too large\n");
    }
}

// Fault: a replaced file passed its set-user-ID and set-group-ID bits on to the new output.
TEST(save_freeimage, replacing_keeps_only_permission_bits) {
    QTemporaryDir dir;
    const struct {
        mode_t before, after;
    } cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 0644}, {0600, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const QString target = dir.filePath(QString("mode%1.jpg").arg(c.before, 0, 8));
        write_file(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.before), 0);
        ASSERT_TRUE(write(two_halves(4, 4), target, 80, 1));
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
    }
}

// Names in UTF-8 reach FreeImage's narrow functions.
TEST(save_freeimage, utf8_path) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("Größe ß 日本.jpg"));
    ASSERT_TRUE(write(two_halves(6, 6), path, 80, 1));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(fi_image(path.toStdString()).is_valid());
}

// The plain and QImage stores write through QImage, each in its own pixel layout.
TEST(save_qimage_stores, png_holds_the_pixels) {
    QTemporaryDir dir;
    kv::image_unified<kv::image_simple<1, unsigned char>> grey(3, 2, true);
    kv::image_unified<kv::image_simple<3, unsigned char>> rgb(3, 2, true);
    kv::image_unified<kv::image_simple<4, unsigned char>> bgra(3, 2, true);
    for (int i = 0; i < 6; ++i) {
        grey.data[i] = uint8_t(40 * i);
        rgb.data[3 * i] = uint8_t(10 * i), rgb.data[3 * i + 1] = 7, rgb.data[3 * i + 2] = 200;
        reinterpret_cast<kv::pixel_argb*>(bgra.data)[i] = 0x80102030u + uint32_t(i);
    }
    const kv::image_unified<kv::image_crossbreed> qt(bgra);
    ASSERT_TRUE(grey.save(dir.filePath("grey.png"), "", -1, 1, false, false, true));
    ASSERT_TRUE(rgb.save(dir.filePath("rgb.png"), "", -1, 1, false, false, true));
    ASSERT_TRUE(bgra.save(dir.filePath("bgra.png"), "", -1, 1, false, false, true));
    ASSERT_TRUE(qt.save(dir.filePath("qt.data"), "PNG", -1, 1, false, false, true));
    const QImage g(dir.filePath("grey.png")), c(dir.filePath("rgb.png")),
        a(dir.filePath("bgra.png")), q(dir.filePath("qt.data"), "PNG");
    for (int i = 0; i < 6; ++i) {
        const int x = i % 3, y = i / 3;
        EXPECT_EQ(g.pixel(x, y), qRgb(40 * i, 40 * i, 40 * i));
        EXPECT_EQ(c.pixel(x, y), qRgb(10 * i, 7, 200));
        EXPECT_EQ(a.pixel(x, y), 0x80102030u + uint32_t(i));
        EXPECT_EQ(q.pixel(x, y), 0x80102030u + uint32_t(i));
    }
    EXPECT_FALSE(bgra.save(dir.filePath("x.unknownsuffix"), "", -1, 1, false, false, true));
    EXPECT_EQ(entries(dir.path()), (QStringList{"bgra.png", "grey.png", "qt.data", "rgb.png"}));
}

TEST(save_front_end, image_without_pixels_writes_nothing) {
    QTemporaryDir dir;
    const fi_image none;
    kv::image_unified<kv::image_simple<4, unsigned char>> empty(0, 0, true);
    EXPECT_FALSE(none.save(dir.filePath("a.jpg"), "", 60, 1, true, true, false));
    EXPECT_FALSE(empty.save(dir.filePath("b.png"), "", 60, 1, true, true, false));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// Without the image's own tags: the orientation upright and the EXIF size of the output; the
// image size tags of IFD0, which a JPEG may not hold, are never written.
TEST(save_front_end, metadata_of_the_output) {
    QTemporaryDir dir;
    fi_image image = two_halves(12, 8);
    image.metadata["Make"] = "TestCam";
    image.metadata["Orientation"] = "Rotate 90 CW";
    const QString bare = dir.filePath("bare.jpg");
    ASSERT_TRUE(image.save(bare, "", 80, 1, false, true, false));
    EXPECT_EQ(probe::tag(bare, "Orientation#"), "1");
    EXPECT_EQ(probe::tag(bare, "ExifImageWidth"), "12");
    EXPECT_EQ(probe::tag(bare, "ExifImageHeight"), "8");
    EXPECT_EQ(probe::tag(bare, "Make"), "");
    EXPECT_EQ(probe::tag(bare, "IFD0:ImageWidth"), "");

    image.metadata["ImageWidth"] = "5120";
    image.metadata["ImageHeight"] = "3200";
    const QString own = dir.filePath("own.jpg");
    bool tags_ok = false;
    ASSERT_TRUE(image.save(own, "", 80, 1, true, true, false, &tags_ok));
    EXPECT_TRUE(tags_ok);
    EXPECT_EQ(probe::tag(own, "Make"), "TestCam");
    EXPECT_EQ(probe::tag(own, "Orientation#"), "1");
    EXPECT_EQ(probe::tag(own, "ExifImageWidth"), "12");
    EXPECT_EQ(probe::tag(own, "IFD0:ImageWidth"), "");
    EXPECT_EQ(probe::tag(own, "IFD0:ImageHeight"), "");
    EXPECT_EQ(tag_probe::validation_warnings(own), QStringList());

    const QString skipped = dir.filePath("skipped.jpg");
    tags_ok = false;
    ASSERT_TRUE(image.save(skipped, "", 80, 1, true, true, true, &tags_ok));
    EXPECT_TRUE(tags_ok);
    EXPECT_EQ(probe::tag(skipped, "Make"), "");
}

// Fault: the tags went back by name in their print form, so copies in other groups, Flash,
// rationals, lists, line breaks and empty values were lost or changed, and the JPEG's own
// structure (its size, its subsampling) was written into IFD0. A scaled and turned photo now
// carries every tag of its source that the filter keeps, in its own group with its own value;
// only the orientation and the EXIF size change.
TEST(save_front_end, output_carries_the_sources_tags) {
    QTemporaryDir dir;
    const QString photo = tagged_photo(dir);

    fi_image source;
    testing::internal::CaptureStdout();
    bool tags_ok = false;
    ASSERT_TRUE(source.load(photo, false, false, true, &tags_ok));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tags_ok);
    ASSERT_EQ(source.width(), 40);                                 // turned upright
    EXPECT_EQ(source.metadata.at("Orientation"), "Rotate 90 CW");  // the callers' map as it was
    fi_image output = source.scaled_bilinear(20, 30);
    output.metadata = source.metadata;
    output.copy_icc_profile(source);
    const QString path = dir.filePath("out/photo_20x30.jpg");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    tags_ok = false;
    ASSERT_TRUE(output.save(path, "", 60, 1, true, true, false, &tags_ok));
    EXPECT_TRUE(tags_ok);

    std::map<QString, QString> expected = tag_probe::grouped_tags(photo);
    expected.erase("XMP-crs:LookName");
    expected["IFD0:Orientation"] = "1";
    expected["XMP-tiff:Orientation"] = "1";
    expected["ExifIFD:ExifImageWidth"] = "20";
    expected["ExifIFD:ExifImageHeight"] = "30";
    std::map<QString, QString> written = tag_probe::grouped_tags(path);
    for (auto it = written.begin(); it != written.end();)  // the profile that the pixels carry
        it = it->first.startsWith("ICC") ? written.erase(it) : std::next(it);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(tag_probe::new_warnings(photo, path), QStringList());
    EXPECT_EQ(entries(dir.filePath("out")), QStringList{"photo_20x30.jpg"});
}

// A PNG's text chunks have no place of their own in a JPEG: they go where their names go. Its
// image size stays out.
TEST(save_front_end, png_text_goes_where_its_names_go) {
    QTemporaryDir dir;
    const QString png = dir.filePath("text.png");
    ASSERT_TRUE(fixture::save(fixture::bitmap_32(8, 6, [](int, int) { return 0xff336699u; }).get(),
                              FIF_PNG, png));
    ASSERT_TRUE(fixture::exiftool(png, {"-PNG:Title=Harbour", "-PNG:Comment=Misty",
                                        "-PNG:Author=Ann", "-XMP-dc:Creator=Ann Example"}));
    fi_image image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(image.load(png, false, false, true));
    testing::internal::GetCapturedStdout();
    const QString path = dir.filePath("text.jpg");
    ASSERT_TRUE(image.save(path, "", 80, 1, true, true, false));
    const std::map<QString, QString> written = tag_probe::grouped_tags(path);
    EXPECT_EQ(written.at("XMP-dc:Title"), R"("Harbour")");
    EXPECT_EQ(written.at("XMP-pdf:Author"), R"("Ann")");
    EXPECT_EQ(written.at("XMP-dc:Creator"), R"("Ann Example")");
    EXPECT_EQ(probe::tag(path, "File:Comment"), "Misty");
    EXPECT_EQ(written.count("XMP-tiff:ImageWidth"), 0u);
    EXPECT_EQ(tag_probe::validation_warnings(path), QStringList());
}

// A TIFF's own structure (its size, depth, compression, strips) has no place in a JPEG's IFD0:
// its tags come along, its structure stays out.
TEST(save_front_end, tiff_structure_stays_out) {
    QTemporaryDir dir;
    const QString tif = dir.filePath("scan.tif");
    kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(
        fixture::bitmap_32(30, 20, [](int x, int) { return 0xff000000u | x * 0x080402u; }).get()));
    ASSERT_TRUE(fixture::save(stored.get(), FIF_TIFF, tif));
    ASSERT_TRUE(fixture::exiftool(tif, {"-IFD0:Make=ScanCo", "-IFD0:Artist=Ann"}));
    ASSERT_EQ(tag_probe::grouped_tags(tif).count("IFD0:ImageWidth"), 1u);
    fi_image image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(image.load(tif, false, false, true));
    testing::internal::GetCapturedStdout();
    const QString path = dir.filePath("scan.jpg");
    bool tags_ok = false;
    ASSERT_TRUE(image.save(path, "", 80, 1, true, true, false, &tags_ok));
    EXPECT_TRUE(tags_ok);
    const std::map<QString, QString> written = tag_probe::grouped_tags(path);
    EXPECT_EQ(written.at("IFD0:Make"), R"("ScanCo")");
    EXPECT_EQ(written.at("IFD0:Artist"), R"("Ann")");
    EXPECT_EQ(written.at("ExifIFD:ExifImageWidth"), "30");
    for (const char* tag : {"ImageWidth", "ImageHeight", "BitsPerSample", "Compression",
                            "PhotometricInterpretation", "StripOffsets", "StripByteCounts",
                            "RowsPerStrip", "SamplesPerPixel", "PlanarConfiguration"})
        EXPECT_EQ(written.count(QStringLiteral("IFD0:") + tag), 0u) << tag;
    EXPECT_EQ(tag_probe::validation_warnings(path), QStringList());
}

// An image saved over the file its tags came from: that file now holds the new pixels only,
// so the map itself is written.
TEST(save_front_end, saved_over_its_own_source) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    ASSERT_TRUE(two_halves(8, 8).save(photo, "", 80, 1, false, true, false));
    ASSERT_TRUE(fixture::exiftool(photo, {"-Make=TestCam", "-XMP-dc:Title=Kept"}));
    fi_image image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(image.load(photo, false, false, true));
    testing::internal::GetCapturedStdout();
    bool tags_ok = false;
    ASSERT_TRUE(image.save(photo, "", 80, 1, true, true, false, &tags_ok));
    EXPECT_TRUE(tags_ok);
    EXPECT_EQ(probe::tag(photo, "Make"), "TestCam");
    EXPECT_EQ(probe::tag(photo, "Title"), "Kept");
}

// Tags that cannot be read or written are reported; the pixels are loaded and saved all the
// same.
TEST(save_front_end, tags_that_fail_are_reported) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    ASSERT_TRUE(two_halves(8, 8).save(photo, "", 80, 1, false, true, false));
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::set_program(dir.filePath("no-such-exiftool"));
    fi_image image;
    bool read_ok = true, write_ok = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(image.load(photo, false, false, true, &read_ok));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(image.save(dir.filePath("out.jpg"), "", 80, 1, true, true, false, &write_ok));
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::reset();
    EXPECT_FALSE(read_ok);
    EXPECT_FALSE(write_ok);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out.jpg")));

    bool plain_ok = false;
    EXPECT_TRUE(image.load(photo, true, false, true, &plain_ok));
    EXPECT_TRUE(plain_ok);  // skipped
}

// A file named like the metadata tool's backup that the user already had is never deleted.
TEST(save_front_end, keeps_a_users_file_named_like_the_backup) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    write_file(path + "_original", "mine");
    ASSERT_TRUE(two_halves(4, 4).save(path, "", 80, 1, false, true, false));
    ASSERT_TRUE(two_halves(4, 4).save(path, "", 80, 1, false, true, true));
    EXPECT_EQ(read_file(path + "_original"), QByteArray("mine"));
    EXPECT_EQ(entries(dir.path()), (QStringList{"photo.jpg", "photo.jpg_original"}));
}

// The pixels' result and the tags' result apart: a refused tag write leaves a written file
// without its tags, which the caller must know.
TEST(save_front_end, tells_whether_the_tags_were_written) {
    QTemporaryDir dir;
    fi_image image = two_halves(8, 8);
    image.metadata["Make"] = "TestCam";
    struct case_t {
        const char* what;
        bool skip_metadata;
        bool stand_in;
        bool tags_ok;
    };
    const case_t cases[] = {
        {"written", false, false, true},
        {"skipped", true, false, true},
        {"refused", false, true, false},
        {"skipped without the tool", true, true, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<fixture::stand_in_tool> tool;
        if (c.stand_in)
            tool = std::make_unique<fixture::stand_in_tool>(
                dir.path(), fixture::stand_in_tool::failing::writes);
        const QString path = dir.filePath(QString(c.what) + ".jpg");
        bool tags_ok = !c.tags_ok;
        EXPECT_TRUE(image.save(path, "", 80, 1, true, true, c.skip_metadata, &tags_ok));
        EXPECT_EQ(tags_ok, c.tags_ok);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    bool tags_ok = true;
    EXPECT_FALSE(fi_image().save(dir.filePath("none.jpg"), "", 80, 1, true, true, false, &tags_ok));
    EXPECT_FALSE(tags_ok);
}

// save's tag write handed to the tool, given the source's tags as its load read them, writes
// what save writes: copied from the source, or the map alone when no source file is named. A
// user's file named like the tool's backup stays.
TEST(save_front_end, a_tag_write_in_flight_writes_what_save_writes) {
    QTemporaryDir dir;
    const QString photo = tagged_photo(dir);
    fi_image source;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(source.load(photo, false, false, true));
    testing::internal::GetCapturedStdout();
    fi_image scaled = source.scaled_bilinear(20, 30);
    scaled.metadata = source.metadata;
    fi_image unnamed = two_halves(8, 8);
    unnamed.metadata["Make"] = "TestCam";
    unnamed.metadata["Orientation"] = "Rotate 90 CW";

    const struct {
        const char* what;
        const fi_image& image;
        QString tags_file;
    } cases[] = {{"copied from the source", scaled, photo}, {"the map alone", unnamed, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString saved = dir.filePath(QString(c.what) + " saved.jpg");
        const QString pending = dir.filePath(QString(c.what) + " pending.jpg");
        write_file(pending + "_original", "mine");
        ASSERT_TRUE(c.image.save(saved, "", 60, 1, true, true, false));
        ASSERT_TRUE(c.image.save(pending, "", 60, 1, true, true, true));
        kv::tag_write write =
            c.image.start_tag_write(pending, true, true, c.tags_file, c.image.metadata);
        EXPECT_TRUE(write.finish());
        EXPECT_TRUE(write.answered());
        EXPECT_EQ(read_file(pending), read_file(saved));
        EXPECT_EQ(tag_probe::grouped_tags(pending), tag_probe::grouped_tags(saved));
        EXPECT_EQ(read_file(pending + "_original"), QByteArray("mine"));
    }
}
