/*
 * Fills a polygon into an image of any pixel store: draw::even_odd_spans yields, row by row, the
 * spans of pixels inside the outline by the even-odd rule, with x positions cut toward zero, and
 * the callback paints each span and counts its pixels.
 */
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
    // An empty image or an empty point list paints nothing and returns 0.
    if (w <= 0 || h <= 0 || points.empty()) return 0;
    constexpr int n = int(sizeof(typename Impl::pixel_type));
    const pixel_rows rows = rows_of(*this);
    const auto bytes = draw::colour_bytes(colour);

    std::int64_t written = 0;
    draw::even_odd_spans(
        points.data(), points.size(), w, h, [](double x) { return truncated(x); },
        [&](int y, int left, int right) {
            for (int x = left; x < right; ++x) {
                unsigned char* p = rows.at(x, y, n);
                // With alpha_only, a four-byte pixel takes only the colour's fourth byte; other
                // pixel sizes ignore the flag.
                if (n == 4 && alpha_only)
                    p[3] = bytes[3];
                else
                    draw::put<n>(p, bytes.data());
            }
            written += right - left;
        });
    // Counted in 64 bits and capped: 50,000 by 50,000 pixels is 2.5 billion, returned as INT_MAX.
    return int(std::min<std::int64_t>(written, INT_MAX));
}

#define KV_INSTANTIATE(...)                                                          \
    template int image_unified<__VA_ARGS__>::fill_polygon(const std::vector<point>&, \
                                                          const __VA_ARGS__::pixel_type&, bool);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
