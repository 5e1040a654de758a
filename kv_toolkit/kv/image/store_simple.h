#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "kv/image/pixel.h"
#include "kv/image/tag_map.h"

namespace kv {

class image_freeimage;

namespace detail {

// Bytes of a plain store's block for count pixels of pixel_bytes each, with 32 spare bytes for
// the 16-byte alignment; std::bad_alloc when that does not fit the address space.
inline std::size_t plain_block_bytes(std::int64_t count, std::size_t pixel_bytes) {
    std::uint64_t bytes = 0;
    if (count < 0 || __builtin_mul_overflow(std::uint64_t(count), pixel_bytes, &bytes) ||
        bytes > std::uint64_t(PTRDIFF_MAX) - 32)
        throw std::bad_alloc();
    return std::size_t(bytes) + 32;
}

}  // namespace detail

// Plain pixel store: one malloc block, pixels 16-byte aligned and packed row after row.
// Channel order: N = 4 blue, green, red, alpha; N = 3 red, green, blue; N = 1 one value.
template <int N, typename T = unsigned char>
class image_simple {
public:
    using pixel_type = pixel<N, T>;

    image_simple() = default;
    image_simple(const image_simple& other) {
        allocate(other.width_, other.height_, false);
        if (width_ > 0 && height_ > 0) std::memcpy(data, other.data, byte_count());
    }
    // No move: a moved plain store is copied.
    image_simple& operator=(const image_simple& other) {
        if (&other == this) return *this;
        image_simple fresh;
        fresh.allocate(other.width_, other.height_, true);
        if (fresh.pixel_count > 0) std::memcpy(fresh.data, other.data, fresh.byte_count());
        swap(fresh);
        return *this;
    }
    ~image_simple() { std::free(allocation); }

    // Reads an image file with Qt's reader; the flag and the tags are not used.
    image_simple(const QString& path, bool, const exif_tag_map&);
    // Copies a FreeImage-backed image: 1 byte per pixel through the grey conversion, 4 through
    // the 32-bit one, 3 only from 24-bit bitmaps.
    explicit image_simple(const image_freeimage& other);

    int width() const { return width_; }
    int height() const { return height_; }
    static constexpr int bytes_per_pixel() { return N * int(sizeof(T)); }
    T* row(int y) const { return data + std::int64_t(y) * width_ * N; }
    pixel_type& get(int x, int y) const {
        return *reinterpret_cast<pixel_type*>(row(y) + std::int64_t(x) * N);
    }
    image_access<pixel_type> to_image_access() const {
        return {reinterpret_cast<pixel_type*>(data), width_, height_, 0};
    }
    std::int64_t row_pitch() const { return std::int64_t(width_) * N * std::int64_t(sizeof(T)); }
    std::int64_t byte_count() const { return pixel_count * N * std::int64_t(sizeof(T)); }

    // Set-up behind the front end's constructors. Negative sizes give an empty store.
    void create(int width, int height, bool init) {
        image_simple fresh;
        fresh.allocate(width, height, false);
        if (init) fresh.fill_opaque_black();
        swap(fresh);
    }
    void create_for_bpp(int width, int height, int /*bytes_per_pixel*/) {
        create(width, height, false);
    }

    void swap(image_simple& o) noexcept {
        std::swap(width_, o.width_);
        std::swap(height_, o.height_);
        std::swap(allocation, o.allocation);
        std::swap(data, o.data);
        std::swap(pixel_count, o.pixel_count);
    }

    int width_ = 0;
    int height_ = 0;
    void* allocation = nullptr;
    T* data = nullptr;
    std::int64_t pixel_count = 0;

protected:
    // A block for width x height pixels when there are any (always: also for none).
    void allocate(int width, int height, bool always) {
        if (width < 0 || height < 0) width = height = 0;
        const std::int64_t n = std::int64_t(width) * height;
        if (n != 0 || always) {
            void* block = std::malloc(detail::plain_block_bytes(n, N * sizeof(T)));
            if (!block) throw std::bad_alloc();
            std::free(allocation);
            allocation = block;
            data = reinterpret_cast<T*>(
                (reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(15)) + 16);
        }
        width_ = width;
        height_ = height;
        pixel_count = n;
    }

    void fill_opaque_black() {
        if (pixel_count == 0) return;
        if constexpr (N == 4 && sizeof(T) == 1) {
            auto* p = reinterpret_cast<pixel_argb*>(data);
            for (std::int64_t i = 0; i < pixel_count; ++i) p[i] = 0xff000000u;
        } else {
            std::memset(data, 0, byte_count());
        }
    }
};

}  // namespace kv
