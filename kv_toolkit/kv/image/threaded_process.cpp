/*
 * Splits image work among threads. It provides a worker count, the strips of a rectangle and the
 * ranges of rows for that many workers, a runner that calls a function per row range and joins its
 * threads, and a pool that is null when starting its threads throws std::system_error.
 */
#include "kv/image/threaded_process.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "kv/foundation/int_settings.h"
#include "kv/foundation/thread.h"

namespace kv {

std::unique_ptr<thread_pool<void>> detail::pool_of_up_to(int count) {
    try {
        return std::make_unique<thread_pool<void>>(count, true);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

int image_worker_count() {
    // Both a zero hardware_concurrency() and a setting below 1 become 1.
    const int count =
        int_setting("custom_core_count", static_cast<int32_t>(std::thread::hardware_concurrency()));
    return std::max(1, count);
}

std::vector<QRect> band_strips(const QRect& band, int count, bool split_along_x) {
    count = std::max(1, count);
    const int x1 = band.left(), y1 = band.top(), x2 = band.right(), y2 = band.bottom();
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    // Example: 10 columns from x 0 and count 3 give extent 3 and strips 0-2, 3-5, 6-9; with fewer
    // columns than count, extent is 0 and all strips but the last are empty.
    const int extent = (split_along_x ? w : h) / count;
    const int origin = split_along_x ? x1 : y1;
    std::vector<QRect> strips;
    strips.reserve(std::size_t(count));
    for (int k = 0; k < count - 1; ++k) {
        const int start = origin + k * extent;
        strips.push_back(split_along_x ? QRect(QPoint(start, y1), QPoint(start + extent - 1, y2))
                                       : QRect(QPoint(x1, start), QPoint(x2, start + extent - 1)));
    }
    const int start = origin + (count - 1) * extent;
    strips.push_back(split_along_x ? QRect(QPoint(start, y1), QPoint(x1 + w - 1, y2))
                                   : QRect(QPoint(x1, start), QPoint(x2, y1 + h - 1)));
    return strips;
}

std::vector<row_range> row_ranges(int rows, int count) {
    count = std::max(1, count);
    rows = std::max(0, rows);
    // Example: 10 rows with count 4 give per 2 and ranges [0,2), [2,4), [4,6), [6,10).
    const int per = rows / count;
    std::vector<row_range> ranges;
    ranges.reserve(std::size_t(count));
    for (int k = 0; k < count - 1; ++k) ranges.push_back({k * per, (k + 1) * per});
    ranges.push_back({(count - 1) * per, rows});
    return ranges;
}

void for_row_ranges(int rows, const std::function<void(row_range)>& work) {
    const std::vector<row_range> ranges = row_ranges(rows, image_worker_count());
    std::vector<thread> workers(ranges.size());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const row_range range = ranges[k];
        workers[k].start_or_run([&work, range](thread&) { work(range); });
    }
    // Joining every worker before returning keeps the references to work valid inside the threads.
    for (thread& worker : workers) worker.join();
}

}  // namespace kv
