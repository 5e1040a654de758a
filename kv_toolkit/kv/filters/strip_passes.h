#pragma once

// Both passes of a window filter fused over row strips, one strip per worker, without a
// temporary image. A strip's rows within r of its top or bottom are filtered along the rows
// first, all strips at once: its neighbours read them, and the strip overwrites them. Then
// each strip sweeps down its rows: the rows pass filters each further row when the columns
// pass first needs it, into a ring of 2r + 1 rows that stays in the caches, and the
// columns pass writes the image's row. The image is read and written once.

#include <QRect>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kv/filters/filter_frame.h"
#include "kv/foundation/timer.h"
#include "kv/image/threaded_process.h"

namespace kv::filters {

// Calls task(i) for i = 0 ... n - 1 on the band runner's workers; returns when all returned.
template <typename Impl, typename Task>
void for_each_index(image_unified<Impl>& image, int n, Task&& task) {
    image_threaded_process<Impl, 0>(
        image, QRect(0, 0, 1, n),
        [&](image_unified<Impl>&, QRect indices) {
            for (int i = indices.top(); i <= indices.bottom(); ++i) task(i);
        },
        false);
}

// The rows of one strip: edges first ... inner_first - 1 and inner_end ... last, the inner
// rows between them in a ring of ring rows.
struct strip {
    int first, last, inner_first, inner_end, ring;
    std::size_t stored;  // rows of the store before this strip's
    int edge_rows() const { return inner_first - first + last + 1 - inner_end; }
};

// Strips as the band runner cuts rows for count workers (empty ones left out).
inline std::vector<strip> strips_of(int height, int r, int count) {
    std::vector<strip> strips;
    std::size_t stored = 0;
    for (const QRect& band : band_strips(QRect(0, 0, 1, height), count, false)) {
        const int a = band.top(), b = band.bottom();
        if (b < a) continue;
        const int inner_first = int(std::min<std::int64_t>(std::int64_t(a) + r, b + 1));
        const int inner_end = int(std::max<std::int64_t>(std::int64_t(b) - r + 1, inner_first));
        const int inner = inner_end - inner_first;
        const int ring = int(std::min<std::int64_t>(2 * std::int64_t(r) + 1, inner));
        strips.push_back({a, b, inner_first, inner_end, ring, stored});
        stored += std::size_t(strips.back().edge_rows()) + std::size_t(ring);
    }
    return strips;
}

// rows_pass(in, out): the rows pass of one row, row_bytes bytes. make_sweep(): the columns
// pass's state for one strip (a column_sweep).
template <typename Impl, typename RowsPass, typename MakeSweep>
void run_strips(image_unified<Impl>& image, const char* timer_name, int r, int row_bytes,
                RowsPass&& rows_pass, MakeSweep&& make_sweep) {
    timer total{timer_name, false, 0};
    const plane p = plane_of(image);
    if (p.width == 0 || p.height == 0) return;
    const std::vector<strip> strips = strips_of(p.height, r, image_worker_count());
    const std::size_t stored = strips.back().stored + std::size_t(strips.back().edge_rows()) +
                               std::size_t(strips.back().ring);
    // Not zero-filled: every row is written before it is read.
    const std::unique_ptr<unsigned char[]> store(new unsigned char[stored * row_bytes]);
    const auto stored_row = [&](std::size_t k) { return store.get() + k * row_bytes; };
    // The rows pass's output of each row, once filtered; each entry is written by its strip.
    std::vector<const unsigned char*> filtered(std::size_t(p.height), nullptr);
    // Row y through the rows pass into out.
    const auto filter_row = [&](int y, unsigned char* out) {
        rows_pass(p.row(y), out);
        filtered[std::size_t(y)] = out;
    };
    total.lap("init", 0);
    {
        timer t{"rows", false, 0};
        for_each_index(image, int(strips.size()), [&](int i) {
            const strip& s = strips[std::size_t(i)];
            std::size_t k = s.stored;
            for (int y = s.first; y < s.inner_first; ++y) filter_row(y, stored_row(k++));
            for (int y = s.inner_end; y <= s.last; ++y) filter_row(y, stored_row(k++));
        });
    }
    total.lap("rows", 0);
    {
        timer t{"columns", false, 0};
        for_each_index(image, int(strips.size()), [&](int i) {
            const strip& s = strips[std::size_t(i)];
            const std::size_t ring = s.stored + std::size_t(s.edge_rows());
            auto sweep = make_sweep();
            sweep.sweep(
                s.first, s.last, p.height,
                [&](int y) {
                    // An inner row, first needed now: the ring row it replaces has left the
                    // window.
                    if (!filtered[std::size_t(y)])
                        filter_row(y, stored_row(ring + std::size_t((y - s.inner_first) % s.ring)));
                    return filtered[std::size_t(y)];
                },
                [&](int y) { return p.row(y); });
        });
    }
    total.lap("columns", 0);
}

}  // namespace kv::filters
