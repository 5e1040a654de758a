#pragma once

#include <cstdint>

namespace kv {

// 0xAARRGGBB; in memory blue, green, red, alpha.
using pixel_argb = std::uint32_t;

// N channels of T in the store's channel order.
template <int N, typename T = unsigned char>
struct pixel {
    T v[N];
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    bool operator==(const pixel& o) const {
        for (int i = 0; i < N; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
    bool operator!=(const pixel& o) const { return !(*this == o); }
};

static_assert(sizeof(pixel<4, unsigned char>) == 4, "pixel<4> has the bytes of a pixel_argb");
static_assert(sizeof(pixel<3, unsigned char>) == 3, "pixel<3> is packed");

// A non-owning view: row y starts at data + y * (width + row_padding).
template <typename T>
struct image_access {
    T* data = nullptr;
    int width = 0;
    int height = 0;
    int row_padding = 0;
};

using image_access_argb32 = image_access<pixel_argb>;

}  // namespace kv
