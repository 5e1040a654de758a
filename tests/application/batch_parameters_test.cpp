/*
 * Checks the pure arithmetic behind a batch job's settings, with no window or file involved.
 * read_batch_parameters turns the form's state into a batch_parameters: the preset when its first
 * argument is false, otherwise the typed fields, truncated and bounded. output_size fits a source
 * into that box or percentage, and remaining_time_text turns progress into the time left. Each
 * table-driven test names its failing case through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "road_fixtures.h"

using road_test::percent;
using road_test::pixels;

namespace {

// One fit case: a source of w x h, the parameters it runs under, and the size it must come out at.
struct size_case {
    const char* what;
    int w, h;
    batch_parameters parameters;
    int out_w, out_h;
};

}  // namespace

// The fields, fader and suffix passed here all differ from the preset's values, so any of them
// leaking into the result would fail a check.
TEST(batch_parameters, preset_ignores_the_fields) {
    const batch_parameters p = read_batch_parameters(false, true, "50", "70", 33, "_x");
    EXPECT_FALSE(p.percent);
    EXPECT_EQ(p.box_width, 1500);
    EXPECT_EQ(p.box_height, 1500);
    EXPECT_EQ(p.quality, 60);
    EXPECT_EQ(p.suffix, "_<size>");
}

// Box sides are the text truncated toward zero with a floor of 1. The percentage keeps the
// fraction with a floor of 0.1. Quality is the fader truncated, and a non-finite fader gives 0.
// For example, "12.5" gives a box side of 12 and 12.5 percent.
TEST(batch_parameters, custom_fields_truncated_and_bounded) {
    struct field_case {
        const char* res_x;
        const char* res_y;
        double fader;
        int box_w, box_h;
        double percentage;
        int quality;
    };
    const field_case cases[] = {
        {"3000", "2000", 75.9, 3000, 2000, 3000.0, 75},
        {"12.5", "99.99", 1, 12, 99, 12.5, 1},
        {"", "", 100, 1, 1, 0.1, 100},                    // empty fields count as 0
        {"abc", "1e3", 50, 1, 1000, 0.1, 50},             // not a number: 0
        {"0.05", "-7", 50, 1, 1, 0.1, 50},                // below the bounds
        {"inf", "nan", NAN, 1, 1, 0.1, 0},                // not finite: 0
        {"-inf", "1e400", INFINITY, 1, 1, 0.1, 0},        // overflowing text: not a number
        {"1e12", "3e9", 60, INT_MAX, INT_MAX, 1e12, 60},  // beyond an int: kept huge
    };
    // Custom mode in pixels; the suffix plays no part in these checks.
    for (const field_case& c : cases) {
        SCOPED_TRACE(std::string(c.res_x) + " / " + c.res_y);
        const batch_parameters p =
            read_batch_parameters(true, false, c.res_x, c.res_y, c.fader, "s");
        EXPECT_EQ(p.box_width, c.box_w);
        EXPECT_EQ(p.box_height, c.box_h);
        EXPECT_DOUBLE_EQ(p.percentage, c.percentage);
        EXPECT_EQ(p.quality, c.quality);
    }
}

// Non-ASCII text keeps its UTF-8 bytes, and an empty custom suffix stays empty instead of taking
// the preset's.
TEST(batch_parameters, custom_mode_and_suffix_as_typed) {
    const batch_parameters p =
        read_batch_parameters(true, true, "50", "", 60, QString::fromUtf8("_ä<size>"));
    EXPECT_TRUE(p.percent);
    EXPECT_EQ(p.suffix, "_\xc3\xa4<size>");
    EXPECT_EQ(read_batch_parameters(true, false, "1", "1", 60, "").suffix, "");
}

TEST(batch_parameters, output_size_by_the_fit_rule) {
    const size_case cases[] = {
        {"landscape into the preset box", 4000, 3000, pixels(1500, 1500), 1500, 1125},
        {"portrait into the preset box", 3000, 4000, pixels(1500, 1500), 1125, 1500},
        {"enlarged to fill the box", 1000, 500, pixels(3000, 3000), 3000, 1500},
        {"equal ratios take the height", 4000, 3000, pixels(400, 300), 400, 300},
        {"percent, equal ratios", 4000, 3000, percent(50), 2000, 1500},
        {"percent, smallest", 4000, 3000, percent(0.1), 4, 3},
        {"percent, enlarging", 300, 200, percent(250), 750, 500},
        {"a side of 0 becomes 1", 10000, 3, pixels(1500, 1500), 1500, 1},
        {"both sides clamped", 1000, 3, percent(0.1), 1, 1},
        {"tall and thin", 3, 10000, pixels(1500, 1500), 1, 1500},
        {"beyond an int", 1000, 1000, pixels(INT_MAX, INT_MAX), INT_MAX, INT_MAX},
        {"beyond JPEG's limit", 1000, 1000, percent(6551), 65510, 65510},
        // Exact quotients stay whole; the others are truncated.
        {"the box's width and its own height", 1500, 937, pixels(1500, 1500), 1500, 937},
        {"the box's height and its own width", 937, 1500, pixels(1500, 1500), 937, 1500},
        {"a box of the source's ratio", 3000, 1874, pixels(1500, 937), 1500, 937},
        {"a height truncated", 1500, 937, pixels(1000, 1000), 1000, 624},
        {"a width truncated", 937, 1500, pixels(1000, 1000), 624, 1000},
        {"percent, the source's size", 2, 49, percent(100), 2, 49},
        {"percent, a whole height", 7, 1000, percent(10), 1, 100},
        {"percent, a whole width", 4, 49, percent(50), 2, 24},
        {"percent, both truncated", 1500, 937, percent(10), 150, 93},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 makes a call that writes neither side show up as a mismatch.
        int w = -1, h = -1;
        output_size(c.parameters, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
    }
}

// The time per file is elapsed / done, multiplied by the files left plus one. For 100 files, 1
// done and 61.5 s elapsed: 61.5 * 100 = 6150 s, shown as "102m 30s".
TEST(batch_parameters, remaining_time_counts_one_file_more_and_truncates) {
    const struct {
        size_t total, done;
        int64_t elapsed_us;
        const char* text;
    } cases[] = {
        {10, 3, 6000000, "0m 16s"},      // 8 files of 2 s
        {10, 10, 25000000, "0m 2s"},     // after the last: one file's 2.5 s, truncated
        {4, 3, 5000000, "0m 3s"},        // 2 x 1.67 s
        {100, 1, 61500000, "102m 30s"},  // minutes are not wrapped into hours
        {1, 1, 999999, "0m 0s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remaining_time_text(c.total, c.done, c.elapsed_us), c.text)
            << c.total << " " << c.done << " " << c.elapsed_us;
}
