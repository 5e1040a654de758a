// Feathering next to transparency: golden values, the radii at which a full window gives 254,
// where the AVX2 rows pass rounds, and what never changes.

#include <set>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

using gray_form = void (*)(gray_image&, int);
using bgra_form = void (*)(bgra_image&, int);

gray_form gray_feather(bool avx2) {
    return avx2 ? kv::blur_transparent_adjacent_bpp1_avx2_simple1
                : kv::blur_transparent_adjacent_bpp1_sse2_simple1;
}
bgra_form bgra_feather(bool avx2) {
    return avx2 ? kv::blur_transparent_adjacent_bpp4_avx2_simple4
                : kv::blur_transparent_adjacent_bpp4_sse2_simple4;
}

std::vector<bool> forms() {
    return has_avx2() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// 4-byte pixels of one colour with the given alphas.
bytes with_alphas(const bytes& alphas) {
    bytes v;
    for (std::uint8_t a : alphas) v.insert(v.end(), {10, 20, 30, a});
    return v;
}

// Rows of width bytes, row y all of values[y].
bytes bytes_rows(const bytes& values, int width) {
    bytes v;
    for (std::uint8_t b : values) v.insert(v.end(), std::size_t(width), b);
    return v;
}

bytes alphas_of(const bytes& pixels) {
    bytes v;
    for (std::size_t i = 3; i < pixels.size(); i += 4) v.push_back(pixels[i]);
    return v;
}

}  // namespace

TEST(feathering, golden_values) {
    worker_count single(1);
    const struct {
        const char* name;
        int width, height, radius;
        bytes in, out1, out4;  // 1 byte per pixel; alphas of 4 bytes per pixel
    } cases[] = {
        {"one row",
         5,
         1,
         1,
         {0, 255, 255, 255, 255},
         {0, 85, 255, 255, 255},
         {0, 0, 255, 255, 255}},
        {"left columns transparent", 7, 3, 2, repeat({0, 0, 0, 255, 255, 255, 255}, 3),
         repeat({0, 0, 0, 51, 153, 255, 255}, 3), repeat({0, 0, 0, 0, 51, 255, 255}, 3)},
        // Down the columns, 40 wide (through the columns pass's vector parts): the rows pass
        // keeps full rows, so both sizes get the one stretch of the columns pass.
        {"top rows transparent", 40, 7, 2, bytes_rows({0, 0, 0, 255, 255, 255, 255}, 40),
         bytes_rows({0, 0, 0, 51, 153, 255, 255}, 40),
         bytes_rows({0, 0, 0, 51, 153, 255, 255}, 40)},
        // A lone 255: 85 after the rows pass, 0 after the columns (1 byte); a 4-byte alpha
        // goes to 0 in the temporary, so the image pixel is left as it was.
        {"lone pixel",
         3,
         3,
         1,
         {0, 0, 0, 0, 255, 0, 0, 0, 0},
         bytes(9, 0),
         {0, 0, 0, 0, 255, 0, 0, 0, 0}},
        // 2 / 3 truncates to 0 in the rows pass: the columns pass leaves the byte alone.
        {"lone small byte",
         3,
         3,
         1,
         {0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 0, 0, 0, 2, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        for (bool avx2 : forms()) {
            SCOPED_TRACE(testing::Message() << c.name << (avx2 ? ", avx2" : ", sse2"));
            gray_image one = make<gray_image>(c.width, c.height, 1, c.in);
            gray_feather(avx2)(one, c.radius);
            EXPECT_EQ(pixels_of(one), c.out1);
            bgra_image four = make<bgra_image>(c.width, c.height, 4, with_alphas(c.in));
            bgra_feather(avx2)(four, c.radius);
            EXPECT_EQ(pixels_of(four), with_alphas(c.out4));
        }
}

// A fully covered image stays so up to radius 8 (4 bytes) or 19 (1 byte); at some larger radii
// a full window's truncated product is 254, and the columns pass lowers it once more.
TEST(feathering, full_cover) {
    worker_count three(3);
    for (bool avx2 : forms())
        for (int r = 1; r <= 19; ++r) {
            SCOPED_TRACE(testing::Message() << r << (avx2 ? ", avx2" : ", sse2"));
            gray_image one = make<gray_image>(40, 20, 1, bytes(800, 255));
            gray_feather(avx2)(one, r);
            ASSERT_EQ(pixels_of(one), bytes(800, 255));
            if (r > 8) continue;
            bgra_image four = make<bgra_image>(40, 20, 4, with_alphas(bytes(800, 255)));
            bgra_feather(avx2)(four, r);
            ASSERT_EQ(pixels_of(four), with_alphas(bytes(800, 255)));
        }
    for (bool avx2 : forms()) {
        gray_image one = make<gray_image>(40, 20, 1, bytes(800, 255));
        gray_feather(avx2)(one, 20);
        EXPECT_EQ(pixels_of(one), bytes(800, 252));
    }
    bgra_image four = make<bgra_image>(40, 20, 4, with_alphas(bytes(800, 255)));
    kv::blur_transparent_adjacent_bpp4_sse2_simple4(four, 9);
    EXPECT_EQ(pixels_of(four), with_alphas(bytes(800, 253)));
}

// The radii up to 49 at which a full window's truncated product is 254.99998 and so lowers a
// fully covered image; every other radius keeps it. Truncated everywhere: the SSE2 form on an
// image narrower than its vector columns.
TEST(feathering, full_cover_radius_lists) {
    const std::set<int> lowered4 = {9, 14, 21, 23, 24, 26, 27, 49};
    const std::set<int> lowered1 = {20, 23, 27, 30, 41, 48};
    for (int r = 1; r <= 49; ++r) {
        SCOPED_TRACE(r);
        bgra_image four = make<bgra_image>(8, 3, 4, with_alphas(bytes(24, 255)));
        kv::blur_transparent_adjacent_bpp4_sse2_simple4(four, r);
        EXPECT_EQ(alphas_of(pixels_of(four)) == bytes(24, 255), lowered4.count(r) == 0);
        gray_image one = make<gray_image>(8, 3, 1, bytes(24, 255));
        kv::blur_transparent_adjacent_bpp1_sse2_simple1(one, r);
        EXPECT_EQ(pixels_of(one) == bytes(24, 255), lowered1.count(r) == 0);
    }
}

// The AVX2 rows pass rounds in 8-row blocks starting at the band's first row while a block
// starts at most at 8 floor(y2 / 8) - 8. Probe: radius 2, alphas 255, 191, 0, ... in every
// row: pixel 0's window sum is 956, whose product is 127.5: 128 rounded, 127 truncated. The
// columns pass then gives 1 where its five rows were all rounded and 0 where none was.
TEST(feathering, avx2_rows_blocks) {
    SKIP_WITHOUT_AVX2();
    worker_count one(1);
    const bytes row = {255, 191, 0, 0, 0, 0, 0, 0};
    const struct {
        int height;
        int rounded_through;  // last row of the blocks, -1 for none
    } cases[] = {{8, -1}, {16, 7}, {17, 15}, {32, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        for (bool avx2 : {false, true}) {
            bgra_image image = make<bgra_image>(8, c.height, 4, with_alphas(repeat(row, c.height)));
            bgra_feather(avx2)(image, 2);
            const bytes alphas = alphas_of(pixels_of(image));
            for (int y = 0; y < c.height; ++y) {
                const int expected = avx2 && y + 2 <= c.rounded_through ? 1 : 0;
                if (avx2 && y - 2 <= c.rounded_through && y + 2 > c.rounded_through) continue;
                EXPECT_EQ(alphas[std::size_t(y) * 8], expected) << "row " << y << " avx2 " << avx2;
            }
        }
    }
}

// Transparent pixels stay transparent and colour bytes never change, in every store, form and
// band division; the last row and column are feathered like the others.
TEST(feathering, invariants) {
    const int w = 37, h = 23;
    bytes pixels = random_bytes(std::size_t(w) * h * 4, 20);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = i % 7 == 3 ? 0 : i % 5 == 0 ? 255 : pixels[i];
    bytes full = with_alphas(bytes(std::size_t(w) * h, 255));
    full[full.size() - 1] = 0;  // a hole in the last pixel
    for (bool avx2 : forms())
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << workers << " workers" << (avx2 ? ", avx2" : ""));
            worker_count count(workers);
            bgra_image plain = make<bgra_image>(w, h, 4, pixels);
            freeimage_image bitmap = make<freeimage_image>(w, h, 4, pixels);
            crossbreed_image qt = make<crossbreed_image>(w, h, 4, pixels);
            bgra_feather(avx2)(plain, 2);
            (avx2 ? kv::blur_transparent_adjacent_bpp4_avx2_freeimage
                  : kv::blur_transparent_adjacent_bpp4_sse2_freeimage)(bitmap, 2);
            (avx2 ? kv::blur_transparent_adjacent_bpp4_avx2_crossbreed
                  : kv::blur_transparent_adjacent_bpp4_sse2_crossbreed)(qt, 2);
            const bytes out = pixels_of(plain);
            EXPECT_EQ(pixels_of(bitmap), out);
            EXPECT_EQ(pixels_of(qt), out);
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (i % 4 != 3) {
                    ASSERT_EQ(out[i], pixels[i]) << "colour byte " << i;
                } else if (pixels[i] == 0) {
                    ASSERT_EQ(out[i], 0) << "alpha " << i;
                }
            }

            const bytes grey = alphas_of(pixels);
            gray_image one = make<gray_image>(w, h, 1, grey);
            freeimage_image one_bitmap = make<freeimage_image>(w, h, 1, grey);
            gray_feather(avx2)(one, 2);
            (avx2 ? kv::blur_transparent_adjacent_bpp1_avx2_freeimage
                  : kv::blur_transparent_adjacent_bpp1_sse2_freeimage)(one_bitmap, 2);
            EXPECT_EQ(pixels_of(one_bitmap), pixels_of(one));
            const bytes feathered = pixels_of(one);
            for (std::size_t i = 0; i < grey.size(); ++i) {
                if (grey[i] == 0) {
                    ASSERT_EQ(feathered[i], 0) << i;
                }
            }

            bgra_image holed = make<bgra_image>(w, h, 4, full);
            bgra_feather(avx2)(holed, 1);
            const bytes a = alphas_of(pixels_of(holed));
            EXPECT_EQ(a[a.size() - 1], 0);
            EXPECT_LT(a[a.size() - 2], 255) << "last row";
            EXPECT_LT(a[a.size() - 1 - w], 255) << "last column";
            EXPECT_EQ(a[0], 255);
        }
}

// The members send 1-byte bitmaps to the 1-byte filter and 32-bit ones to the 4-byte filter.
TEST(feathering, member_by_pixel_size) {
    const bytes alphas = {0, 255, 255, 255, 255};
    freeimage_image one = make<freeimage_image>(5, 1, 1, alphas);
    one.blur_transparent_adjacent(1);
    EXPECT_EQ(pixels_of(one), (bytes{0, 85, 255, 255, 255}));
    freeimage_image four = make<freeimage_image>(5, 1, 4, with_alphas(alphas));
    four.blur_transparent_adjacent(1);
    EXPECT_EQ(pixels_of(four), with_alphas({0, 0, 255, 255, 255}));
    crossbreed_image qt = make<crossbreed_image>(5, 1, 4, with_alphas(alphas));
    qt.blur_transparent_adjacent(1);
    EXPECT_EQ(pixels_of(qt), with_alphas({0, 0, 255, 255, 255}));
}

// The SSE2 columns pass rounds in the first 16 columns of a band and truncates the rest: one
// band 20 wide rounds columns 0 ... 15; two bands of 10 truncate everywhere. Rounding gives the
// same alpha or one more; the rows pass (truncated everywhere in SSE2) is the same for both.
TEST(feathering, sse2_columns_round_in_their_vector_part) {
    const int w = 20, h = 30;
    bytes pixels = random_bytes(std::size_t(w) * h * 4, 40);
    // Mostly well covered, so that few sums fall to 0 or past 255.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = pixels[i] < 10 ? 0 : std::uint8_t(200 + pixels[i] % 56);
    bytes one_band, two_bands;
    for (int workers : {1, 2}) {
        worker_count count(workers);
        bgra_image image = make<bgra_image>(w, h, 4, pixels);
        kv::blur_transparent_adjacent_bpp4_sse2_simple4(image, 2);
        (workers == 1 ? one_band : two_bands) = alphas_of(pixels_of(image));
    }
    int raised = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (x >= 16) {
                ASSERT_EQ(one_band[i], two_bands[i]) << x << "," << y;
            } else {
                ASSERT_TRUE(one_band[i] == two_bands[i] || one_band[i] == two_bands[i] + 1)
                    << x << "," << y;
                raised += one_band[i] != two_bands[i];
            }
        }
    EXPECT_GT(raised, 0);
}
