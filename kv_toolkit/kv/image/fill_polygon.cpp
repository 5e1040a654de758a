#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kv/image/draw_pixels.h"
#include "kv/image/image_assert.h"
#include "kv/image/threaded_process.h"

namespace kv {

template <typename Impl>
int image_unified<Impl>::fill_polygon(const std::vector<point>& points,
                                      const typename Impl::pixel_type& colour, bool alpha_only) {
    const int w = this->width(), h = this->height();
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        if (w > 0 && h > 0) KV_IMAGE_ASSERT_FOUR_BYTES(*this);
    if (w <= 0 || h <= 0 || points.empty()) return 0;
    constexpr int n = int(sizeof(typename Impl::pixel_type));
    const pixel_rows rows = rows_of(*this);
    const auto bytes = draw::colour_bytes(colour);

    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const point& a, const point& b) { return a.y() < b.y(); });
    std::int64_t written = 0;
    // Every edge can cross a row once.
    std::vector<int> crossings;
    crossings.reserve(points.size());
    for (int y = std::max(0, low->y()); y <= std::min(h - 1, high->y()); ++y) {
        // Edges with exactly one end above the row; horizontal edges never count.
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const point& a = points[i];
            const point& b = points[i == 0 ? points.size() - 1 : i - 1];
            if ((a.y() < y) != (b.y() < y))
                crossings.push_back(
                    truncated(double(a.x()) + (double(y) - a.y()) / (double(b.y()) - a.y()) *
                                                  (double(b.x()) - a.x())));
        }
        std::sort(crossings.begin(), crossings.end());
        // Spans between the 1st and 2nd crossing, the 3rd and 4th, ...: even-odd.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            if (crossings[k] >= w) break;
            if (crossings[k + 1] <= 0) continue;
            const int left = std::max(crossings[k], 0), right = std::min(crossings[k + 1], w);
            for (int x = left; x < right; ++x) {
                unsigned char* p = rows.at(x, y, n);
                if (n == 4 && alpha_only)
                    p[3] = bytes[3];
                else
                    draw::put<n>(p, bytes.data());
            }
            written += right - left;
        }
    }
    return int(std::min<std::int64_t>(written, INT_MAX));
}

#define KV_INSTANTIATE(...)                                                          \
    template int image_unified<__VA_ARGS__>::fill_polygon(const std::vector<point>&, \
                                                          const __VA_ARGS__::pixel_type&, bool);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
