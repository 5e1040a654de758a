// The filters on a 24 MP 4-byte image: box blur (radius 20, both passes), feathering (radius
// 20) and the drop shadow, each form with the machine's workers and with one, beside a plain
// copy of the same image. Rounds pair the copy (which also restores the image) with the
// filter; the figures are medians over the rounds: pixels per second and filter time / copy
// time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "kv/filters/filters.h"
#include "kv/foundation/cpu.h"
#include "kv/foundation/int_settings.h"
#include "kv/image/memory_reuse.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;
using clock_type = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& f) {
    const auto start = clock_type::now();
    f();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Standard output goes to /dev/null while it lives. The drop shadow's timers report there from
// its two threads at once: a string stream put behind std::cout would be written by both.
class silenced_stdout {
public:
    silenced_stdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~silenced_stdout() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    silenced_stdout(const silenced_stdout&) = delete;
    silenced_stdout& operator=(const silenced_stdout&) = delete;

private:
    int saved;
};

void copy_pixels(const fi_image& from, fi_image& to) {
    std::memcpy(to.first_row(), from.first_row(), std::size_t(from.byte_size()));
}

}  // namespace

int main(int argc, char** argv) {
    // The filters make a temporary image per call: the program's way of keeping freed memory
    // spares each one its first touch of fresh pages.
    kv::keep_freed_image_memory();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int width = 6000, height = 4000;
    const double pixels = double(width) * height;
    fi_image pristine(width, height, false), work(width, height, false);
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pristine.row(y));
        // Random colours; alpha: opaque, transparent and soft areas.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = (x / 500 + y / 500) % 3 == 0 ? 0
                                    : (x / 500) % 2              ? 255
                                                                 : rng() & 0xff;
            row[x] = (rng() & 0x00ffffff) | (a << 24);
        }
    }
    const bool avx2 = kv::simd_support::instance().avx2;
    const int cores = int(std::thread::hardware_concurrency());
    struct operation {
        const char* name;
        std::function<void(fi_image&)> sse2, avx2;
    };
    const auto shadow =
        [](void (*form)(kv::image_access<kv::pixel_argb>, float, float, float, float, float)) {
            return [form](fi_image& image) {
                const silenced_stdout quiet;
                form(image.to_image_access_argb32(), 0.8f, 0.01f, 0.005f, 0.005f, 0.002f);
            };
        };
    const operation operations[] = {
        {"box blur r=20", [](fi_image& i) { kv::blur_box_bpp4_sse2_freeimage(i, 20, true, true); },
         [](fi_image& i) { kv::blur_box_bpp4_avx2_freeimage(i, 20, true, true); }},
        {"feathering r=20",
         [](fi_image& i) { kv::blur_transparent_adjacent_bpp4_sse2_freeimage(i, 20); },
         [](fi_image& i) { kv::blur_transparent_adjacent_bpp4_avx2_freeimage(i, 20); }},
        {"drop shadow", shadow(kv::shadow_artificial_sse2), shadow(kv::shadow_artificial_avx2)},
    };
    std::printf("filters: %dx%d 4-byte, %d paired rounds, medians\n", width, height, rounds);
    std::printf("  %-16s %-5s %7s %10s %9s %9s %11s\n", "filter", "form", "workers", "MPixel/s",
                "filter ms", "copy ms", "filter/copy");
    for (const auto& op : operations)
        for (bool use_avx2 : {false, true}) {
            if (use_avx2 && !avx2) continue;
            for (int workers : {cores, 1}) {
                kv::int_settings()["custom_core_count"] = workers;
                const auto& filter = use_avx2 ? op.avx2 : op.sse2;
                copy_pixels(pristine, work);
                filter(work);  // warm: pools, pages
                std::vector<double> filter_s, copy_s, ratio;
                for (int i = 0; i < rounds; ++i) {
                    const double c = seconds_of([&] { copy_pixels(pristine, work); });
                    const double f = seconds_of([&] { filter(work); });
                    copy_s.push_back(c);
                    filter_s.push_back(f);
                    ratio.push_back(f / c);
                }
                std::printf("  %-16s %-5s %7d %10.0f %9.1f %9.1f %11.2f\n", op.name,
                            use_avx2 ? "AVX2" : "SSE2", workers, pixels / median(filter_s) / 1e6,
                            median(filter_s) * 1e3, median(copy_s) * 1e3, median(ratio));
            }
        }
    return 0;
}
