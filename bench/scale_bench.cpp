// The scaler's hot loop: a 24 MP 4-byte image reduced to 1500 x 1000, in source pixels per
// second, for the machine's worker count and for one worker.
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "kv/foundation/int_settings.h"
#include "kv/image/image_simple.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

double gigapixels_per_second(const fi_image& source, int runs) {
    fi_image out = source.scaled_bilinear(1500, 1000);  // warm: pool, pages
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        out = source.scaled_bilinear(1500, 1000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return double(source.width()) * source.height() / best / 1e9;
}

}  // namespace

int main() {
    const int width = 6000, height = 4000;
    fi_image source(width, height, false);
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(source.row(y));
        for (int x = 0; x < width; ++x) row[x] = rng();
    }
    const int cores = int(std::thread::hardware_concurrency());
    std::printf("scaler: %dx%d 4-byte to 1500x1000\n", width, height);
    for (int workers : {cores, 1}) {
        kv::int_settings()["custom_core_count"] = workers;
        std::printf("  %2d workers: %.2f GPixel/s of source pixels\n", workers,
                    gigapixels_per_second(source, 20));
    }
    return 0;
}
