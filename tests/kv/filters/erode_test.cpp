// Erosion from transparency against the plain rule, in both forms and every band division,
// and the AVX2 gathers kept inside the rows they read.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "filter_fixtures.h"
#include "kv/filters/kernels_avx2.h"

using namespace fixture;

namespace {

using gray_form = void (*)(gray_image&, int);

// A byte becomes 0 when its clamped (2r+1) x (2r+1) square holds a 0, else keeps its value.
bytes eroded(const bytes& in, int w, int h, int r) {
    bytes out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                    if (in[std::size_t(sy) * w + sx] == 0) out[std::size_t(y) * w + x] = 0;
                }
    return out;
}

// Mostly opaque bytes of any value, with a few zeros.
bytes random_mask(int w, int h, unsigned seed, int zero_in) {
    std::mt19937 rng(seed);
    bytes v(std::size_t(w) * h);
    for (auto& b : v) b = rng() % zero_in == 0 ? 0 : std::uint8_t(1 + rng() % 255);
    return v;
}

}  // namespace

TEST(erosion, matches_the_rule) {
    std::vector<bool> forms = {false};
    if (has_avx2()) forms.push_back(true);
    unsigned seed = 1;
    for (int w : {1, 7, 8, 9, 17})
        for (int h : {1, 7, 8, 15, 16})
            for (int r : {1, 2, 5, 20}) {
                const bytes mask = random_mask(w, h, seed++, w * h > 60 ? 40 : 12);
                const bytes expected = eroded(mask, w, h, r);
                for (bool avx2 : forms)
                    for (int workers : {1, 3, 8}) {
                        SCOPED_TRACE(testing::Message()
                                     << w << "x" << h << " r " << r << (avx2 ? " avx2 " : " sse2 ")
                                     << workers << " workers");
                        worker_count count(workers);
                        gray_image image = make<gray_image>(w, h, 1, mask);
                        (avx2 ? kv::shrink_from_transparent_bpp1_avx2_simple1
                              : kv::shrink_from_transparent_bpp1_sse2_simple1)(image, r);
                        ASSERT_EQ(pixels_of(image), expected);
                    }
            }
}

TEST(erosion, edge_cases) {
    const struct {
        const char* name;
        int w, h, r;
        bytes in, out;
    } cases[] = {
        {"no zero", 4, 3, 2, bytes(12, 37), bytes(12, 37)},
        {"only zeros", 3, 2, 1, bytes(6, 0), bytes(6, 0)},
        {"zero in column 0: the edge adds nothing",
         5,
         5,
         1,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
         {9, 9, 9, 9, 9, 0, 0, 9, 9, 9, 0, 0, 9, 9, 9, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"one row", 6, 1, 1, {5, 5, 5, 0, 5, 5}, {5, 5, 0, 0, 0, 5}},
        {"radius beyond the image", 4, 3, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 12}, bytes(12, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gray_image image = make<gray_image>(c.w, c.h, 1, c.in);
        image.shrink_from_transparent(c.r);
        EXPECT_EQ(pixels_of(image), c.out);
    }
}

// An 8-bit bitmap 13 pixels wide (rows one 16-byte pitch apart) gives the plain image's bytes.
TEST(erosion, freeimage_bitmap_matches_plain) {
    const int w = 13, h = 9;
    const bytes mask = random_mask(w, h, 77, 15);
    for (int workers : {1, 2}) {
        worker_count count(workers);
        for (bool avx2 : {false, true}) {
            if (avx2 && !has_avx2()) continue;
            SCOPED_TRACE(testing::Message() << workers << " workers, avx2 " << avx2);
            freeimage_image bitmap = make<freeimage_image>(w, h, 1, mask);
            (avx2 ? kv::shrink_from_transparent_bpp1_avx2_freeimage
                  : kv::shrink_from_transparent_bpp1_sse2_freeimage)(bitmap, 1);
            EXPECT_EQ(pixels_of(bitmap), eroded(mask, w, h, 1));
        }
    }
    freeimage_image bitmap = make<freeimage_image>(w, h, 1, mask);
    bitmap.shrink_from_transparent(2);
    EXPECT_EQ(pixels_of(bitmap), eroded(mask, w, h, 2));
}

// The AVX2 row blocks read single bytes of eight rows: on rows that end right before an
// unreadable page (a bitmap whose last row has no slack), no byte past a row is read.
TEST(erosion, avx2_gathers_stay_inside_the_rows) {
    SKIP_WITHOUT_AVX2();
    const long page = sysconf(_SC_PAGESIZE);
    auto* area =
        static_cast<unsigned char*>(mmap(nullptr, std::size_t(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, std::size_t(page), PROT_NONE), 0);
    bytes scratch(8 * 64, 1);
    for (int width : {12, 13, 3, 1}) {
        SCOPED_TRACE(width);
        const int pitch = (width + 3) / 4 * 4;
        // The last row's last byte is the last readable byte.
        unsigned char* first = area + page - (7 * pitch + width);
        std::fill(first, area + page, std::uint8_t(200));
        first[7 * pitch + width - 1] = 0;
        const kv::filters::plane source{first, pitch, width, 8};
        const kv::filters::plane marks{scratch.data(), 64, width, 8};
        kv::filters::avx2::erode_rows_block(source, marks, 0, 2);
        EXPECT_EQ(scratch[7 * 64 + width - 1], 0);
        EXPECT_EQ(scratch[0], 255);
        kv::filters::avx2::blur_rows_block_bpp1(source, marks, 0, 1, 1.0f / 3);
        EXPECT_EQ(scratch[7 * 64 + width - 1], width > 1 ? 67 : 0);
    }
    munmap(area, std::size_t(2 * page));
}

// The 4-byte entries, which no member reaches, carry feathering's 4-byte passes: each form
// gives the bytes of feathering's form of its instruction set, in every store.
TEST(erosion, four_byte_forms_carry_feathering) {
    const bgra_forms<int> forms[][2] = {
        {{"sse2", false, kv::shrink_from_transparent_bpp4_sse2_simple4,
          kv::shrink_from_transparent_bpp4_sse2_freeimage,
          kv::shrink_from_transparent_bpp4_sse2_crossbreed},
         {"sse2", false, kv::blur_transparent_adjacent_bpp4_sse2_simple4,
          kv::blur_transparent_adjacent_bpp4_sse2_freeimage,
          kv::blur_transparent_adjacent_bpp4_sse2_crossbreed}},
        {{"avx2", true, kv::shrink_from_transparent_bpp4_avx2_simple4,
          kv::shrink_from_transparent_bpp4_avx2_freeimage,
          kv::shrink_from_transparent_bpp4_avx2_crossbreed},
         {"avx2", true, kv::blur_transparent_adjacent_bpp4_avx2_simple4,
          kv::blur_transparent_adjacent_bpp4_avx2_freeimage,
          kv::blur_transparent_adjacent_bpp4_avx2_crossbreed}},
    };
    const int w = 21, h = 11;
    bytes pixels = random_bytes(std::size_t(w) * h * 4, 31);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] % 4 == 0) pixels[i] = 0;
    for (const auto& pair : forms) {
        if (pair[0].avx2 && !has_avx2()) continue;
        for (int r : {1, 4}) {
            SCOPED_TRACE(testing::Message() << pair[0].name << " r " << r);
            bgra_image feathered = make<bgra_image>(w, h, 4, pixels);
            pair[1].plain(feathered, r);
            ASSERT_NE(pixels_of(feathered), pixels);
            expect_in_every_store(pair[0], w, h, pixels, pixels_of(feathered), r);
        }
    }
    bgra_image untouched = make<bgra_image>(w, h, 4, pixels);
    kv::shrink_from_transparent_bpp4(untouched, 0);
    EXPECT_EQ(pixels_of(untouched), pixels);
}
