/*
 * Tests the nearest-pixel scalers scaled_fast and scaled_and_translated_fast on the grey, BGRA,
 * QImage and FreeImage stores (FreeImage with 1- and 4-byte pixels). grid builds a source whose
 * every byte records its pixel's own coordinates, and sources reads a result back into the source
 * column of each pixel in row 0 and the source row of each pixel in column 0. The tests then
 * compare those lists against tables of expected sources, sizes, bytes and reports. Console output
 * that the scalers print is captured and discarded around the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/foundation/exception.h"
#include "kv/image/image_simple.h"
#include "store_bytes.h"

namespace {

using namespace store_bytes;

// A w x h source whose pixel (x, y) holds x + 16 y + 1 in every byte (0 stays for "none").
template <typename Image>
Image grid(int width, int height, int bpp) {
    // The code x + 16 y + 1 stays unique and below 256 only while x < 16 and the value fits a
    // byte. For example, (12, 12) gives 205, and in row 0 each pixel holds x + 1.
    bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), size_t(bpp), uint8_t(x + 16 * y + 1));
    // Every byte of a pixel holds the same value, so reading byte 0 of each pixel is enough to
    // decode it, whatever the channel order.
    return make<Image>(width, height, bpp, pixels);
}

// The source columns of row 0 and the source rows of column 0 that a result shows; -1 for
// a pixel without a source.
template <typename Image>
std::pair<std::vector<int>, std::vector<int>> sources(const Image& image) {
    const bytes p = pixels_of(image);
    const int bpp = image.bytes_per_pixel(), w = image.width();
    std::vector<int> columns, rows;
    // Row 0 holds x + 1, so subtracting 1 gives the column. A blank pixel (0) comes out as -1.
    for (int x = 0; x < w; ++x) columns.push_back(int(p[size_t(x) * bpp]) - 1);
    for (int y = 0; y < image.height(); ++y) {
        const int v = p[size_t(y) * w * bpp];
        // Column 0 holds 16 y + 1, so (v - 1) / 16 gives the row: for example, 33 decodes to row
        // 2. Zero marks a pixel taken from outside the source.
        rows.push_back(v ? (v - 1) / 16 : -1);
    }
    return {columns, rows};
}

// Every form's scaled_fast of a size x size grid to result x result.
struct scaled_fast_results {
    std::vector<int> grey, bgra, qt, fi1, fi4;
};
// Both the grid and the result are square, so only the column lists are returned. check_rows
// already requires the row list to match them.
scaled_fast_results scaled_fast_all(int size, int result) {
    const auto columns = [](const auto& image) { return sources(image).first; };
    const auto check_rows = [](const auto& image) {
        EXPECT_EQ(sources(image).first, sources(image).second);  // square: rows as columns
    };
    scaled_fast_results r;
    const auto run = [&](const auto& source) {
        const auto out = source.scaled_fast(result, result);
        check_rows(out);
        return columns(out);
    };
    r.grey = run(grid<grey_image>(size, size, 1));
    r.bgra = run(grid<bgra_image>(size, size, 4));
    r.qt = run(grid<qt_image>(size, size, 4));
    r.fi1 = run(grid<fi_image>(size, size, 1));
    r.fi4 = run(grid<fi_image>(size, size, 4));
    return r;
}

}  // namespace

TEST(scaled_fast, source_columns_of_each_form) {
    using v = std::vector<int>;
    struct case_t {
        int size, result;
        v generic, freeimage;
    };
    // The generic column follows x * size / result, truncated. For 13 to 4, that gives 3.25, 6.5
    // and 9.75, which become 3, 6 and 9. The FreeImage column matches the same products rounded:
    // 6.5 becomes 7, and for 3 to 6, 2.5 becomes 3, which is held to 2, the last column.
    const case_t cases[] = {
        {3, 6, {0, 0, 1, 1, 2, 2}, {0, 1, 1, 2, 2, 2}},
        {4, 2, {0, 2}, {0, 2}},
        {5, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {13, 4, {0, 3, 6, 9}, {0, 3, 7, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " to " << c.result);
        const scaled_fast_results r = scaled_fast_all(c.size, c.result);
        EXPECT_EQ(r.grey, c.generic);
        EXPECT_EQ(r.bgra, c.generic);
        EXPECT_EQ(r.qt, c.generic);
        EXPECT_EQ(r.fi1, c.freeimage);
        EXPECT_EQ(r.fi4, c.freeimage);
    }
}

TEST(scaled_fast, sizes_and_tiny_sources) {
    const auto size_of = [](const auto& image) { return std::pair{image.width(), image.height()}; };
    const grey_image grey = grid<grey_image>(4, 4, 1);
    const fi_image fi = grid<fi_image>(4, 4, 4);
    const fi_image narrow = grid<fi_image>(2, 100, 4);
    testing::internal::CaptureStdout();
    const struct {
        const char* name;
        std::pair<int, int> size, expected;
    } cases[] = {
        {"generic, width 0", size_of(grey.scaled_fast(0, -3)), {1, 1}},
        {"generic, 2 x 100", size_of(grid<grey_image>(2, 100, 1).scaled_fast(7, 9)), {7, 9}},
        {"FreeImage, width 0", size_of(fi.scaled_fast(0, -3)), {10, 10}},
        {"FreeImage, 2 x 100 kept", size_of(narrow.scaled_fast(7, 9)), {2, 100}},
        {"generic sampling, width 0",
         size_of(grey.scaled_and_translated_fast(0, 0, 0, -1, 1, false)),
         {2, 2}},
        {"FreeImage sampling, width 0",
         size_of(fi.scaled_and_translated_fast(0, 0, 0, -1, 1, false)),
         {10, 10}},
    };
    testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size, c.expected);
    }
    EXPECT_EQ(pixels_of(narrow.scaled_fast(7, 9)), pixels_of(narrow));
}

// Pixel (x, y) shows source pixel (x * scale + offset_x, y * scale + offset_y), truncated
// toward zero; nothing outside the source.
TEST(scaled_and_translated_fast, sampling_rule_on_every_form) {
    using v = std::vector<int>;
    struct case_t {
        const char* name;
        int offset_x, width;
        float scale;
        v columns;
    };
    // Worked example for "truncated toward zero": pixel 1 maps to -1 + 0.5 = -0.5, which truncates
    // to column 0, while pixel 0 maps to -1, outside the source. In "shifted by 10", columns 16
    // and 17 fall beyond the 16-wide source, so they read -1.
    const case_t cases[] = {
        {"shifted by 10", 10, 8, 1.0f, {10, 11, 12, 13, 14, 15, -1, -1}},
        {"twice the size", 0, 8, 0.5f, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"truncated toward zero", -1, 6, 0.5f, {-1, 0, 0, 0, 1, 1}},
        {"halved", 1, 4, 2.0f, {1, 3, 5, 7}},
        {"left of the source", -3, 5, 1.0f, {-1, -1, -1, 0, 1}},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&](const auto& source) {
            const auto out =
                source.scaled_and_translated_fast(c.offset_x, 0, c.width, 3, c.scale, false);
            EXPECT_EQ(out.width(), c.width);
            EXPECT_EQ(sources(out).first, c.columns);
            // The sampled result must come out with no metadata on any of the forms.
            EXPECT_TRUE(out.metadata.empty());
        };
        check(grid<grey_image>(16, 3, 1));
        check(grid<bgra_image>(16, 3, 4));
        check(grid<qt_image>(16, 3, 4));
        check(grid<fi_image>(16, 3, 1));
        check(grid<fi_image>(16, 3, 4));
    }
    testing::internal::GetCapturedStdout();
}

// The FreeImage form times the call under its signature and the size asked for, refuses
// pixels of other than 1 or 4 bytes on the calling thread, and gives tiny sources an opaque
// black image; centre puts the middle of the source in the middle of the result.
TEST(scaled_and_translated_fast, freeimage_form) {
    const fi_image source = grid<fi_image>(9, 9, 4);
    testing::internal::CaptureStdout();
    // The report has to name the full signature with Impl = kv::image_freeimage, followed by the
    // requested size exactly as passed, negative height included.
    source.scaled_and_translated_fast(0, 0, 800, -600, 1, false);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find(" \t<- kv::image_unified<Impl> kv::image_unified<Impl>::"
                          "scaled_and_translated_fast(int, int, int, int, float, bool) const "
                          "[with Impl = kv::image_freeimage] 800x-600"),
              std::string::npos)
        << report;

    fi_image three = grid<fi_image>(3, 3, 4);
    // A 3-byte pixel must be refused by both calls, each throwing kv::exception. The message must
    // appear on stderr.
    three.convert_to_bytes_per_pixel(3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(three.scaled_and_translated_fast(0, 0, 4, 4, 1, false), kv::exception);
    EXPECT_THROW(three.scaled_fast(4, 4), kv::exception);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: only 1 and 4 BPP supported"),
              std::string::npos);
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // This 2 x 5 source must give every pixel of the 3 x 2 result as opaque black: 0, 0, 0, 0xff.
    const fi_image black = grid<fi_image>(2, 5, 4).scaled_and_translated_fast(0, 0, 3, 2, 1, false);
    EXPECT_EQ(pixels_of(black), bytes({0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff,
                                       0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff}));

    struct centre_case {
        int width;
        float scale;
    };
    for (const centre_case c : {centre_case{5, 1.0f}, {5, 2.0f}, {18, 0.5f}, {9, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
        const fi_image out =
            source.scaled_and_translated_fast(100, -100, c.width, c.width, c.scale, true);
        // Source pixel (4, 4) holds 4 + 64 + 1 = 69, which is 0x45 in each byte. It must land in
        // the middle of the result at every scale, whatever the offsets 100 and -100.
        EXPECT_EQ(out.get(c.width / 2, c.width / 2), 0x45454545u);  // source pixel (4, 4)
    }
    testing::internal::GetCapturedStdout();
}

// 8-bit bitmaps 13 pixels wide have padded rows: every result row lands on its own row.
TEST(scaled_fast, padded_one_byte_rows) {
    const fi_image source = grid<fi_image>(13, 13, 1);
    // Thirteen 1-byte pixels leave each FreeImage scan line padded beyond 13 bytes. Reading each
    // row through row() checks that every result row starts at its own scan line, with no drift.
    const fi_image out = source.scaled_fast(13, 7);
    ASSERT_EQ(out.bytes_per_pixel(), 1);
    std::vector<int> first_column;
    for (int y = 0; y < out.height(); ++y) {
        const unsigned char* row = out.row(y);
        first_column.push_back((row[0] - 1) / 16);
        for (int x = 0; x < 13; ++x) EXPECT_EQ(row[x] - 1, x + 16 * ((row[0] - 1) / 16)) << y;
    }
    // Rows taken for 13 to 7: y * 13 / 7 gives 0, 1.86, 3.71, 5.57, 7.43, 9.29 and 11.14. Rounded,
    // these are the rows listed.
    EXPECT_EQ(first_column, (std::vector<int>{0, 2, 4, 6, 7, 9, 11}));
}

TEST(scaled_fast, same_result_for_any_worker_count) {
    const int w = 61, h = 47;
    // The odd 61 x 47 size and the odd 100 x 31 target keep the rows from splitting evenly among 4
    // or 7 workers.
    const fi_image fi4 = make<fi_image>(w, h, 4, random_bytes(size_t(w) * h * 4, 8));
    const fi_image fi1 = make<fi_image>(w, h, 1, random_bytes(size_t(w) * h, 9));
    const bgra_image bgra = make<bgra_image>(w, h, 4, random_bytes(size_t(w) * h * 4, 8));
    testing::internal::CaptureStdout();
    std::vector<bytes> reference;
    for (int workers : {1, 4, 7}) {
        SCOPED_TRACE(workers);
        // worker_count holds the chosen count until the end of this loop pass.
        worker_count setting(workers);
        const std::vector<bytes> results = {
            pixels_of(fi4.scaled_fast(100, 31)), pixels_of(fi1.scaled_fast(100, 31)),
            pixels_of(bgra.scaled_fast(100, 31)),
            pixels_of(fi4.scaled_and_translated_fast(-5, 3, 90, 70, 0.7f, false)),
            pixels_of(bgra.scaled_and_translated_fast(-5, 3, 90, 70, 0.7f, false))};
        // The single-worker results become the reference that the runs with 4 and 7 workers must
        // match byte for byte.
        if (reference.empty()) reference = results;
        EXPECT_EQ(results, reference);
    }
    testing::internal::GetCapturedStdout();
}
