#pragma once

// What the band filters share: their view of an image's rows, the running window over a line,
// the conversions of a window sum, the split of a band into vector and scalar parts, and the
// outer function (temporary rows, rows pass, columns pass).

#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "kv/filters/filters.h"
#include "kv/foundation/timer.h"
#include "kv/image/float_to_int.h"
#include "kv/image/threaded_process.h"

namespace kv::filters {

enum class isa { sse2, avx2 };

// The rows of an image: row y at first + y * pitch, width pixels of bytes_per_pixel bytes.
struct plane {
    unsigned char* first = nullptr;
    std::int64_t pitch = 0;
    int width = 0;
    int height = 0;
    unsigned char* row(int y) const { return first + y * pitch; }
};

// Taken on the calling thread: a shared QImage detaches here, not on a worker.
template <typename Impl>
plane plane_of(image_unified<Impl>& image) {
    const pixel_rows rows = rows_of(image);
    return {rows.first, rows.pitch, image.width(), image.height()};
}

// Eight rows of the plane fit the 32-bit offsets of an AVX2 gather.
inline bool gather_fits(const plane& p, int bytes_per_pixel) {
    return 7 * p.pitch + std::int64_t(p.width) * bytes_per_pixel <= INT_MAX;
}

inline int clamp_to(std::int64_t position, int n) {
    return position < 0 ? 0 : position >= n ? n - 1 : int(position);
}

// Calls visit(position, count) for the positions s - r ... s + r - 1 of a line of n samples,
// each clamped into the line: an edge once with the number of positions clamped to it.
template <typename Visit>
void for_window_start(int s, int r, int n, Visit&& visit) {
    const std::int64_t a = std::int64_t(s) - r, b = std::int64_t(s) + r - 1;
    if (a < 0) visit(0, int(std::min<std::int64_t>(b, -1) - a + 1));
    for (std::int64_t p = std::max<std::int64_t>(a, 0); p <= std::min<std::int64_t>(b, n - 1); ++p)
        visit(int(p), 1);
    if (b > n - 1) visit(n - 1, int(b - std::max<std::int64_t>(a, n) + 1));
}

// The running window of radius r over positions first ... last of a line of n samples: sum
// holds the 2r + 1 clamped samples around i when output(i, sum) runs.
template <typename Sum, typename Sample, typename Output>
void slide(int first, int last, int r, int n, Sum sum, Sample&& sample, Output&& output) {
    for_window_start(first, r, n, [&](int p, int count) { sum += sample(p) * count; });
    for (int i = first; i <= last; ++i) {
        sum += sample(clamp_to(std::int64_t(i) + r, n));
        output(i, sum);
        sum -= sample(clamp_to(std::int64_t(i) - r, n));
    }
}

// The outputs 0 ... n - 1 of a line, windows of radius r: one a step through step(x) near the
// clamped ends; between them, where blocked, whole blocks of block outputs through
// blocks(first, end), from x = r + 1 (the first whose leaving sample is in the line) while the
// windows lie inside the line. blocks carries step's running sum from first - 1 to end - 1.
template <typename Step, typename Blocks>
void along_line(int n, int r, int block, bool blocked, Step&& step, Blocks&& blocks) {
    const int first = int(std::min<std::int64_t>(std::int64_t(r) + 1, n));
    const std::int64_t inner = std::max<std::int64_t>(0, std::int64_t(n) - r - first);
    const int end = blocked ? first + int(inner / block * block) : first;
    int x = 0;
    for (; x < first; ++x) step(x);
    if (x < end) {
        blocks(x, end);
        x = end;
    }
    for (; x < n; ++x) step(x);
}

// A band's rows y1 ... y2: the first block_rows rows through block(y) in blocks of 8, the rest
// through line(y).
template <typename Block, typename Line>
void split_rows(int y1, int y2, int block_rows, Block&& block, Line&& line) {
    int y = y1;
    for (; y < y1 + block_rows; y += 8) block(y);
    for (; y <= y2; ++y) line(y);
}

// A band's columns x1 ... x2: the first group * floor(n / group) through vector(x1, end),
// the rest through scalar(x).
template <typename Vector, typename Scalar>
void split_columns(int x1, int x2, int group, Vector&& vector, Scalar&& scalar) {
    const int vector_end = x1 + group * ((x2 - x1 + 1) / group);
    if (vector_end > x1) vector(x1, vector_end);
    for (int x = vector_end; x <= x2; ++x) scalar(x);
}

// Running alpha sums of 4-byte pixels, one lane a column of the image, allocated before the
// passes run. Column bands take disjoint lanes.
class column_sums {
public:
    explicit column_sums(int width) : sums(new int[std::size_t(std::max(width, 0))]) {}

    // The lanes of count columns from column first, started over the clamped rows
    // y1 - r ... y1 + r - 1.
    int* start(const plane& s, int first, int count, int y1, int r) const {
        int* const lanes = sums.get() + first;
        std::fill_n(lanes, count, 0);
        for_window_start(y1, r, s.height, [&](int p, int times) {
            const unsigned char* alpha = s.row(p) + 4 * std::int64_t(first) + 3;
            for (int i = 0; i < count; ++i) lanes[i] += times * alpha[4 * std::int64_t(i)];
        });
        return lanes;
    }

private:
    std::unique_ptr<int[]> sums;
};

// A pass over one band: reads source, writes destination.
using pass = std::function<void(const plane& source, const plane& destination, QRect band)>;

// The rows of to receive from's bytes.
inline void copy_rows(const plane& from, const plane& to, int bytes_per_pixel) {
    for (int y = 0; y < from.height; ++y)
        std::memcpy(to.row(y), from.row(y), std::size_t(from.width) * bytes_per_pixel);
}

// The outer function of every band filter: a temporary of the image's size, the rows pass
// (image to temporary) over row bands, the columns pass (temporary to image) over column
// bands, each on all workers. A switched-off pass is replaced by copying the pixels, so that
// the image keeps its tags, flags and profile. The temporary is a plain block of packed rows,
// not filled: a new FreeImage bitmap would be zero-filled, a write of the whole image.
template <typename Impl>
void run_passes(image_unified<Impl>& image, const char* timer_name, const pass& rows_pass,
                const pass& columns_pass, bool rows = true, bool columns = true) {
    if (!rows && !columns) return;
    const int bpp = image.bytes_per_pixel();
    timer total{timer_name, false, 0};
    const plane pixels = plane_of(image);
    const std::int64_t pitch = std::int64_t(pixels.width) * bpp;
    const std::unique_ptr<unsigned char[]> storage(
        new unsigned char[std::size_t(pitch) * std::size_t(pixels.height)]);
    const plane temporary{storage.get(), pitch, pixels.width, pixels.height};
    total.lap("init", 0);
    const auto step = [&](const char* name, bool run, const plane& from, const plane& to,
                          const pass& p, bool column_bands) {
        {
            timer t{name, false, 0};
            if (run) {
                image_threaded_process<Impl, 0>(
                    image, image.rect(),
                    [&](image_unified<Impl>&, QRect band) { p(from, to, band); }, column_bands);
            } else {
                copy_rows(from, to, bpp);
            }
        }
        total.lap(name, 0);
    };
    step("rows", rows, pixels, temporary, rows_pass, false);
    step("columns", columns, temporary, pixels, columns_pass, true);
}

}  // namespace kv::filters
