/*
 * Tests the parallel runners: how a band is cut into strips and a row count into ranges, how many
 * workers run, and image_threaded_process in its strip form and its pixel-range form. worker_count
 * fixes custom_core_count for the length of a test, so the expected splits are exact. Callbacks
 * may run on several threads, so each test collects what it sees under a mutex and sorts it before
 * comparing. A death test runs the runners in a child with threads forbidden to check that the
 * caller does every part itself. The last test checks that reading the rows of a shared QImage
 * does not make it copy its pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "../../thread_limit.h"
#include "kv/foundation/int_settings.h"
#include "kv/image/image_simple.h"

namespace {

using grey_image = kv::image_unified<kv::image_simple<1, unsigned char>>;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// QRect corners are inclusive, so r(0, 0, 9, 4) is 10 wide and 5 high, and r(0, 0, -1, -1) is
// empty.
QRect r(int x1, int y1, int x2, int y2) {
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Sets the worker count for one test.
struct worker_count {
    // The destructor erases the key, so tests after this one see the default count again.
    explicit worker_count(int count) { kv::int_settings()["custom_core_count"] = count; }
    ~worker_count() { kv::int_settings().erase("custom_core_count"); }
};

// Each strip gets size / count, and the remainder goes to the last strip. For 10 columns and 4
// workers that is 2, 2, 2 and 4 columns (6..9). For 2 rows and 4 workers the first three strips
// are empty, with bottom above top, and the last takes both rows.
TEST(band_strips, geometry) {
    const struct {
        const char* name;
        QRect band;
        int count;
        bool columns;
        std::vector<QRect> strips;
    } cases[] = {
        {"columns of 10 by 4",
         r(0, 0, 9, 4),
         4,
         true,
         {r(0, 0, 1, 4), r(2, 0, 3, 4), r(4, 0, 5, 4), r(6, 0, 9, 4)}},
        {"columns off the origin",
         r(10, 0, 109, 49),
         2,
         true,
         {r(10, 0, 59, 49), r(60, 0, 109, 49)}},
        {"rows off the origin",
         r(10, 0, 109, 49),
         2,
         false,
         {r(10, 0, 109, 24), r(10, 25, 109, 49)}},
        {"fewer rows than workers",
         r(0, 0, 5, 1),
         4,
         false,
         {r(0, 0, 5, -1), r(0, 0, 5, -1), r(0, 0, 5, -1), r(0, 0, 5, 1)}},
        {"one worker", r(3, 4, 20, 30), 1, false, {r(3, 4, 20, 30)}},
        {"empty band", r(0, 0, -1, -1), 2, false, {r(0, 0, -1, -1), r(0, 0, -1, -1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::band_strips(c.band, c.count, c.columns), c.strips);
    }
}

// Ranges are half-open [first, end). For 7 rows and 3 workers: 2, 2 and 3 rows. A count of 0 still
// gives one range of all rows, and 0 rows gives empty ranges.
TEST(row_ranges, geometry) {
    const struct {
        int rows, count;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {{7, 3, {{0, 2}, {2, 4}, {4, 7}}},
                 {2, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 2}}},
                 {0, 2, {{0, 0}, {0, 0}}},
                 {5, 0, {{0, 5}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        std::vector<std::pair<int, int>> got;
        for (const auto& range : kv::row_ranges(c.rows, c.count))
            got.push_back({range.first, range.end});
        EXPECT_EQ(got, c.ranges);
    }
}

// Every row goes to exactly one call, one call a range, all done when the call returns.
TEST(row_ranges, each_once_on_the_workers) {
    // 23 rows over 3 workers: 23 / 3 = 7 each and 9 for the last. Calls may arrive in any order,
    // so seen is sorted first.
    worker_count three(3);
    std::vector<int> hits(23, 0);
    std::mutex m;
    std::vector<std::pair<int, int>> seen;
    kv::for_row_ranges(23, [&](kv::row_range range) {
        for (int y = range.first; y < range.end; ++y) ++hits[std::size_t(y)];
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({range.first, range.end});
    });
    EXPECT_EQ(hits, std::vector<int>(23, 1));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 7}, {7, 14}, {14, 23}}));
}

// Zero and negative settings both give one worker. Once the setting is erased, the default is
// still at least one.
TEST(runner, at_least_one_worker) {
    {
        worker_count zero(0);
        EXPECT_EQ(kv::image_worker_count(), 1);
    }
    {
        worker_count negative(-4);
        EXPECT_EQ(kv::image_worker_count(), 1);
    }
    {
        worker_count three(3);
        EXPECT_EQ(kv::image_worker_count(), 3);
    }
    EXPECT_GE(kv::image_worker_count(), 1);
}

// Every pixel of the band is handed to exactly one call; an empty band calls nothing.
TEST(runner, strips_cover_the_band_once) {
    worker_count three(3);
    for (bool columns : {false, true}) {
        SCOPED_TRACE(columns);
        // Every pixel starts at 0 and is incremented once per strip that covers it, so all 1s
        // means exactly one cover.
        grey_image image(37, 23, true);
        std::mutex m;
        std::vector<QRect> seen;
        kv::image_threaded_process<kv::image_simple<1, unsigned char>>(
            image, image.rect(),
            [&](grey_image& target, QRect strip) {
                for (int y = strip.top(); y <= strip.bottom(); ++y)
                    for (int x = strip.left(); x <= strip.right(); ++x) ++target.get(x, y)[0];
                std::lock_guard<std::mutex> lock(m);
                seen.push_back(strip);
            },
            columns);
        EXPECT_EQ(seen.size(), 3u);
        for (int i = 0; i < 37 * 23; ++i) ASSERT_EQ(image.data[i], 1) << i;
    }
    grey_image image(4, 4, true);
    int calls = 0;
    // r(0, 0, -1, 3) has width 0, so no strip is handed out. A second template argument of 1 gives
    // one strip, the whole rect.
    kv::image_threaded_process<kv::image_simple<1, unsigned char>>(
        image, r(0, 0, -1, 3), [&](grey_image&, QRect) { ++calls; }, false);
    EXPECT_EQ(calls, 0);

    std::vector<QRect> single;
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 1>(
        image, image.rect(), [&](grey_image&, QRect strip) { single.push_back(strip); }, false);
    EXPECT_EQ(single, std::vector<QRect>{image.rect()});
}

// Two calls of one instantiation at once: each returns only after its own strips are done.
TEST(runner, overlapping_calls_wait_for_their_own_strips) {
    // Two threads call the same instantiation at once, with different delays. If a call returned
    // when the other's strips finished, its image would still hold zeros at the check.
    worker_count four(4);
    const auto caller = [](int delay_ms) {
        for (int round = 0; round < 15; ++round) {
            grey_image image(16, 16, true);
            kv::image_threaded_process<kv::image_simple<1, unsigned char>>(
                image, image.rect(),
                [delay_ms](grey_image& target, QRect strip) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                    for (int y = strip.top(); y <= strip.bottom(); ++y)
                        for (int x = strip.left(); x <= strip.right(); ++x) target.get(x, y)[0] = 1;
                },
                false);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(image.data[i], 1) << "round " << round;
        }
    };
    std::thread slow(caller, 3), fast(caller, 0);
    slow.join();
    fast.join();
}

TEST(runner, pixel_ranges) {
    worker_count three(3);
    // An 8-bit FreeImage bitmap 3 wide pads its rows to 4 bytes: ranges include the padding.
    fi_image image(3, 7, 1);
    // One byte per pixel at width 3 gives a pitch of 4. The increment loop covers the padding,
    // which is why x runs to 3 in the final check.
    ASSERT_EQ(image.pitch(), 4);
    std::mutex m;
    struct seen_range {
        int first_y, end_index;
        unsigned int offset;
        bool operator<(const seen_range& o) const { return first_y < o.first_y; }
        bool operator==(const seen_range& o) const {
            return first_y == o.first_y && end_index == o.end_index && offset == o.offset;
        }
    };
    std::vector<seen_range> seen;
    kv::image_threaded_process<kv::image_freeimage>(
        image, [&](fi_image&, kv::unified_pixel_iterator<kv::image_freeimage> begin,
                   kv::unified_pixel_iterator<kv::image_freeimage> end, unsigned int offset) {
            for (unsigned char* p = begin.bytes(); p < end.bytes(); ++p) ++*p;
            std::lock_guard<std::mutex> lock(m);
            const int first_row = int((begin.bytes() - image.row(0)) / image.pitch());
            seen.push_back({first_row, int(end.bytes() - begin.bytes()), offset});
        });
    std::sort(seen.begin(), seen.end());
    // 7 rows over 3 workers are 2, 2 and 3 rows, so 8, 8 and 12 bytes. offset is the byte distance
    // of each range from row 0: 0, 8 and 16.
    const std::vector<seen_range> expected = {{0, 8, 0}, {2, 8, 8}, {4, 12, 16}};
    EXPECT_EQ(seen, expected);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(image.row(y)[x], 1);

    // Fewer rows than workers: the first calls get empty ranges, the last all rows.
    grey_image small(5, 2, true);
    std::vector<std::int64_t> sizes;
    kv::image_threaded_process<kv::image_simple<1, unsigned char>>(
        small, [&](grey_image&, kv::unified_pixel_iterator<kv::image_simple<1, unsigned char>> b,
                   kv::unified_pixel_iterator<kv::image_simple<1, unsigned char>> e, unsigned int) {
            std::lock_guard<std::mutex> lock(m);
            sizes.push_back(e.bytes() - b.bytes());
        });
    std::sort(sizes.begin(), sizes.end());
    // 2 rows over 3 workers: two empty ranges, and one of 2 rows x 5 bytes = 10.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{0, 0, 10}));
}

namespace {

// The runners' work where no thread can be started: 0 when every pixel and row was handed over
// once, on the calling thread.
int work_without_threads() {
    // Exit codes tell the failures apart: 3 if threads could not be forbidden, 4 if a callback ran
    // off the calling thread, 5 if a pixel was not incremented twice (once per form), 6 if a row
    // was not handed over exactly once.
    if (!forbid_threads()) return 3;
    using grey = kv::image_simple<1, unsigned char>;
    worker_count three(3);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    grey_image image(37, 23, true);
    kv::image_threaded_process<grey>(
        image, image.rect(),
        [&](grey_image& target, QRect strip) {
            elsewhere |= std::this_thread::get_id() != caller;
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                for (int x = strip.left(); x <= strip.right(); ++x) ++target.get(x, y)[0];
        },
        false);
    kv::image_threaded_process<grey>(image, [&](grey_image&, kv::unified_pixel_iterator<grey> b,
                                                kv::unified_pixel_iterator<grey> e, unsigned int) {
        elsewhere |= std::this_thread::get_id() != caller;
        for (unsigned char* p = b.bytes(); p < e.bytes(); ++p) ++*p;
    });
    std::vector<int> rows(23);
    kv::for_row_ranges(23, [&](kv::row_range range) {
        elsewhere |= std::this_thread::get_id() != caller;
        for (int y = range.first; y < range.end; ++y) ++rows[std::size_t(y)];
    });
    if (elsewhere) return 4;
    for (int i = 0; i < 37 * 23; ++i)
        if (image.data[i] != 2) return 5;
    return std::count(rows.begin(), rows.end(), 1) == 23 ? 0 : 6;
}

}  // namespace

// Fault: a worker that could not be started (the user's limit on threads) threw out of the
// runners. Without threads, the calling thread does all of the work.
TEST(runner, without_threads_the_caller_does_the_work) {
    // In the threadsafe style the child is a fresh run of the test binary, so the thread limit
    // stays in the child. std::_Exit passes the code out without running destructors or atexit
    // handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(work_without_threads()), testing::ExitedWithCode(0), "");
}

// Readers take the rows of their source without copying a QImage that shares its pixels; a
// writer's rows are its own.
TEST(pixel_rows, a_read_leaves_a_shared_qimage_shared) {
    qt_image base(16, 8, false);
    base.fill(0xff102030u);
    // The copy shares base's pixels, which the assert confirms. read_rows_of, scaled_fast and
    // rotated must all leave it shared, while rows_of on a copy must give it its own buffer.
    const qt_image image = base;
    ASSERT_EQ(image.constBits(), base.constBits());
    EXPECT_EQ(kv::read_rows_of(image).first, base.constBits());

    const qt_image scaled = image.scaled_fast(8, 4);
    const qt_image turned = image.rotated(90, false);
    EXPECT_EQ(image.constBits(), base.constBits());
    EXPECT_EQ(scaled.pixel(3, 2), 0xff102030u);
    EXPECT_EQ(turned.pixel(4, 4), 0xff102030u);

    qt_image written = base;
    EXPECT_NE(kv::rows_of(written).first, base.constBits());
}

}  // namespace
