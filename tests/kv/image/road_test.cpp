#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fixtures.h"
#include "jpeg_probe.h"
#include "kv/image/image_simple.h"
#include "road.h"

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The upright picture, 60 x 40: the top half opaque red, the bottom half transparent green.
kv::pixel_argb upright(int, int y) {
    return y < 20 ? 0xffff0000u : 0x0000ff00u;
}

}  // namespace

// A TIFF stored turned a quarter anticlockwise with "Rotate 90 CW" in its tags, with alpha, an
// AdobeRGB profile, camera tags and a tag that must never be copied (the look of a raw
// converter) goes the whole road into a 30 x 20 JPEG.
TEST(road, tiff_with_alpha_profile_and_tags_to_jpeg) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.tif");
    // Stored pixel (sx, sy) shows at (sy, 39 - sx) once turned 90 degrees clockwise.
    kv::fi_bitmap stored =
        fixture::bitmap_32(40, 60, [](int sx, int sy) { return upright(59 - sy, sx); });
    fixture::attach_profile(stored.get(), fixture::adobe_profile());
    ASSERT_TRUE(fixture::save(stored.get(), FIF_TIFF, source));
    ASSERT_TRUE(fixture::exiftool(source, {"-n", "-Orientation=6", "-Make=TestCam", "-Model=M1",
                                           "-Artist=Road Tester", "-XMP-crs:LookName=Vivid"}));
    ASSERT_EQ(probe::tag(source, "LookName"), "Vivid");
    ASSERT_EQ(probe::tag(source, "IFD0:ImageWidth"), "40");
    const QByteArray source_bytes = read_file(source);

    const QString out_folder = dir.filePath("out");
    const QString output = road::run(source, 30, 30, 60, out_folder);
    ASSERT_EQ(output, out_folder + "/source_30x20.jpg");

    // Size and upright pixels: red above, the transparent half white.
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(output).constData(), 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(FreeImage_GetWidth(back.get()), 30u);
    EXPECT_EQ(FreeImage_GetHeight(back.get()), 20u);
    for (int x : {2, 15, 27}) {
        RGBQUAD top, bottom;  // FreeImage counts rows from the bottom
        FreeImage_GetPixelColor(back.get(), x, 17, &top);
        FreeImage_GetPixelColor(back.get(), x, 2, &bottom);
        EXPECT_GT(top.rgbRed, 200) << x;
        EXPECT_LT(top.rgbGreen, 60) << x;
        EXPECT_LT(top.rgbBlue, 60) << x;
        EXPECT_GT(bottom.rgbRed, 235) << x;
        EXPECT_GT(bottom.rgbGreen, 235) << x;
        EXPECT_GT(bottom.rgbBlue, 235) << x;
    }
    // 4:2:2 and the source's profile.
    EXPECT_EQ(probe::jpeg_sampling(read_file(output)), (std::vector<int>{0x21, 0x11, 0x11}));
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(back.get());
    EXPECT_EQ(QByteArray(static_cast<const char*>(profile->data), int(profile->size)),
              fixture::adobe_profile());

    // Metadata: upright, sizes of the output, copied tags, no denied tag.
    EXPECT_EQ(probe::tag(output, "Orientation#"), "1");
    EXPECT_EQ(probe::tag(output, "ExifImageWidth"), "30");
    EXPECT_EQ(probe::tag(output, "ExifImageHeight"), "20");
    EXPECT_EQ(probe::tag(output, "IFD0:ImageWidth"), "");  // not allowed in a JPEG
    EXPECT_EQ(probe::tag(output, "IFD0:ImageHeight"), "");
    EXPECT_EQ(probe::tag(output, "Make"), "TestCam");
    EXPECT_EQ(probe::tag(output, "Artist"), "Road Tester");
    EXPECT_EQ(probe::tag(output, "LookName"), "");

    // Nothing else in the output folder, and the source as it was.
    EXPECT_EQ(QDir(out_folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{"source_30x20.jpg"});
    EXPECT_FALSE(QFileInfo::exists(output + "_original"));
    EXPECT_EQ(read_file(source), source_bytes);
}
