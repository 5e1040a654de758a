#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kv/filters/filters.h"
#include "kv/foundation/cpu.h"
#include "kv/foundation/exception.h"
#include "kv/foundation/int_settings.h"

// Images for the filter tests, made from packed pixel bytes and read back the same way.
namespace fixture {

using bytes = std::vector<std::uint8_t>;
using kv::filters::bgra_image;
using kv::filters::crossbreed_image;
using kv::filters::freeimage_image;
using kv::filters::gray_image;

// Sets the image workers for one scope.
struct worker_count {
    explicit worker_count(int count) { kv::int_settings()["custom_core_count"] = count; }
    ~worker_count() { kv::int_settings().erase("custom_core_count"); }
};

inline bool has_avx2() {
    return kv::simd_support::instance().avx2;
}

#define SKIP_WITHOUT_AVX2() \
    if (!fixture::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor"

// An image of the store with bpp-byte pixels (1 or 4; a FreeImage bitmap of that depth).
template <typename Image>
Image make(int width, int height, int bpp, const bytes& pixels) {
    Image image(width, height, bpp);
    for (int y = 0; y < height; ++y)
        std::copy_n(&pixels[std::size_t(y) * width * bpp], std::size_t(width) * bpp,
                    reinterpret_cast<std::uint8_t*>(image.row(y)));
    return image;
}

template <typename Image>
bytes bytes_of(const Image& image) {
    const int bpp = image.bytes_per_pixel();
    bytes out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.row(y));
        out.insert(out.end(), row, row + std::size_t(image.width()) * bpp);
    }
    return out;
}

inline bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// Every pixel's bytes repeated from one pixel.
inline bytes repeat(const bytes& pixel, int count) {
    bytes v;
    for (int i = 0; i < count; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
    return v;
}

}  // namespace fixture
