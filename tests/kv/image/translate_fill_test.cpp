/*
 * Tests translated() and fill() on every pixel store that for_each_store gives. Every byte of a
 * pixel derives from its letter. names_of reads an image back as letters in row order and writes
 * '?' for any pixel whose bytes don't all match one letter, so a pixel mixed from two sources or
 * written only in part shows up.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>

#include "kv/image/image_simple.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

// Pixels named by letters: every byte of pixel 'a' derives from 'a', so a torn pixel shows.
template <typename Image>
typename Image::pixel_type named(char name) {
    // The bytes are the name, name+64, name+128 and name+192, taken mod 256. For 'a' (97) they are
    // 97, 161, 225 and 33. The pixel takes the first sizeof p of them, so a one-byte store holds
    // just the letter.
    typename Image::pixel_type p;
    const unsigned char b[4] = {uint8_t(name), uint8_t(name + 64), uint8_t(name + 128),
                                uint8_t(name + 192)};
    std::memcpy(&p, b, sizeof p);
    return p;
}

template <typename Image>
Image picture(int width, int height, const std::string& names) {
    Image image(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The names string is read row by row: entry y * width + x.
            const auto p = named<Image>(names[size_t(y) * width + x]);
            std::memcpy(image.row(y) + x * sizeof p, &p, sizeof p);
        }
    return image;
}

template <typename Image>
std::string names_of(const Image& image) {
    std::string names;
    constexpr size_t bpp = sizeof(typename Image::pixel_type);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(image.row(y)) + x * bpp;
            // The letter is taken from the pixel's first byte. If the rest of its bytes differ
            // from that letter's pattern, the pixel reads as '?'.
            const auto expected = named<Image>(char(p[0]));
            names += std::memcmp(p, &expected, bpp) == 0 ? char(p[0]) : '?';
        }
    return names;
}

}  // namespace

// Result column x shows source column x + dx, result row y source row y - dy; '.' is the
// background.
TEST(translated, shifts_on_every_store) {
    struct case_t {
        const char* name;
        int width, height;
        std::string in;
        int dx, dy;
        std::string out;
    };
    // In "left and down", row 0 is background, row 1 shows source row 0 from column 1 on ("bc."),
    // and row 2 shows source row 1 ("ef."). The case with the least int must give pure background
    // on both axes.
    const case_t cases[] = {
        {"left", 4, 1, "abcd", 1, 0, "bcd."},
        {"right", 4, 1, "abcd", -1, 0, ".abc"},
        {"down", 1, 3, "abc", 0, 1, ".ab"},
        {"up", 1, 3, "abc", 0, -1, "bc."},
        {"down keeps every column", 3, 2, "abcdef", 0, 1, "...abc"},
        {"left and down", 3, 3, "abcdefghi", 1, 1, "...bc.ef."},
        {"right and up", 3, 3, "abcdefghi", -2, -1, "..d..g..."},
        {"a width away", 4, 1, "abcd", 4, 0, "...."},
        {"far right", 4, 1, "abcd", -7, 0, "...."},
        {"a height away", 2, 2, "abcd", 0, -2, "...."},
        {"the least int", 2, 2, "abcd", INT_MIN, INT_MIN, "...."},
    };
    for_each_store([&](auto t, const char* store) {
        using Image = typename decltype(t)::image;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(store) + ": " + c.name);
            auto image = picture<Image>(c.width, c.height, c.in);
            // Tags and flags are set on the source, so each case also checks that a nonzero shift
            // drops them and that the source is left as it was.
            image.metadata["Make"] = "Canon";
            image.is_jpeg = image.is_tiff = image.is_raw = true;
            const auto out = image.translated(c.dx, c.dy, named<Image>('.'));
            EXPECT_EQ(names_of(out), c.out);
            EXPECT_EQ(names_of(image), c.in);
            EXPECT_TRUE(out.metadata.empty());
            EXPECT_FALSE(out.is_jpeg || out.is_tiff || out.is_raw);
        }
    });
}

TEST(fill, writes_exactly_the_pixels_of_every_row) {
    for_each_store([](auto t, const char* store) {
        using Image = typename decltype(t)::image;
        SCOPED_TRACE(store);
        // 17 pixels wide: rows of 1 and 4 bytes start at every alignment.
        const int width = 17, height = 9;
        // The fill runs under each worker count, and each must write every pixel.
        for (int workers : {1, 4, 7}) {
            SCOPED_TRACE(workers);
            worker_count setting(workers);
            Image image(width, height, false);
            unsigned char* after = nullptr;
            // The FreeImage and Qt stores are skipped here. For the others, 16 bytes past
            // byte_count() are marked 0xEE and must come through the fill unchanged.
            if constexpr (!std::is_same_v<Image, fi_image> && !std::is_same_v<Image, qt_image>) {
                // Plain stores: the block's spare bytes after the last row stay as they were.
                after = image.data + image.byte_count();
                std::memset(after, 0xEE, 16);
            }
            image.fill(named<Image>('f'));
            EXPECT_EQ(names_of(image), std::string(width * height, 'f'));
            if (after) {
                EXPECT_EQ(std::string(after, after + 16), std::string(16, '\xEE'));
            }
        }
    });
}

// A FreeImage bitmap of another depth is filled, and shifted, as a 32-bit one.
TEST(fill, freeimage_of_other_depths_becomes_32_bit) {
    // Six one-byte greys. Shifted left by one, (0,0) shows source (1,0), which is 20 = 0x14. (1,1)
    // shows source (2,1), which is 60 = 0x3c. (2,1) is the background.
    fi_image grey = make<fi_image>(3, 2, 1, {10, 20, 30, 40, 50, 60});
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    const fi_image shifted = grey.translated(1, 0, 0xff0000ffu);
    ASSERT_EQ(shifted.bytes_per_pixel(), 4);
    EXPECT_EQ(shifted.get(0, 0), 0xff141414u);
    EXPECT_EQ(shifted.get(1, 1), 0xff3c3c3cu);
    EXPECT_EQ(shifted.get(2, 1), 0xff0000ffu);
    // translated leaves its source at one byte a pixel. fill, by contrast, turns the source itself
    // into 32 bits.
    EXPECT_EQ(grey.bytes_per_pixel(), 1);

    grey.fill(0x80112233u);
    ASSERT_EQ(grey.bytes_per_pixel(), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.get(x, y), 0x80112233u);
}

// No shift: a copy with tags, flags and colour profile; any shift: none of them.
TEST(translated, only_the_identity_keeps_tags_and_profile) {
    fi_image image(4, 4, true);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    image.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    image.metadata["Make"] = "Canon";
    image.is_raw = true;
    // A zero shift copies the metadata, the RAW flag and the profile. A shift of one row drops all
    // three, leaving a profile of size 0.
    const fi_image same = image.translated(0, 0, 0);
    EXPECT_EQ(same.metadata, image.metadata);
    EXPECT_TRUE(same.is_raw);
    EXPECT_GT(same.get_icc_profile()->size, 0u);
    EXPECT_NE(same.get_icc_profile_handle(), nullptr);
    const fi_image moved = image.translated(0, 1, 0);
    EXPECT_TRUE(moved.metadata.empty());
    EXPECT_FALSE(moved.is_raw);
    EXPECT_EQ(moved.get_icc_profile()->size, 0u);
}

// Whatever the strips: rows 10-99 from source rows 0-89, rows 0-9 background.
TEST(translated, same_result_for_any_worker_count) {
    const int width = 7, height = 100;
    // 7 x 100 pixels of four random bytes, seed 5. The expected result is built by hand: for rows
    // 10-99, each column x with x + dx < width takes source row y - 10 and column x + dx. Every
    // other byte stays 0, the background.
    const bytes source = random_bytes(size_t(width) * height * 4, 5);
    const fi_image image = make<fi_image>(width, height, 4, source);
    for (int dx : {0, 3}) {
        bytes expected(size_t(width) * height * 4, 0);
        for (int y = 10; y < height; ++y)
            for (int x = 0; x + dx < width; ++x)
                std::memcpy(&expected[(size_t(y) * width + x) * 4],
                            &source[(size_t(y - 10) * width + x + dx) * 4], 4);
        for (int workers : {1, 4, 7}) {
            SCOPED_TRACE(testing::Message() << "dx " << dx << ", " << workers << " workers");
            worker_count setting(workers);
            // The same result must come for 1, 4 and 7 workers, so how the rows are split among
            // them cannot change the output.
            EXPECT_EQ(pixels_of(image.translated(dx, 10, 0)), expected);
        }
    }
}
