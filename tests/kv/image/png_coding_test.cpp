#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include "fixtures.h"
#include "kv/image/fpng.h"
#include "kv/image/image_simple.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

struct block_free {
    void operator()(unsigned char* p) const { std::free(p); }
};

// The block of encode_png, freed with the test.
struct owned_block {
    kv::png_bytes block;
    std::unique_ptr<unsigned char, block_free> owner;
    explicit owned_block(kv::png_bytes b) : block(b), owner(b.data) {}
    bytes content() const { return bytes(block.data, block.data + block.size); }
};

// decode_png into image; what it printed.
template <typename Image>
std::pair<bool, std::string> decode(Image& image, const kv::png_bytes& png) {
    testing::internal::CaptureStdout();
    const bool ok = image.decode_png(png);
    return {ok, testing::internal::GetCapturedStdout()};
}

kv::png_bytes view(const bytes& file) {
    return {const_cast<unsigned char*>(file.data()), file.size()};
}

// Encodes a 5 x 3 picture of the store, checks the file holds the store's bytes as they are,
// and decodes it into a 1 x 1 image of the store that carries tags and flags.
template <typename Image>
void round_trip(int bpp) {
    const bytes pixels = random_bytes(5 * 3 * size_t(bpp), unsigned(bpp));
    const owned_block png(make<Image>(5, 3, bpp, pixels).encode_png());
    ASSERT_NE(png.block.data, nullptr);
    std::vector<uint8_t> decoded;
    uint32_t w, h, c;
    ASSERT_EQ(fpng::decode_memory(png.block.data, uint32_t(png.block.size), decoded, w, h, c,
                                  uint32_t(bpp)),
              fpng::decode_ok);
    EXPECT_EQ(decoded, pixels);

    Image image(1, 1, true);
    image.metadata["Make"] = "Canon";
    image.is_jpeg = true;
    const auto [ok, printed] = decode(image, png.block);
    EXPECT_TRUE(ok);
    EXPECT_EQ(printed, "w: 5 h: 3 channels: " + std::to_string(bpp) + " \n");
    EXPECT_EQ(image.width(), 5);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(pixels_of(image), pixels);
    EXPECT_EQ(image.metadata.at("Make"), "Canon");
    EXPECT_TRUE(image.is_jpeg);
}

}  // namespace

TEST(png_coding, round_trip_through_every_store) {
    {
        SCOPED_TRACE("3 bytes");
        round_trip<rgb_image>(3);
    }
    {
        SCOPED_TRACE("4 bytes");
        round_trip<bgra_image>(4);
    }
    {
        SCOPED_TRACE("FreeImage");
        round_trip<fi_image>(4);
    }
    {
        SCOPED_TRACE("QImage");
        round_trip<qt_image>(4);
    }
}

// 3-channel files fill 4-byte stores with alpha 255, their red byte where the store keeps
// blue; a FreeImage image loses its colour profile and keeps its tags.
TEST(png_coding, three_channels_into_four_byte_stores) {
    const bytes rgb = {1, 2, 3, 4, 5, 6};
    const owned_block png(make<rgb_image>(2, 1, 3, rgb).encode_png());
    const bytes expected = {1, 2, 3, 255, 4, 5, 6, 255};

    bgra_image bgra;
    EXPECT_TRUE(decode(bgra, png.block).first);
    EXPECT_EQ(pixels_of(bgra), expected);
    qt_image qt;
    EXPECT_TRUE(decode(qt, png.block).first);
    EXPECT_EQ(pixels_of(qt), expected);

    fi_image fi(4, 4, true);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    fi.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    fi.metadata["Orientation"] = "Rotate 90 CW";
    ASSERT_GT(fi.get_icc_profile()->size, 0u);
    EXPECT_TRUE(decode(fi, png.block).first);
    EXPECT_EQ(pixels_of(fi), expected);
    EXPECT_EQ(fi.get_icc_profile()->size, 0u);
    EXPECT_EQ(fi.get_icc_profile_handle(), nullptr);
    EXPECT_EQ(fi.metadata.at("Orientation"), "Rotate 90 CW");
}

// What the codec does not take leaves the image as it was and prints nothing: 1-byte stores,
// FreeImage bitmaps of other than 4 bytes a pixel, empty or oversized blocks, PNG files of
// other writers.
TEST(png_coding, refusals) {
    const bytes bgra_file =
        owned_block(make<bgra_image>(2, 2, 4, bytes(16, 7)).encode_png()).content();
    ASSERT_FALSE(bgra_file.empty());

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("other.png");
    const kv::fi_bitmap other = fixture::bitmap_32(2, 2, [](int, int) { return 0xff102030u; });
    ASSERT_TRUE(fixture::save(other.get(), FIF_PNG, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray other_bytes = file.readAll();
    const bytes other_file(other_bytes.begin(), other_bytes.end());

    grey_image grey = make<grey_image>(2, 2, 1, {1, 2, 3, 4});
    EXPECT_EQ(grey.encode_png().data, nullptr);
    fi_image fi_grey = make<fi_image>(2, 2, 1, {1, 2, 3, 4});
    EXPECT_EQ(fi_grey.encode_png().data, nullptr);
    fi_image fi_rgb = make<fi_image>(5, 2, 4, bytes(40, 9));
    fi_rgb.convert_to_bytes_per_pixel(3);
    EXPECT_EQ(fi_rgb.encode_png().data, nullptr);
    EXPECT_EQ(grey_image().encode_png().size, 0u);

    const auto unchanged = [&](auto& image, const kv::png_bytes& png, const char* name) {
        SCOPED_TRACE(name);
        const bytes before = pixels_of(image);
        const int bpp = image.bytes_per_pixel();
        EXPECT_EQ(decode(image, png), (std::pair<bool, std::string>{false, ""}));
        EXPECT_EQ(pixels_of(image), before);
        EXPECT_EQ(image.bytes_per_pixel(), bpp);
    };
    bgra_image bgra = make<bgra_image>(1, 1, 4, {1, 2, 3, 4});
    unchanged(grey, view(bgra_file), "1-byte store");
    unchanged(fi_grey, view(bgra_file), "8-bit FreeImage");
    unchanged(fi_rgb, view(bgra_file), "24-bit FreeImage");
    unchanged(bgra, view(other_file), "another writer's file");
    unchanged(bgra, kv::png_bytes{}, "no bytes");
    unchanged(bgra, kv::png_bytes{const_cast<unsigned char*>(bgra_file.data()), 0}, "size 0");
    // Past 32 bits the count is refused, not cut to the file's true size.
    unchanged(bgra,
              kv::png_bytes{const_cast<unsigned char*>(bgra_file.data()),
                            (uint64_t(1) << 32) + bgra_file.size()},
              "4 GiB more");
}
