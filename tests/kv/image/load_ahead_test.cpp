// Loads in two halves under way side by side: their decode workers, the metadata tool's queue
// and the caller. (ThreadSanitizer cannot follow the bridge's hand-overs inside Qt.)
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "../../thread_limit.h"
#include "fixtures.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/held_file.h"
#include "kv/image/load_ahead.h"

// Loads under way side by side, finished in another order than they were made, each with its
// own pixels, tags and held lines; the TIFFs among them in decoder processes side by side.
TEST(load_ahead, loads_under_way_side_by_side) {
    QTemporaryDir dir;
    const int n = 4;
    std::vector<QString> paths;
    for (int i = 0; i < n; ++i) {
        const bool tiff = i % 2;
        const QString path =
            dir.filePath(QStringLiteral("p%1.%2").arg(i).arg(tiff ? "tif" : "png"));
        const kv::pixel_argb colour = 0xff000000u | kv::pixel_argb(i * 40);
        ASSERT_TRUE(
            fixture::save(fixture::bitmap_32(16 + i, 8, [=](int, int) { return colour; }).get(),
                          tiff ? FIF_TIFF : FIF_PNG, path));
        paths.push_back(path);
    }
    const QString one_bit = dir.filePath("one bit.png");
    kv::fi_bitmap bits(FreeImage_Allocate(8, 8, 1));
    ASSERT_TRUE(fixture::save(bits.get(), FIF_PNG, one_bit));

    kv::exiftool_worker_init();  // its line goes to standard error
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<kv::load_ahead>> loads;
    for (const QString& path : paths) loads.push_back(std::make_unique<kv::load_ahead>(path));
    auto refused = std::make_unique<kv::load_ahead>(one_bit);
    for (int i = n - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        kv::image_unified<kv::image_freeimage> image;
        bool tags_ok = false;
        ASSERT_TRUE(loads[i]->finish(image, true, &tags_ok));
        EXPECT_TRUE(tags_ok);
        EXPECT_EQ(image.width(), 16 + i);
        EXPECT_EQ(image.get(3, 3), 0xff000000u | kv::pixel_argb(i * 40));
        EXPECT_EQ(image.metadata.at("FileName"),
                  QStringLiteral("p%1.%2").arg(i).arg(i % 2 ? "tif" : "png"));
    }
    refused.reset();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the given-up load's line is held
}

// Fault: the decode read the file by its name while the tags were read from the file held open:
// another file renamed over the name in between gave one file's pixels with the other's tags.
// Both come from the file held, the caller's or one that the load opens as it is made.
TEST(load_ahead, pixels_and_tags_come_from_the_file_held) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    const QString other = dir.filePath("other.png");
    const auto save = [](const QString& to, int width, kv::pixel_argb colour) {
        return fixture::save(fixture::bitmap_32(width, 8, [=](int, int) { return colour; }).get(),
                             FIF_PNG, to);
    };
    for (const bool callers : {true, false}) {
        SCOPED_TRACE(callers ? "held by the caller" : "held by the load");
        ASSERT_TRUE(save(path, 16, 0xff102030u));
        ASSERT_TRUE(save(other, 24, 0xffa0b0c0u));
        std::optional<kv::held_file> held;
        if (callers) held.emplace(path);
        const auto rename_other = [&] {
            return std::rename(QFile::encodeName(other).constData(),
                               QFile::encodeName(path).constData()) == 0;
        };
        if (callers) ASSERT_TRUE(rename_other());
        kv::load_ahead load(path, held ? &*held : nullptr);
        if (!callers) ASSERT_TRUE(rename_other());
        kv::image_unified<kv::image_freeimage> image;
        bool tags_ok = false;
        ASSERT_TRUE(load.finish(image, true, &tags_ok));
        EXPECT_TRUE(tags_ok);
        EXPECT_EQ(image.width(), 16);
        EXPECT_EQ(image.get(3, 3), 0xff102030u);
        EXPECT_EQ(image.metadata.at("ImageWidth"), "16");
    }
}

namespace {

// A load where no thread or process can be started: 0 when the PNG decodes on the calling thread
// with its pixels, its tags not read (the bridge has no thread), and the TIFF, whose decoder
// cannot start, fails with its line.
int load_without_threads(const QString& png, const QString& tiff) {
    if (!forbid_threads()) return 3;
    kv::load_ahead png_load(png);
    kv::load_ahead tiff_load(tiff);
    kv::image_unified<kv::image_freeimage> image;
    bool tags_ok = true;
    if (!png_load.finish(image, true, &tags_ok) || tags_ok) return 4;
    if (image.width() != 16 || image.get(3, 3) != 0xff102030u) return 5;
    kv::image_unified<kv::image_freeimage> failed;
    testing::internal::CaptureStderr();
    const bool loaded = tiff_load.finish(failed, true);
    const std::string lines = testing::internal::GetCapturedStderr();
    if (loaded || lines.find("could not be started") == std::string::npos) return 6;
    return 0;
}

}  // namespace

// Fault: a load whose worker could not be started (the user's limit on threads) threw out of
// its constructor, and the program aborted. It decodes in finish() instead.
TEST(load_ahead, without_threads_decodes_in_finish) {
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png"), tiff = dir.filePath("t.tif");
    for (const QString& path : {png, tiff})
        ASSERT_TRUE(
            fixture::save(fixture::bitmap_32(16, 8, [](int, int) { return 0xff102030u; }).get(),
                          path == png ? FIF_PNG : FIF_TIFF, path));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(load_without_threads(png, tiff)), testing::ExitedWithCode(0), "");
}
