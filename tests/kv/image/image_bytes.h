#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "kv/foundation/int_settings.h"
#include "kv/image/image_simple.h"

// Images of any store made from, and read back as, packed rows of bytes.
namespace image_bytes {

using bytes = std::vector<uint8_t>;
using grey_image = kv::image_unified<kv::image_simple<1, unsigned char>>;
using rgb_image = kv::image_unified<kv::image_simple<3, unsigned char>>;
using bgra_image = kv::image_unified<kv::image_simple<4, unsigned char>>;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// A FreeImage image has 1 byte per pixel when bpp is 1, else 4; the other stores their own.
template <typename Image>
Image blank(int width, int height, int bpp) {
    if constexpr (std::is_same_v<Image, kv::image_unified<kv::image_freeimage>>)
        return Image(width, height, bpp);
    else
        return Image(width, height, false);
}

template <typename Image>
Image make(int width, int height, int bpp, const bytes& pixels) {
    Image image = blank<Image>(width, height, bpp);
    for (int y = 0; y < height; ++y)
        std::copy_n(&pixels[size_t(y) * width * bpp], size_t(width) * bpp,
                    reinterpret_cast<uint8_t*>(image.row(y)));
    return image;
}

template <typename Image>
bytes pixels_of(const Image& image) {
    const int bpp = image.bytes_per_pixel();
    bytes out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(image.row(y));
        out.insert(out.end(), row, row + size_t(image.width()) * bpp);
    }
    return out;
}

inline bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The image workers for one scope.
class worker_count {
public:
    explicit worker_count(int n) { kv::int_settings()["custom_core_count"] = n; }
    ~worker_count() { kv::int_settings().erase("custom_core_count"); }
};

}  // namespace image_bytes
