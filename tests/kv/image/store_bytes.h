#pragma once

// Images of every pixel store made from packed bytes and read back as packed bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "kv/foundation/int_settings.h"
#include "kv/image/image_simple.h"

namespace store_bytes {

using bytes = std::vector<std::uint8_t>;
using grey_image = kv::image_unified<kv::image_simple<1, unsigned char>>;
using rgb_image = kv::image_unified<kv::image_simple<3, unsigned char>>;
using bgra_image = kv::image_unified<kv::image_simple<4, unsigned char>>;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// Rows of width * bytes-per-pixel bytes, one after another.
template <typename Image>
Image make(int width, int height, const bytes& pixels) {
    Image image(width, height, false);
    const std::size_t line = std::size_t(width) * image.bytes_per_pixel();
    for (int y = 0; y < height; ++y)
        std::copy_n(&pixels[std::size_t(y) * line], line,
                    reinterpret_cast<std::uint8_t*>(image.row(y)));
    return image;
}

// A FreeImage image of bpp 1 is an 8-bit bitmap (rows padded), of any other bpp a 32-bit one;
// the other stores have their own pixel size.
template <typename Image>
Image make(int width, int height, int bpp, const bytes& pixels) {
    Image image = [&] {
        if constexpr (std::is_same_v<Image, fi_image>)
            return Image(width, height, bpp);
        else
            return Image(width, height, false);
    }();
    for (int y = 0; y < height; ++y)
        std::copy_n(&pixels[std::size_t(y) * width * bpp], std::size_t(width) * bpp,
                    reinterpret_cast<std::uint8_t*>(image.row(y)));
    return image;
}

template <typename Image>
bytes pixels_of(const Image& image) {
    const std::size_t line = std::size_t(image.width()) * image.bytes_per_pixel();
    bytes out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.row(y));
        out.insert(out.end(), row, row + line);
    }
    return out;
}

inline bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// The image workers for one scope.
class worker_count {
public:
    explicit worker_count(int n) { kv::int_settings()["custom_core_count"] = n; }
    ~worker_count() { kv::int_settings().erase("custom_core_count"); }
};

template <typename I>
struct tag {
    using image = I;
};

// f(tag<Image>{}, name) for each of the five stores.
template <typename F>
void for_each_store(F&& f) {
    f(tag<grey_image>{}, "grey");
    f(tag<rgb_image>{}, "rgb");
    f(tag<bgra_image>{}, "bgra");
    f(tag<fi_image>{}, "freeimage");
    f(tag<qt_image>{}, "qimage");
}

}  // namespace store_bytes
