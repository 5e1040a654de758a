#pragma once

// How the drawing members find the pixels inside a polygon and put their colour into one pixel
// of n bytes (1, 3 or 4, the store's channel order).

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kv/image/drawing.h"
#include "kv/image/float_to_int.h"

namespace kv::draw {

// The colour's bytes in memory order (a pixel_argb is blue, green, red, alpha).
template <typename Pixel>
std::array<unsigned char, 4> colour_bytes(const Pixel& colour) {
    static_assert(sizeof(Pixel) <= 4, "pixels of 1 to 4 bytes");
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &colour, sizeof(Pixel));
    return bytes;
}

// Plain overwrite, alpha included.
template <int n>
inline void put(unsigned char* p, const unsigned char* colour) {
    std::memcpy(p, colour, n);
}

// The anti-aliased band's paint with coverage c (1 to 1024). One byte moves toward the colour;
// three bytes toward the colour's grey; four bytes take the colour composited over them with
// straight alpha, and a transparent colour only lowers their alpha.
template <int n>
inline void blend(unsigned char* p, const unsigned char* colour, int c) {
    if constexpr (n == 1) {
        p[0] = static_cast<unsigned char>(((1024 - c) * p[0] + c * colour[0]) / 1024);
    } else if constexpr (n == 3) {
        const int grey = (colour[0] + colour[1] + colour[2]) / 3;
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<unsigned char>(((1024 - c) * p[k] + c * grey) / 1024);
    } else {
        const int alpha = colour[3];
        if (alpha == 0) {
            p[3] = static_cast<unsigned char>(((1024 - c) * p[3]) / 1024);
            return;
        }
        const int a = truncated(float(c) * (1.0f / 1024) * float(alpha));
        if (a >= 255) {
            put<4>(p, colour);
            return;
        }
        if (a <= 0) return;
        const float y = float(a) / 255;
        const float z = (float(p[3]) / 255) * (1 - y);
        const float k = 1 / (y + z);
        for (int i = 0; i < 3; ++i)
            p[i] =
                static_cast<unsigned char>(truncated((float(p[i]) * z + float(colour[i]) * y) * k));
        p[3] = static_cast<unsigned char>(truncated((y + z) * 255));
    }
}

// The even-odd inside of a closed polygon on a width x height image, row by row: an edge
// crosses row y where exactly one of its ends lies above the row (horizontal edges never do),
// at an x taken in double precision and made whole by whole(x). span(y, left, right) gets the
// columns left .. right - 1 between the 1st and 2nd crossing of the row, the 3rd and 4th, ...,
// limited to the image.
template <typename Whole, typename Span>
void even_odd_spans(const point* corners, std::size_t count, int width, int height,
                    const Whole& whole, const Span& span) {
    if (count == 0) return;
    const auto [low, high] = std::minmax_element(
        corners, corners + count, [](const point& a, const point& b) { return a.y() < b.y(); });
    // Every edge can cross a row once.
    std::vector<int> crossings(count);
    for (int y = std::max(0, low->y()); y <= std::min(height - 1, high->y()); ++y) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const point& a = corners[i];
            const point& b = corners[i == 0 ? count - 1 : i - 1];
            if ((a.y() < y) != (b.y() < y))
                crossings[found++] =
                    whole(double(a.x()) +
                          (double(y) - a.y()) / (double(b.y()) - a.y()) * (double(b.x()) - a.x()));
        }
        std::sort(crossings.begin(), crossings.begin() + std::ptrdiff_t(found));
        for (std::size_t k = 0; k + 1 < found; k += 2) {
            if (crossings[k] >= width) break;
            if (crossings[k + 1] <= 0) continue;
            span(y, std::max(crossings[k], 0), std::min(crossings[k + 1], width));
        }
    }
}

}  // namespace kv::draw
