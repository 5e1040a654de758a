/*
 * Tests the timer report by calling kv::detail::write_timer_report with a fake clock, on timers
 * whose start and laps are set directly. The first line gives the seconds since start and the
 * name, or "timer time:" when the timer is unnamed. Each lap then gets an indented line with its
 * seconds since the previous stamp, and a closing "to end" line measures from the last lap. A rate
 * in GB/s is added when bytes are nonzero and the duration is at least one whole microsecond.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "kv/foundation/timer.h"

namespace {

constexpr int64_t S = 5'000'000'000'000;  // an arbitrary steady-clock stamp
// Stamps are in nanoseconds, so this is one millisecond.
constexpr int64_t ms = 1'000'000;

// The report of t as the destructor writes it, with both clock readings at end.
std::string report_of(const kv::timer& t, int64_t end) {
    std::ostringstream out;
    // Every clock reading returns end, so both the first line and the closing line measure to the
    // same point.
    kv::detail::write_timer_report(t, out, [end] { return end; });
    return out.str();
}

// A timer whose start and laps are set directly; silenced so its destructor prints nothing.
struct fixed_timer : kv::timer {
    // Setting start to S replaces the constructor's own clock reading, so durations are exact.
    fixed_timer(const std::string& name, uint64_t bytes) : kv::timer(name, false, bytes) {
        start = S;
    }
    void add(const std::string& label, int64_t at, int32_t lap_bytes) {
        // Pushes to steps directly, which skips the index that lap puts in front of the label.
        steps.push_back({label, at, lap_bytes});
    }
};

// A line of the form <before><seconds><after>, the seconds a plain number of at least 0.
bool has_seconds(const std::string& line, const std::string& before, const std::string& after) {
    // Requires room for at least one character of number between before and after.
    if (line.size() <= before.size() + after.size()) return false;
    if (line.compare(0, before.size(), before) != 0) return false;
    if (line.compare(line.size() - after.size(), after.size(), after) != 0) return false;
    std::string number = line.substr(before.size(), line.size() - before.size() - after.size());
    size_t used = 0;
    // stod throws when there are no digits at all, and the check of used rejects trailing
    // non-numeric text.
    double value = std::stod(number, &used);
    return used == number.size() && value >= 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Every report line, the last included, must end in a newline.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return lines;
}

}  // namespace

// The worked example: laps at 0.25 s and 0.75 s, the second with 2^29 bytes; destroyed at 1 s.
TEST(timer, report_of_a_timer_with_laps_and_a_rate) {
    // 536870912 bytes is 2^29, and over the 0.5 s lap that is 2^30 bytes per second, shown as 1
    // GB/s. The closing line is 1 s minus 0.75 s, or 0.25.
    const std::pair<std::string, std::string> names[] = {{"job", "1 \t<- job\n"},
                                                         {"", "timer time: 1\n"}};
    for (const auto& [name, first_line] : names) {
        SCOPED_TRACE(first_line);
        fixed_timer t(name, 0);
        t.add("0 load", S + 250 * ms, 0);
        t.add("1 scale", S + 750 * ms, 536870912);
        EXPECT_EQ(report_of(t, S + 1000 * ms), first_line +
                                                   "  0.25 \t<- 0 load\n"
                                                   "  0.5 \t<- 1 scale \t1 GB/s\n"
                                                   "  0.25 to end\n");
    }
}

TEST(timer, report_first_line_table) {
    struct case_t {
        std::string name;
        uint64_t bytes;
        int64_t end;
        std::string out;
    };
    // The named half-second case works out to 2^30 bytes over 0.5 s, which is 2 GB/s. 15000 ns
    // prints as 1.5e-05 and 1234.567 s prints as 1234.57, which is the stream's default six
    // significant digits.
    const case_t cases[] = {
        {"", 0, S + 1000 * ms, "timer time: 1\n"},
        // An unnamed timer never shows a rate.
        {"", 1u << 30, S + 1000 * ms, "timer time: 1\n"},
        {"scale", 1u << 30, S + 500 * ms, "0.5 \t<- scale \t2 GB/s\n"},
        // Whole microseconds only: 999 ns is 0 seconds, so no rate.
        {"scale", 1u << 30, S + 999, "0 \t<- scale\n"},
        {"scale", 0, S + 15'000, "1.5e-05 \t<- scale\n"},
        {"total", 0, S + 1'234'567'000'000, "1234.57 \t<- total\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        fixed_timer t(c.name, c.bytes);
        EXPECT_EQ(report_of(t, c.end), c.out);
    }
}

TEST(timer, lap_within_a_microsecond_shows_no_rate_and_negative_volume_a_negative_rate) {
    fixed_timer t("job", 0);
    // This lap takes 500 ns, under one microsecond, so its 1 MiB carries no rate.
    t.add("0", S + 500, 1 << 20);
    // -2^28 bytes over 0.25 s gives -1 GB/s, so the sign passes through to the rate.
    t.add("1", S + 500 + 250 * ms, -(1 << 28));
    // The end reading equals the last lap's stamp, so the closing line is 0.
    EXPECT_EQ(report_of(t, S + 250 * ms + 500),
              "0.25 \t<- job\n"
              "  0 \t<- 0\n"
              "  0.25 \t<- 1 \t-1 GB/s\n"
              "  0 to end\n");
}

TEST(timer, closing_line_uses_a_second_clock_reading) {
    fixed_timer t("job", 0);
    t.add("0", S + 100 * ms, 0);
    int64_t readings[] = {S + 200 * ms, S + 300 * ms};
    int calls = 0;
    std::ostringstream out;
    // The first reading, 200 ms, gives the total. The second, 300 ms, gives the closing line: 300
    // minus the 100 ms lap is 0.2 s.
    kv::detail::write_timer_report(t, out, [&] { return readings[calls++]; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(out.str(), "0.2 \t<- job\n  0.1 \t<- 0\n  0.2 to end\n");
}

TEST(timer, restarted_timer_measures_from_its_new_start) {
    fixed_timer t("job", 0);
    t.add("0", S + 100 * ms, 0);
    // With start moved to 50 ms, lap 0 takes 0.05 s and the total is 150 minus 50, or 0.1 s.
    t.start = S + 50 * ms;
    EXPECT_EQ(report_of(t, S + 150 * ms), "0.1 \t<- job\n  0.05 \t<- 0\n  0.05 to end\n");
}

TEST(timer, laps_are_numbered_from_zero_and_stamped_in_order) {
    kv::timer t("job", false, 0);
    // lap puts the step's index in front of the label, and an empty label leaves the index alone.
    // The byte count is stored as given.
    t.lap("a", 0);
    t.lap("", 7);
    t.lap("b", 0);
    ASSERT_EQ(t.steps.size(), 3u);
    EXPECT_EQ(t.steps[0].label, "0 a");
    EXPECT_EQ(t.steps[1].label, "1");
    EXPECT_EQ(t.steps[2].label, "2 b");
    EXPECT_EQ(t.steps[1].bytes, 7);
    // Stamps come from the steady clock, so they never go backwards.
    EXPECT_LE(t.start, t.steps[0].time);
    EXPECT_LE(t.steps[0].time, t.steps[1].time);
    EXPECT_LE(t.steps[1].time, t.steps[2].time);
}

TEST(timer, destructor_prints_only_when_verbose) {
    testing::internal::CaptureStdout();
    {
        kv::timer silent("job", false, 1 << 20);
        // A non-verbose timer prints nothing, even with a lap and a byte count.
        silent.lap("a", 100);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    { kv::timer unnamed("", true, 0); }
    auto lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    // An unnamed timer with no laps prints the single "timer time:" line only.
    EXPECT_TRUE(has_seconds(lines[0], "timer time: ", "")) << lines[0];

    testing::internal::CaptureStdout();
    {
        kv::timer named("job", true, 0);
        named.lap("a", 0);
    }
    lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 3u);
    // A named timer with one lap prints three lines: the total, the lap and the closing line.
    EXPECT_TRUE(has_seconds(lines[0], "", " \t<- job")) << lines[0];
    EXPECT_TRUE(has_seconds(lines[1], "  ", " \t<- 0 a")) << lines[1];
    EXPECT_TRUE(has_seconds(lines[2], "  ", " to end")) << lines[2];
}
