#pragma once

// What the band filters share: their view of an image's rows, the running window over a line,
// the conversions of a window sum, the split of a band into vector and scalar parts, and the
// outer function (temporary image, rows pass, columns pass).

#include <QImage>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "kv/filters/filters.h"
#include "kv/foundation/timer.h"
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

// The four byte lanes of a pixel, summed apart.
struct lanes4 {
    int v[4] = {};
    static lanes4 of(const unsigned char* p) {
        lanes4 l;
        for (int i = 0; i < 4; ++i) l.v[i] = p[i];
        return l;
    }
    lanes4& operator+=(const lanes4& o) {
        for (int i = 0; i < 4; ++i) v[i] += o.v[i];
        return *this;
    }
    lanes4& operator-=(const lanes4& o) {
        for (int i = 0; i < 4; ++i) v[i] -= o.v[i];
        return *this;
    }
    lanes4 operator*(int k) const {
        lanes4 l;
        for (int i = 0; i < 4; ++i) l.v[i] = v[i] * k;
        return l;
    }
};

inline int truncated(float x) {
    return int(x);
}
inline unsigned char saturated(int v) {
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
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

// split_columns with the vector part in steps of step columns through vector(x).
template <typename Vector, typename Scalar>
void split_column_groups(int x1, int x2, int group, int step, Vector&& vector, Scalar&& scalar) {
    split_columns(
        x1, x2, group,
        [&](int first, int end) {
            for (int x = first; x < end; x += step) vector(x);
        },
        scalar);
}

// Running sums of a run of columns, one lane each, 32-byte aligned, started over the clamped
// rows y1 - r ... y1 + r - 1. Lane i sums the byte at offset + i * stride (+ pick) of each
// row: every byte (stride 1) or one byte of each pixel (the alpha: stride 4, pick 3).
class column_sums {
public:
    column_sums(const plane& s, std::int64_t offset, int count, int y1, int r, int stride = 1,
                int pick = 0)
        : storage(new int[std::size_t(count) + 8]()),
          sums(reinterpret_cast<int*>((reinterpret_cast<std::uintptr_t>(storage.get()) + 31) &
                                      ~std::uintptr_t(31))) {
        for_window_start(y1, r, s.height, [&](int p, int times) {
            const unsigned char* row = s.row(p) + offset + pick;
            for (int i = 0; i < count; ++i) sums[i] += times * row[std::int64_t(i) * stride];
        });
    }
    int* data() const { return sums; }

private:
    std::unique_ptr<int[]> storage;
    int* sums;
};

// A pass over one band: reads source, writes destination.
using pass = std::function<void(const plane& source, const plane& destination, QRect band)>;

// to receives from's pixels; what from holds afterwards is not used. Plain and Qt stores swap
// their storage; FreeImage bitmaps (the temporary is 32-bit also for 1-byte images, and the
// image keeps its profile) copy their rows.
template <typename Impl>
void hand_over(image_unified<Impl>& from, image_unified<Impl>& to, int bytes_per_pixel) {
    if constexpr (std::is_same_v<Impl, image_crossbreed>) {
        static_cast<QImage&>(to).swap(static_cast<QImage&>(from));
    } else if constexpr (std::is_same_v<Impl, image_freeimage>) {
        const plane a = plane_of(from), b = plane_of(to);
        for (int y = 0; y < a.height; ++y)
            std::memcpy(b.row(y), a.row(y), std::size_t(a.width) * bytes_per_pixel);
    } else {
        static_cast<Impl&>(to).swap(static_cast<Impl&>(from));
    }
}

// The outer function of every band filter: a temporary of the image's size, the rows pass
// (image to temporary) over row bands, the columns pass (temporary to image) over column
// bands, each on all workers. A switched-off pass is replaced by
// handing the pixels over, so that the image keeps its tags, flags and profile.
template <typename Impl>
void run_passes(image_unified<Impl>& image, const char* timer_name, const pass& rows_pass,
                const pass& columns_pass, bool rows = true, bool columns = true) {
    if (!rows && !columns) return;
    const int bpp = image.bytes_per_pixel();
    timer total{timer_name, false, 0};
    image_unified<Impl> temporary(image.width(), image.height(), false);
    // FreeImage and QImage report a failed allocation by an empty image.
    if (temporary.width() != image.width() || temporary.height() != image.height())
        throw std::bad_alloc();
    total.lap("init", 0);
    const auto step = [&](const char* name, bool run, image_unified<Impl>& from,
                          image_unified<Impl>& to, const pass& p, bool column_bands) {
        {
            timer t{name, false, 0};
            if (run) {
                const plane source = plane_of(from), destination = plane_of(to);
                image_threaded_process<Impl, 0>(
                    temporary, temporary.rect(),
                    [&](image_unified<Impl>&, QRect band) { p(source, destination, band); },
                    column_bands);
            } else {
                hand_over(from, to, bpp);
            }
        }
        total.lap(name, 0);
    };
    step("rows", rows, image, temporary, rows_pass, false);
    step("columns", columns, temporary, image, columns_pass, true);
}

}  // namespace kv::filters
