#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <type_traits>
#include <vector>

#include "kv/image/fpng.h"
#include "kv/image/threaded_process.h"

namespace kv {
namespace {

// The FreeImage store codes only 4-byte pixels: rows of other depths are padded, and a
// decoded image always becomes a 32-bit bitmap.
template <typename Impl>
bool codes_pixels(const image_unified<Impl>& image) {
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        return image.bytes_per_pixel() == 4;
    else
        return true;
}

// A new store of width x height pixels of the image's kind (a FreeImage one is 32-bit), or
// false when there is no memory for it.
template <typename Impl>
bool make_store(Impl& fresh, int width, int height) {
    try {
        fresh.create(width, height, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return fresh.width() == width && fresh.height() == height;
}

template <typename Impl>
void take_store(image_unified<Impl>& image, Impl& fresh) {
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        static_cast<image_freeimage&>(image) = std::move(fresh);  // profile and transforms go
    else if constexpr (std::is_same_v<Impl, image_crossbreed>)
        image.assign_image(fresh);
    else
        image.swap(fresh);
}

}  // namespace

template <typename Impl>
png_bytes image_unified<Impl>::encode_png() const {
    const int channels = this->bytes_per_pixel();
    if (std::int64_t(this->width()) * this->height() * channels <= 0 || !codes_pixels(*this))
        return {};
    try {
        std::vector<uint8_t> file;
        fpng::encode_to_memory(read_rows_of(*this).first, uint32_t(this->width()),
                               uint32_t(this->height()), uint32_t(channels), file, 0);
        if (file.empty()) return {};
        auto* block = static_cast<unsigned char*>(std::malloc(file.size()));
        if (!block) return {};
        std::memcpy(block, file.data(), file.size());
        return {block, file.size()};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

template <typename Impl>
bool image_unified<Impl>::decode_png(const png_bytes& png) {
    // The decoder counts bytes in 32 bits: a larger block is refused, not cut short.
    if (!png.data || png.size == 0 || png.size > 0xFFFFFFFFu || !codes_pixels(*this)) return false;
    std::vector<uint8_t> pixels;
    uint32_t width, height, channels;
    try {
        if (fpng::decode_memory(png.data, uint32_t(png.size), pixels, width, height, channels,
                                uint32_t(this->bytes_per_pixel())) != fpng::decode_ok)
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    Impl fresh;
    if (!make_store(fresh, int(width), int(height))) return false;
    std::cout << "w: " << width << " h: " << height << " channels: " << channels << " "
              << std::endl;
    // Every store keeps such rows packed: 3 or 4 bytes a pixel, no padding.
    std::memcpy(fresh.row(0), pixels.data(), pixels.size());
    take_store(*this, fresh);
    return true;
}

#define KV_INSTANTIATE(...)                                            \
    template png_bytes image_unified<__VA_ARGS__>::encode_png() const; \
    template bool image_unified<__VA_ARGS__>::decode_png(const png_bytes&);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
