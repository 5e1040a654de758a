#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "../../file_bytes.h"
#include "cmyk_fixtures.h"
#include "kv/image/image_simple.h"
#include "tiff_bytes.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

constexpr int width = 24, height = 16;

// A w x h grey TIFF of signed samples (SampleFormat 2), little-endian, one strip; each sample is
// value(x, y) in the sample's bits.
QByteArray signed_grey(int bits, const std::function<std::int64_t(int, int)>& value) {
    QByteArray strip;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = std::uint64_t(value(x, y));
            for (int b = 0; b < bits / 8; ++b) strip.append(char(v >> 8 * b & 0xFF));
        }
    tiff_bytes::layout file;
    file.blobs = {strip};
    file.directories = {{{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, std::uint64_t(bits)},
                         {259, 3, 1, 1},
                         {262, 3, 1, 1},
                         {273, 4, 1, tiff_bytes::blob(0)},
                         {277, 3, 1, 1},
                         {278, 4, 1, height},
                         {279, 4, 1, std::uint64_t(strip.size())},
                         {284, 3, 1, 1},
                         {339, 3, 1, 2}}};
    return tiff_bytes::file(file);
}

// ImageMagick's rendering of the file: 8-bit grey, rows top-down; empty when it fails.
QByteArray imagemagick_grey(const QString& path) {
    return fixture::imagemagick_output({path, "-depth", "8", "gray:-"});
}

// A smooth picture of a level between -1 and 1, negative and positive parts both.
double wave(int x, int y) {
    return std::sin(x / 4.0) * std::cos(y / 3.0);
}

}  // namespace

// Fault: signed grey came out other than ImageMagick shows it (16- and 32-bit stretched between
// their least and greatest sample). Signed 8-, 16- and 32-bit grey TIFFs, over their whole range
// and over a narrow one, load as ImageMagick renders them, within a level.
TEST(signed_samples, grey_is_shown_as_imagemagick_shows_it) {
    const struct {
        const char* name;
        int bits;
        std::function<std::int64_t(int, int)> value;
    } cases[] = {
        {"8-bit", 8, [](int x, int y) { return std::int64_t(std::lround(127 * wave(x, y))); }},
        {"8-bit ramp", 8, [](int x, int) { return std::int64_t(x * 11 - 128); }},
        {"16-bit", 16, [](int x, int y) { return std::int64_t(std::lround(32767 * wave(x, y))); }},
        {"16-bit narrow", 16,
         [](int x, int y) { return std::int64_t(std::lround(900 * wave(x, y))); }},
        {"32-bit", 32,
         [](int x, int y) { return std::int64_t(std::llround(2147483647.0 * wave(x, y))); }},
        {"32-bit narrow", 32,
         [](int x, int y) { return std::int64_t(std::lround(5000 * wave(x, y))); }},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(test_files::write_file(path, signed_grey(c.bits, c.value)));
        const QByteArray expected = imagemagick_grey(path);
        ASSERT_EQ(expected.size(), width * height);

        fi_image image;
        testing::internal::CaptureStdout();
        const bool loaded = image.load(path, false, false, true);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.bytes_per_pixel(), 4);
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = image.get(x, y);
                const int level = static_cast<unsigned char>(expected[y * width + x]);
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int(pixel >> shift & 0xFF) - level));
            }
        EXPECT_LE(worst, 1);
    }
}
