#pragma once

// Both passes of a window filter fused over row strips, one strip per worker, without a
// temporary image. A strip's rows within r of its top or bottom are filtered along the rows
// first, all strips at once: its neighbours read them, and the strip overwrites them. Then
// each strip sweeps down its rows: the rows pass filters each further row when the columns
// pass first needs it, into a ring of 2r + batch rows that stays in the caches, and the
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
inline std::vector<strip> strips_of(int height, int r, int count, int batch) {
    std::vector<strip> strips;
    std::size_t stored = 0;
    for (const QRect& band : band_strips(QRect(0, 0, 1, height), count, false)) {
        const int a = band.top(), b = band.bottom();
        if (b < a) continue;
        const int inner_first = int(std::min<std::int64_t>(std::int64_t(a) + r, b + 1));
        const int inner_end = int(std::max<std::int64_t>(std::int64_t(b) - r + 1, inner_first));
        const int inner = inner_end - inner_first;
        const int ring = int(std::min<std::int64_t>(2 * std::int64_t(r) + batch, inner));
        strips.push_back({a, b, inner_first, inner_end, ring, stored});
        stored += std::size_t(strips.back().edge_rows()) + std::size_t(ring);
    }
    return strips;
}

constexpr int max_batch = 2;

// rows_pass(in, out, n): the rows pass of n (1 ... batch <= max_batch) rows, in[i] to out[i],
// row_bytes bytes each. make_sweep(): the columns pass's state for one strip (a column_sweep).
template <typename Impl, typename RowsPass, typename MakeSweep>
void run_strips(image_unified<Impl>& image, const char* timer_name, int r, int row_bytes, int batch,
                RowsPass&& rows_pass, MakeSweep&& make_sweep) {
    timer total{timer_name, false, 0};
    const plane p = plane_of(image);
    if (p.width == 0 || p.height == 0) return;
    const std::vector<strip> strips = strips_of(p.height, r, image_worker_count(), batch);
    const std::size_t stored = strips.back().stored + std::size_t(strips.back().edge_rows()) +
                               std::size_t(strips.back().ring);
    // Not zero-filled: every row is written before it is read.
    const std::unique_ptr<unsigned char[]> store(new unsigned char[stored * row_bytes]);
    const auto stored_row = [&](std::size_t k) { return store.get() + k * row_bytes; };
    // The rows pass's output of each row, once filtered; each entry is written by its strip.
    std::vector<const unsigned char*> filtered(std::size_t(p.height), nullptr);
    // The rows pass over rows first ... end - 1, up to batch rows a call, row y into slot(y).
    const auto filter_rows = [&](int first, int end, auto&& slot) {
        for (int y = first; y < end; y += batch) {
            const int n = std::min(batch, end - y);
            const unsigned char* in[max_batch];
            unsigned char* out[max_batch];
            for (int i = 0; i < n; ++i) {
                in[i] = p.row(y + i);
                out[i] = slot(y + i);
                filtered[std::size_t(y + i)] = out[i];
            }
            rows_pass(in, out, n);
        }
    };
    total.lap("init", 0);
    {
        timer t{"rows", false, 0};
        for_each_index(image, int(strips.size()), [&](int i) {
            const strip& s = strips[std::size_t(i)];
            const auto edge = [&](int y) {
                const int below = y < s.inner_first ? 0 : s.inner_end - s.inner_first;
                return stored_row(s.stored + std::size_t(y - s.first - below));
            };
            filter_rows(s.first, s.inner_first, edge);
            filter_rows(s.inner_end, s.last + 1, edge);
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
                    // An inner row, first needed now (with the next batch - 1): the ring rows
                    // they replace have left the window.
                    if (!filtered[std::size_t(y)])
                        filter_rows(y, std::min(y + batch, s.inner_end), [&](int q) {
                            return stored_row(ring + std::size_t((q - s.inner_first) % s.ring));
                        });
                    return filtered[std::size_t(y)];
                },
                [&](int y) { return p.row(y); });
        });
    }
    total.lap("columns", 0);
}

}  // namespace kv::filters
