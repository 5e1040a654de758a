/*
 * Checks scaled_bilinear on every pixel store against fixed values, against the plain reduce_line
 * walk run along rows and then down columns, and across worker counts, unusual sizes and sources
 * wider than 32,767. scale_line builds a one-line image as a row or as a column, so the same
 * numbers check both axes and every store of that pixel size at once. worker_count holds the
 * worker setting only for its scope, so each block that sets it leaves the default behind. The
 * last tests check that a result drops the source's metadata, flags and profile, that a 3-byte
 * FreeImage source throws its assertion text, and that widened_24_to_32 matches
 * FreeImage_ConvertTo32Bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kv/image/image_simple.h"
#include "kv/image/scale_kernels.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

// Repeats each grey value bpp times, so every byte of a pixel holds that value; {10, 20} with bpp
// 4 gives 10,10,10,10,20,20,20,20.
bytes spread(const bytes& grey, int bpp) {
    bytes v;
    for (uint8_t g : grey) v.insert(v.end(), size_t(bpp), g);
    return v;
}

// Scales a line of grey values laid out as a row or as a column; every store of the pixel
// size gives the same bytes.
bytes scale_line(const bytes& line, int count, int bpp, bool as_column) {
    const int n = int(line.size());
    // A row is n x 1 scaled to count x 1 and a column is 1 x n scaled to 1 x count, so only one
    // axis ever changes.
    const int w = as_column ? 1 : n, h = as_column ? n : 1;
    const int rw = as_column ? 1 : count, rh = as_column ? count : 1;
    const bytes in = spread(line, bpp);
    bytes out;
    // One-byte lines must agree between the grey store and the 8-bit FreeImage store; four-byte
    // lines between FreeImage, plain BGRA and QImage-backed stores. The FreeImage bytes are what
    // the caller compares.
    if (bpp == 1) {
        out = pixels_of(make<grey_image>(w, h, 1, in).scaled_bilinear(rw, rh));
        EXPECT_EQ(pixels_of(make<fi_image>(w, h, 1, in).scaled_bilinear(rw, rh)), out);
    } else {
        out = pixels_of(make<fi_image>(w, h, 4, in).scaled_bilinear(rw, rh));
        EXPECT_EQ(pixels_of(make<bgra_image>(w, h, 4, in).scaled_bilinear(rw, rh)), out);
        EXPECT_EQ(pixels_of(make<qt_image>(w, h, 4, in).scaled_bilinear(rw, rh)), out);
    }
    return out;
}

}  // namespace

TEST(scaled_bilinear, golden_values) {
    struct case_t {
        bytes in;
        int count;
        bytes out4, out1;  // 4-byte and 1-byte stores
    };
    // Reductions give the same bytes in both store sizes: {10, 20, 30, 40} to 2 averages pairs
    // into 15 and 35, and five values to 1 give their mean, 375 / 5 = 75. The enlargements (3 to
    // 5, 2 to 4) differ between the 4-byte and 1-byte forms, so each case lists both.
    const case_t cases[] = {
        {{10, 20, 30, 40}, 2, {15, 35}, {15, 35}},
        {{0, 90, 180}, 2, {30, 150}, {30, 150}},
        {{100, 200, 50, 25, 0}, 1, {75}, {75}},
        {{2, 3}, 1, {3}, {3}},  // 2.5: halves away from zero
        {{9, 8, 7}, 3, {9, 8, 7}, {9, 8, 7}},
        {{0, 100, 200}, 5, {0, 59, 119, 179, 200}, {0, 12, 73, 133, 192}},
        {{0, 255}, 4, {0, 127, 255, 255}, {0, 7, 135, 255}},
    };
    // Each case runs along a row and down a column, holding the horizontal and vertical passes to
    // the same numbers.
    for (const auto& c : cases)
        for (bool as_column : {false, true}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " to " << c.count
                                            << (as_column ? " down a column" : " along a row"));
            // out4 is written as grey values; spread turns them into pixels of four equal bytes
            // before comparing.
            EXPECT_EQ(scale_line(c.in, c.count, 4, as_column), spread(c.out4, 4));
            EXPECT_EQ(scale_line(c.in, c.count, 1, as_column), c.out1);
        }
}

// Width shrinks, height grows: both axes take the enlargement, the shrinking one sampling
// source columns 0 and 2 instead of averaging.
TEST(scaled_bilinear, growing_one_axis_enlarges_both) {
    // Source rows {0, 40, 80, 120} over {200, 200, 200, 200}, scaled to 2 x 4. Result column 0
    // comes from source column 0 (0 over 200) and column 1 from source column 2 (80 over 200);
    // with result rows at 0, 0.5, 1 and 1 source rows this gives 0, 100, 200, 200 and 80, 140,
    // 200, 200.
    const bytes rows = {0, 40, 80, 120, 200, 200, 200, 200};
    const bytes expected = {0, 80, 100, 140, 200, 200, 200, 200};
    // The scaler's stdout is searched for "upscaling": present when any axis grows, absent when
    // both shrink, as in the 2 x 1 call below.
    testing::internal::CaptureStdout();
    const fi_image out = make<fi_image>(4, 2, 4, spread(rows, 4)).scaled_bilinear(2, 4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("upscaling"), std::string::npos);
    EXPECT_EQ(pixels_of(out), spread(expected, 4));

    testing::internal::CaptureStdout();
    make<fi_image>(4, 2, 4, spread(rows, 4)).scaled_bilinear(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("upscaling"), std::string::npos);
}

// A flat image must stay flat at every size, including 1 x 1, the same size and enlargements, so
// any rounding that lost or gained a level would show in some pixel.
TEST(scaled_bilinear, constant_image_stays_constant) {
    const int w = 97, h = 61;
    const std::pair<int, int> sizes[] = {{13, 7}, {1, 1}, {97, 61}, {200, 150}, {50, 100}};
    bytes bgra;
    for (int i = 0; i < w * h; ++i) bgra.insert(bgra.end(), {0x10, 0x80, 0xC7, 0xFF});
    const fi_image four = make<fi_image>(w, h, 4, bgra);
    const grey_image one = make<grey_image>(w, h, 1, bytes(size_t(w) * h, 201));
    for (auto [rw, rh] : sizes) {
        SCOPED_TRACE(testing::Message() << rw << "x" << rh);
        bytes expect4;
        for (int i = 0; i < rw * rh; ++i) expect4.insert(expect4.end(), {0x10, 0x80, 0xC7, 0xFF});
        EXPECT_EQ(pixels_of(four.scaled_bilinear(rw, rh)), expect4);
        EXPECT_EQ(pixels_of(one.scaled_bilinear(rw, rh)), bytes(size_t(rw) * rh, 201));
    }
}

TEST(scaled_bilinear, same_result_for_any_worker_count) {
    const int w = 301, h = 157;
    const fi_image four = make<fi_image>(w, h, 4, random_bytes(size_t(w) * h * 4, 3));
    const grey_image one = make<grey_image>(w, h, 1, random_bytes(size_t(w) * h, 4));
    const std::pair<int, int> sizes[] = {{100, 50}, {300, 1}, {700, 400}, {120, 300}};
    for (auto [rw, rh] : sizes) {
        SCOPED_TRACE(testing::Message() << rw << "x" << rh);
        bytes reference4, reference1;
        // The result at one worker is the reference; 3 and 8 workers must give the same bytes. The
        // sizes include a single result row, an enlargement and a mixed case.
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(workers);
            worker_count setting(workers);
            const bytes out4 = pixels_of(four.scaled_bilinear(rw, rh));
            const bytes out1 = pixels_of(one.scaled_bilinear(rw, rh));
            // The comma operator sets both references on the first pass only.
            if (reference4.empty()) reference4 = out4, reference1 = out1;
            EXPECT_EQ(out4, reference4);
            EXPECT_EQ(out1, reference1);
        }
    }
}

// The reduction's vector code and its bands of rows give the bytes of the plain walk run
// along every row of the source and then down every column of that intermediate.
TEST(scaled_bilinear, reduction_equals_plain_two_pass_walk) {
    const int w = 211, h = 97;
    for (int bpp : {4, 1}) {
        const bytes source = random_bytes(size_t(w) * h * bpp, 21);
        const fi_image image = make<fi_image>(w, h, bpp, source);
        for (auto [rw, rh] : {std::pair{70, 30}, std::pair{211, 13}, std::pair{5, 97},
                              std::pair{1, 1}, std::pair{200, 96}}) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes to " << rw << "x" << rh);
            // middle holds the row pass's result, rw x h; expected is that intermediate reduced
            // down its columns to rw x rh.
            bytes middle(size_t(rw) * h * bpp), expected(size_t(rw) * rh * bpp);
            // The row pass walks whole pixels, bpp bytes apart, along each source row.
            for (int y = 0; y < h; ++y)
                kv::scale_kernels::reduce_line(&source[size_t(y) * w * bpp], w, bpp,
                                               &middle[size_t(y) * rw * bpp], rw, bpp, bpp);
            // The column pass treats each of the rw * bpp byte columns of middle on its own,
            // stepping one intermediate row (rw * bpp bytes) at a time.
            for (int x = 0; x < rw * bpp; ++x)
                kv::scale_kernels::reduce_line(&middle[size_t(x)], h, rw * bpp,
                                               &expected[size_t(x)], rh, rw * bpp, 1);
            for (int workers : {1, 3, 8}) {
                worker_count setting(workers);
                EXPECT_EQ(pixels_of(image.scaled_bilinear(rw, rh)), expected) << workers;
            }
        }
    }
}

// Stores with padded rows (an 8-bit bitmap 37 wide), plain blocks and QImages agree.
TEST(scaled_bilinear, every_store_gives_the_same_pixels) {
    // A width of 37 gives an 8-bit FreeImage bitmap rows padded past 37 bytes, so the padding must
    // not leak into the pixels.
    const int w = 37, h = 23;
    const bytes four = random_bytes(size_t(w) * h * 4, 11), one = random_bytes(size_t(w) * h, 12);
    const std::pair<int, int> sizes[] = {{13, 7}, {37, 5}, {10, 23}, {50, 40}, {20, 30}};
    for (auto [rw, rh] : sizes) {
        SCOPED_TRACE(testing::Message() << rw << "x" << rh);
        const bytes fi4 = pixels_of(make<fi_image>(w, h, 4, four).scaled_bilinear(rw, rh));
        EXPECT_EQ(pixels_of(make<bgra_image>(w, h, 4, four).scaled_bilinear(rw, rh)), fi4);
        EXPECT_EQ(pixels_of(make<qt_image>(w, h, 4, four).scaled_bilinear(rw, rh)), fi4);
        const bytes fi1 = pixels_of(make<fi_image>(w, h, 1, one).scaled_bilinear(rw, rh));
        EXPECT_EQ(pixels_of(make<grey_image>(w, h, 1, one).scaled_bilinear(rw, rh)), fi1);
    }
}

// Sources 40,000 pixels wide: rows 0 and 1 differ, and columns past 35,000 hold 50. The next
// row is found whatever the width, and columns past 32,767 are read where they are.
TEST(scaled_bilinear, sources_wider_than_32767_enlarge) {
    // Result x maps near source x * 0.8: result 43,000 reads source 34,400, still in the ramp
    // part, and 44,000 reads 35,200, inside the columns holding 50. Probes at 32,767 and 32,768
    // straddle the 16-bit limit.
    const int w = 40000, h = 2, rw = 50000, rh = 4;
    for (int bpp : {4, 1}) {
        SCOPED_TRACE(bpp);
        bytes grey(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = x >= 35000 ? 50 : y ? 200 : 0;
        const bytes out =
            pixels_of(make<fi_image>(w, h, bpp, spread(grey, bpp)).scaled_bilinear(rw, rh));
        ASSERT_EQ(out.size(), size_t(rw) * rh * bpp);
        // Rows of the 4-byte form sit at 0, 0.5, 1 and 1 source rows; the 1-byte form's offset
        // puts them at 0, 0.03, 0.53 and 1.
        const int row_values[2][4] = {{0, 100, 200, 200}, {0, 6, 106, 200}};
        for (int y = 0; y < rh; ++y)
            for (int x : {0, 1, 20000, 32767, 32768, 40000, 43000}) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_EQ(out[(size_t(y) * rw + x) * bpp], row_values[bpp == 1][y]);
            }
        for (int y = 0; y < rh; ++y)
            for (int x : {44000, 49999}) EXPECT_EQ(out[(size_t(y) * rw + x) * bpp], 50);
    }
}

// A side of 0 or less becomes 1: the whole image averaged into one column or row.
TEST(scaled_bilinear, sides_of_zero_or_less_become_one) {
    // Rows {0, 10, 20, 30} over {40, 50, 60, 70}: the whole image averages to 35, the rows to 15
    // and 55, the columns to 20, 30, 40 and 50.
    const grey_image ramp = make<grey_image>(4, 2, 1, {0, 10, 20, 30, 40, 50, 60, 70});
    struct case_t {
        int w, h;
        int out_w, out_h;
        bytes out;
    };
    const case_t cases[] = {
        {0, 0, 1, 1, {35}},
        {-3, 2, 1, 2, {15, 55}},
        {4, -1, 4, 1, {20, 30, 40, 50}},
        {0, 4, 1, 4, {0, 1, 21, 40}},  // height grows: enlargement of column 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const grey_image out = ramp.scaled_bilinear(c.w, c.h);
        EXPECT_EQ(out.width(), c.out_w);
        EXPECT_EQ(out.height(), c.out_h);
        EXPECT_EQ(pixels_of(out), c.out);
    }
}

TEST(scaled_bilinear, result_is_a_new_image) {
    fi_image source = make<fi_image>(8, 8, 4, random_bytes(8 * 8 * 4, 9));
    // The profile is closed right after it is set; the assertion below confirms the source still
    // holds profile bytes of its own.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    source.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    source.metadata["Make"] = "Canon";
    source.is_jpeg = source.is_tiff = source.is_raw = true;
    ASSERT_GT(source.get_icc_profile()->size, 0u);
    // Shrinking, enlarging and keeping the size all give a result with no metadata, no format
    // flags and no profile.
    for (auto [w, h] : {std::pair{4, 4}, std::pair{16, 16}, std::pair{8, 8}}) {
        const fi_image out = source.scaled_bilinear(w, h);
        EXPECT_TRUE(out.metadata.empty());
        EXPECT_FALSE(out.is_jpeg || out.is_tiff || out.is_raw);
        EXPECT_EQ(out.get_icc_profile()->size, 0u);
        EXPECT_EQ(out.get_icc_profile_handle(), nullptr);
    }
}

TEST(scaled_bilinear, three_byte_freeimage_source_fails_its_assertion) {
    fi_image source(4, 4, false);
    source.convert_to_bytes_per_pixel(3);
    ASSERT_EQ(source.bytes_per_pixel(), 3);
    std::string text;
    try {
        // The assertion surfaces as a thrown std::string; its text must start with the failed
        // condition and name the FreeImage instantiation of scaled_bilinear.
        source.scaled_bilinear(2, 2);
    } catch (const std::string& thrown) {
        text = thrown;
    }
    EXPECT_EQ(text.rfind("assert \"bpp==1||bpp==4\" failed at ../kv_toolkit/kv/image_simple.h:", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" in kv::image_unified<Impl> kv::image_unified<Impl>::scaled_bilinear(int, "
                        "int) const [with Impl = kv::image_freeimage]\n"),
              std::string::npos)
        << text;
}

// The load's 24- to 32-bit step gives what FreeImage_ConvertTo32Bits gives: pixels, masks,
// resolution and FreeImage's metadata, for rows with padding and any worker count.
TEST(widened_24_to_32, equals_freeimage_conversion) {
    // At 24 bits a 37-pixel row is 111 bytes, padded in the bitmap, so the widening must step by
    // the bitmap's pitch rather than by w * 3.
    const int w = 37, h = 29;
    kv::fi_bitmap source(
        FreeImage_Allocate(w, h, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    const bytes noise = random_bytes(size_t(w) * h * 3, 31);
    for (int y = 0; y < h; ++y)
        std::copy_n(&noise[size_t(y) * w * 3], size_t(w) * 3,
                    FreeImage_GetScanLine(source.get(), y));
    // Different X and Y resolutions, so a swap or a lost value shows.
    FreeImage_SetDotsPerMeterX(source.get(), 11811);
    FreeImage_SetDotsPerMeterY(source.get(), 5905);
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, "Comment");
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagLength(tag, 4);
    FreeImage_SetTagCount(tag, 4);
    FreeImage_SetTagValue(tag, "abc");
    FreeImage_SetMetadata(FIMD_COMMENTS, source.get(), "Comment", tag);
    FreeImage_DeleteTag(tag);

    // FreeImage's own conversion is the reference; the widened bitmap is rebuilt and compared at
    // each worker count.
    const kv::fi_bitmap expected(FreeImage_ConvertTo32Bits(source.get()));
    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        worker_count setting(workers);
        const kv::fi_bitmap widened(kv::detail::widened_24_to_32(source.get()));
        ASSERT_TRUE(widened);
        EXPECT_EQ(FreeImage_GetBPP(widened.get()), 32u);
        EXPECT_EQ(FreeImage_GetRedMask(widened.get()), FreeImage_GetRedMask(expected.get()));
        EXPECT_EQ(FreeImage_GetBlueMask(widened.get()), FreeImage_GetBlueMask(expected.get()));
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(widened.get()), 11811u);
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(widened.get()), 5905u);
        EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, widened.get()), 1u);
        // Only the first w * 4 bytes of each scan line are compared, the pixels themselves.
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(widened.get(), y),
                                  FreeImage_GetScanLine(expected.get(), y), size_t(w) * 4),
                      0)
                << y;
    }
}
