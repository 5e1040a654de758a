#pragma once

// The box blur's columns pass fed one row at a time: a running sum per byte of a row's runs,
// each run with the step of its part (the vector part of a column band or its tail).

#include <cstdint>
#include <memory>
#include <vector>

#include "kv/filters/filter_frame.h"
#include "kv/filters/narrow_division.h"

namespace kv::filters {

// The window of radius r as the steps take it.
struct box_window {
    int r;
    float scale;             // 1 / (2r + 1) in single precision
    narrow_division narrow;  // usable: vector steps may keep 16-bit sums
};

// One row of a run: the entering and the leaving row's bytes enter and leave their sums (ints,
// or 16 bits for a narrow run), and the output takes the sums before the leaving row's are
// subtracted.
using column_step = void (*)(const unsigned char* entering, const unsigned char* leaving,
                             void* sums, unsigned char* out, int count, const box_window& window);

struct column_run {
    std::int64_t offset;  // bytes from the row's start
    int count;            // bytes
    column_step step;
    bool narrow;  // 16-bit sums
};

// The runs of the column band x1 ... x2: its first group * floor(n / group) columns through
// vector, the rest through tail.
inline void add_band_runs(std::vector<column_run>& runs, int x1, int x2, int bpp, int group,
                          column_step vector, bool narrow_vector, column_step tail) {
    split_columns(
        x1, x2, group,
        [&](int first, int end) {
            runs.push_back({std::int64_t(first) * bpp, (end - first) * bpp, vector, narrow_vector});
        },
        [&](int x) {
            // A band's tail columns are adjacent: one run.
            if (runs.empty() || runs.back().step != tail ||
                runs.back().offset + runs.back().count != std::int64_t(x) * bpp)
                runs.push_back({std::int64_t(x) * bpp, 0, tail, false});
            runs.back().count += bpp;
        });
}

class column_sweep {
public:
    // The sums start at 0; each run's are 32-byte aligned.
    column_sweep(std::vector<column_run> runs, const box_window& window)
        : runs(std::move(runs)), window(window) {
        const auto bytes_of = [](const column_run& run) {
            return (std::size_t(run.count) * (run.narrow ? 2 : 4) + 31) / 32 * 32;
        };
        std::size_t bytes = 32;
        for (const column_run& run : this->runs) bytes += bytes_of(run);
        storage.reset(new unsigned char[bytes]());
        unsigned char* at = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(storage.get()) + 31) & ~std::uintptr_t(31));
        for (const column_run& run : this->runs) {
            sums.push_back(at);
            at += bytes_of(run);
        }
    }

    // Output rows y1 ... y2 of lines of height rows: row(p) gives the bytes of row p that the
    // pass reads, out(y) where output row y goes.
    template <typename Row, typename Out>
    void sweep(int y1, int y2, int height, Row&& row, Out&& out) {
        const int r = window.r;
        for_window_start(y1, r, height, [&](int p, int times) { add(row(p), times); });
        for (int y = y1; y <= y2; ++y) {
            const unsigned char* entering = row(clamp_to(std::int64_t(y) + r, height));
            step(entering, row(std::max(y - r, 0)), out(y));
        }
    }

private:
    // Adds a row's bytes times times to the sums.
    void add(const unsigned char* row, int times) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].narrow)
                add_to(static_cast<std::uint16_t*>(sums[i]), row + runs[i].offset, runs[i].count,
                       times);
            else
                add_to(static_cast<int*>(sums[i]), row + runs[i].offset, runs[i].count, times);
        }
    }

    void step(const unsigned char* entering, const unsigned char* leaving, unsigned char* out) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const column_run& run = runs[i];
            run.step(entering + run.offset, leaving + run.offset, sums[i], out + run.offset,
                     run.count, window);
        }
    }

    template <typename Sum>
    static void add_to(Sum* s, const unsigned char* bytes, int count, int times) {
        for (int b = 0; b < count; ++b) s[b] = Sum(s[b] + times * bytes[b]);
    }

    std::vector<column_run> runs;
    std::vector<void*> sums;
    std::unique_ptr<unsigned char[]> storage;
    box_window window;
};

}  // namespace kv::filters
