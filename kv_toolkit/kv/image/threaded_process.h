#pragma once

#include <QImage>
#include <QRect>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "kv/foundation/thread.h"
#include "kv/foundation/thread_pool.h"
#include "kv/image/image_unified.h"

namespace kv {

// Workers of the row-band runner: the "custom_core_count" setting, else the hardware's thread
// count; never fewer than one.
int image_worker_count();

// The strips of band for count workers: count - 1 strips of (width or height) / count columns
// or rows, then the last with the remainder. Strips that come out empty are included.
std::vector<QRect> band_strips(const QRect& band, int count, bool split_along_x);

// Rows [first, end) of each of count ranges over rows rows; the last takes the remainder.
struct row_range {
    int first;
    int end;
};
std::vector<row_range> row_ranges(int rows, int count);

// Calls work once per range of row_ranges(rows, image_worker_count()), each on a thread made
// for the call (or on the calling thread where none can be started); returns after joining.
void for_row_ranges(int rows, const std::function<void(row_range)>& work);

namespace detail {

// A pool of up to count workers, with those of them that could start; none where not one could
// (a limit on the user's threads, say): its caller then does the work on its own thread.
std::unique_ptr<thread_pool<void>> pool_of_up_to(int count);

template <typename T>
struct same_type {
    using type = T;
};

// Counts the strips of one call: every call waits for its own, so calls of one instantiation
// may overlap.
class strip_latch {
public:
    explicit strip_latch(int count) : left(count) {}
    void count_down() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--left == 0) done.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return left == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    int left;
};

}  // namespace detail

// Where the pixel bytes of an image start and how far apart its rows are; taken on the calling
// thread before the workers run (a shared QImage detaches on its first row pointer).
struct pixel_rows {
    unsigned char* first;
    std::int64_t pitch;
    unsigned char* row(int y) const { return first + y * pitch; }
    unsigned char* at(int x, int y, int bpp) const { return row(y) + std::int64_t(x) * bpp; }
};

template <typename Impl>
pixel_rows rows_of(const image_unified<Impl>& image) {
    if (image.width() == 0 || image.height() == 0) return {nullptr, 0};
    return {reinterpret_cast<unsigned char*>(image.row(0)), image.row_pitch()};
}

// The rows of an image that is only read: a shared QImage is not detached for them.
template <typename Impl>
pixel_rows read_rows_of(const image_unified<Impl>& image) {
    if constexpr (std::is_base_of_v<QImage, Impl>) {
        if (image.width() == 0 || image.height() == 0) return {nullptr, 0};
        return {const_cast<unsigned char*>(image.constBits()), image.bytesPerLine()};
    } else {
        return rows_of(image);
    }
}

template <typename Impl>
using band_function = std::function<void(image_unified<Impl>&, QRect)>;
template <typename Impl>
using range_function = std::function<void(image_unified<Impl>&, unified_pixel_iterator<Impl>,
                                          unified_pixel_iterator<Impl>, unsigned int)>;

// Calls function with every non-empty row strip (or column strip) of band on the workers of a
// pool that this instantiation keeps for the life of the program, and returns when all of this
// call's strips have returned. threads 1: one worker takes the whole band. A pool whose workers
// could not all start serves the strips with those that did; without one, the calling thread
// takes the whole band.
template <typename Impl, int threads = 0>
void image_threaded_process(image_unified<Impl>& image, QRect band,
                            typename detail::same_type<band_function<Impl>>::type function,
                            bool split_along_x) {
    static_assert(threads == 0 || threads == 1, "0: the configured workers; 1: one worker");
    const int count = threads == 1 ? 1 : image_worker_count();
    static const std::unique_ptr<thread_pool<void>> pool = detail::pool_of_up_to(count);
    if (!pool) {
        if (band.right() >= band.left() && band.bottom() >= band.top()) function(image, band);
        return;
    }
    // The strips follow the count asked for now; the pool's workers take them as they can.
    const std::vector<QRect> strips = band_strips(band, count, split_along_x);
    auto latch = std::make_shared<detail::strip_latch>(int(strips.size()));
    for (const QRect& strip : strips) {
        pool->enqueue([function, &image, strip, latch](thread&) {
            if (strip.right() >= strip.left() && strip.bottom() >= strip.top())
                function(image, strip);
            latch->count_down();
        });
    }
    latch->wait();
}

// Calls function once per range of whole rows, each on a thread made for the call (or on the
// calling thread where none can be started), with the range's first pixel, the first pixel
// after it and its byte offset; returns after joining.
template <typename Impl, int threads = 0>
void image_threaded_process(image_unified<Impl>& image,
                            typename detail::same_type<range_function<Impl>>::type function) {
    static_assert(threads == 0, "row ranges use the configured workers");
    using pixel_type = typename Impl::pixel_type;
    const int count = image_worker_count();
    const int rows = image.height();
    // Row pointers are taken here: a shared QImage detaches on the first one.
    auto* first = rows > 0 ? reinterpret_cast<unsigned char*>(image.row(0)) : nullptr;
    const std::int64_t pitch = rows > 0 ? image.row_pitch() : 0;
    const auto at = [&](int row) {
        unified_pixel_iterator<Impl> it;
        it.pixel = reinterpret_cast<pixel_type*>(first + row * pitch);
        it.first = reinterpret_cast<pixel_type*>(first);
        it.width = image.width();
        it.bytes_per_pixel = image.bytes_per_pixel();
        return it;
    };
    std::vector<thread> workers(static_cast<std::size_t>(count));
    const std::vector<row_range> ranges = row_ranges(rows, count);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const auto begin = at(ranges[k].first), end = at(ranges[k].end);
        const auto offset = static_cast<unsigned int>(ranges[k].first * pitch);
        workers[k].start_or_run([function, &image, begin, end, offset](thread&) {
            function(image, begin, end, offset);
        });
    }
    for (auto& worker : workers) worker.join();
}

}  // namespace kv
