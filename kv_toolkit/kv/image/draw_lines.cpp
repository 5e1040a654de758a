/*
 * Draws straight lines into an image store, for every pixel type. draw_line clips the segment to
 * the image with clip_line and then steps pixel by pixel between the ends. draw_thick_line clips
 * the same way, then for widths above 1 scans a quadrilateral around the segment with
 * even_odd_spans. Each pixel there is scored by band_coverage from distance_to_segment and blended
 * in. Widths below 4 also get the one-pixel line on top. draw_polyline is a chain of
 * draw_thick_line calls, and the macro at the end instantiates all three members for each store.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "kv/image/draw_pixels.h"
#include "kv/image/image_assert.h"
#include "kv/image/threaded_process.h"

namespace kv {

namespace {

struct segment {
    int x0, y0, x1, y1;
};

// The segment a thick line continues, with the width and hardness it was drawn with.
struct previous_segment {
    // Absent when draw_thick_line was given the point (0, 0), which doubles as "no previous
    // segment".
    bool present;
    int x, y;
    float width, hardness;
};

// How far past the fully covered core a distance lies, 0 to 1 across the soft edge; a hardness
// of 1 leaves no soft edge (infinity: not covered).
float past_core(float t, float hardness) {
    // Zero, a negative value or NaN comes back unchanged. Zero or below gives full coverage 1024
    // in band_coverage, and NaN fails its q < 1024 test, so it paints nothing.
    if (!(t > 0)) return t;
    const float soft = 1 - hardness;
    return soft != 0 ? t / soft : INFINITY;
}

// Coverage 1 to 1024 of the band at (x, y), or 0 where it does not paint.
int band_coverage(int x, int y, const segment& s, float width, float hardness,
                  const previous_segment& previous) {
    const float d = distance_to_segment(x, y, s.x0, s.y0, s.x1, s.y1);
    // Example: width 10, hardness 0.5, d 6 gives 0.6 - 0.25 = 0.35, then 0.35 / 0.5 = 0.7, so q is
    // 716.8, g is 716 and the coverage is 308.
    const float fraction = past_core(std::clamp(d / width, 0.0f, 1.0f) - hardness * 0.5f, hardness);
    const float q = fraction * 1024;
    if (!(q < 1024)) return 0;
    const int g = q > 0 ? truncated(q) : 0;
    // A larger g means less coverage, so g == 0 is full coverage and needs no correction.
    if (!previous.present || !(previous.width > 1) || g == 0) return 1024 - g;
    // What the previous segment covered there already: paint only the extra coverage that,
    // composited over it, gives this line's.
    const float d2 = distance_to_segment(x, y, previous.x, previous.y, s.x0, s.y0);
    const float q2f =
        past_core(d2 / previous.width - previous.hardness * 0.5f, previous.hardness) * 1024;
    if (std::isnan(q2f)) return 0;
    const int q2 = q2f >= 1024 ? 1024 : (q2f > 0 ? truncated(q2f) : 0);
    // q2 <= g means the previous segment already covers this pixel at least as much. Otherwise,
    // e.g. q2 512 and g 256 give v 512, and 512 composited over 512 yields 768 = 1024 - 256.
    if (q2 <= g) return 0;
    const int v = truncated(float(q2 - g) / float(q2) * 1024);
    return v > 0 ? v : 0;
}

// The anti-aliased band of a thick line, searched inside the quadrilateral around the segment
// that reaches width + 1 beyond it on every side.
template <int n>
void paint_band(const pixel_rows& rows, int image_width, int image_height, const segment& s,
                float width, float hardness, const previous_segment& previous,
                const unsigned char* colour) {
    const std::int64_t dx = std::int64_t(s.x1) - s.x0, dy = std::int64_t(s.y1) - s.y0;
    const float length = float(std::sqrt(double(dx * dx + dy * dy)));
    // A zero-length segment takes the x axis as its direction, so its quadrilateral is a square of
    // side 2r around the point.
    float ux = 1, uy = 0;
    if (length != 0) {
        ux = float(dx) / length;
        uy = float(dy) / length;
    }
    // The unit normal, perpendicular to (ux, uy); the corners lie r along and r across the segment
    // from each end.
    const float nx = uy, ny = -ux;
    const float r = width + 1;
    const point corners[4] = {
        {rounded(float(s.x0) - r * ux + r * nx), rounded(float(s.y0) - r * uy + r * ny)},
        {rounded(float(s.x1) + r * ux + r * nx), rounded(float(s.y1) + r * uy + r * ny)},
        {rounded(float(s.x1) + r * ux - r * nx), rounded(float(s.y1) + r * uy - r * ny)},
        {rounded(float(s.x0) - r * ux - r * nx), rounded(float(s.y0) - r * uy - r * ny)}};
    draw::even_odd_spans(
        corners, 4, image_width, image_height, [](double x) { return rounded(x); },
        [&](int y, int left, int right) {
            // Right is exclusive, as even_odd_spans gives it.
            for (int x = left; x < right; ++x)
                if (const int c = band_coverage(x, y, s, width, hardness, previous))
                    draw::blend<n>(rows.at(x, y, n), colour, c);
        });
}

// The one-pixel line over a thin band: major + 1 pixels, a diagonal step whenever the error
// is not negative.
template <int n>
void one_pixel_line(const pixel_rows& rows, const segment& s, const unsigned char* colour) {
    const int dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const bool along_x = std::abs(dx) >= std::abs(dy);
    const int major = std::max(std::abs(dx), std::abs(dy));
    const int minor = std::min(std::abs(dx), std::abs(dy));
    const int step_x = dx > 0 ? 1 : -1, step_y = dy > 0 ? 1 : -1;
    // Example dx 4, dy 2: the error runs 0, -4, 0, -4, 0 and the pixels are (0,0), (1,1), (2,1),
    // (3,2), (4,2), ending exactly on the far end.
    int error = 2 * minor - major;
    int x = s.x0, y = s.y0;
    for (int i = 0; i <= major; ++i) {
        draw::put<n>(rows.at(x, y, n), colour);
        if (error >= 0) {
            x += step_x;
            y += step_y;
            error += 2 * (minor - major);
        } else {
            if (along_x)
                x += step_x;
            else
                y += step_y;
            error += 2 * minor;
        }
    }
}

template <typename Impl>
constexpr int pixel_bytes = int(sizeof(typename Impl::pixel_type));

}  // namespace

template <typename Impl>
void image_unified<Impl>::draw_line(int x0, int y0, int x1, int y1,
                                    const typename Impl::pixel_type& colour) {
    // True means the segment misses the image entirely; otherwise both ends are moved inside 0 ..
    // width - 1 and 0 .. height - 1, so rows.at stays in bounds.
    if (clip_line(x0, y0, x1, y1, this->width() - 1, this->height() - 1)) return;
    constexpr int n = pixel_bytes<Impl>;
    const pixel_rows rows = rows_of(*this);
    const auto bytes = draw::colour_bytes(colour);
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int step_x = x0 < x1 ? 1 : -1, step_y = y0 < y1 ? 1 : -1;
    // Both tests below can pass in one step, which gives a diagonal move; the loop ends only after
    // the far end is painted.
    int error = dx - dy;
    for (;;) {
        // FreeImage pixels go through the store's accessor, which checks their size.
        if constexpr (std::is_same_v<Impl, image_freeimage>)
            this->get(x0, y0) = colour;
        else
            draw::put<n>(rows.at(x0, y0, n), bytes.data());
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * error;
        if (e2 >= -dy) {
            error -= dy;
            x0 += step_x;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += step_y;
        }
    }
}

template <typename Impl>
void image_unified<Impl>::draw_thick_line(int x0, int y0, int x1, int y1,
                                          const typename Impl::pixel_type& colour, float line_width,
                                          float hardness, int previous_x, int previous_y,
                                          float previous_line_width, float previous_hardness) {
    const int w = this->width(), h = this->height();
    // Skipped on an empty image, where clip_line returns before any pixel is touched.
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        if (w > 0 && h > 0) KV_IMAGE_ASSERT_FOUR_BYTES(*this);
    if (clip_line(x0, y0, x1, y1, w - 1, h - 1)) return;
    constexpr int n = pixel_bytes<Impl>;
    const pixel_rows rows = rows_of(*this);
    const auto bytes = draw::colour_bytes(colour);
    const segment s{x0, y0, x1, y1};
    // A width of 1 or less draws only the one-pixel line; widths from above 1 to below 4 draw both
    // the band and the one-pixel line.
    if (line_width > 1) {
        // A negative previous width or hardness means the previous segment is taken to match this
        // one.
        const previous_segment previous{previous_x != 0 || previous_y != 0, previous_x, previous_y,
                                        previous_line_width < 0 ? line_width : previous_line_width,
                                        previous_hardness < 0 ? hardness : previous_hardness};
        paint_band<n>(rows, w, h, s, line_width, hardness, previous, bytes.data());
    }
    if (line_width < 4) one_pixel_line<n>(rows, s, bytes.data());
}

template <typename Impl>
void image_unified<Impl>::draw_polyline(const std::vector<point>& points,
                                        const typename Impl::pixel_type& colour, float line_width,
                                        float hardness, bool closed) {
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        if (this->width() > 0 && this->height() > 0) KV_IMAGE_ASSERT_FOUR_BYTES(*this);
    // Fewer than two points draw nothing, and this holds even when closed is set.
    if (points.size() < 2) return;
    const auto draw = [&](const point& a, const point& b) {
        // Every segment is drawn with no previous segment, so where two segments meet their soft
        // edges are blended twice.
        draw_thick_line(a.x(), a.y(), b.x(), b.y(), colour, line_width, hardness, 0, 0, -1, -1);
    };
    for (std::size_t i = 1; i < points.size(); ++i) draw(points[i - 1], points[i]);
    // The closing segment runs from the last point back to the first.
    if (closed) draw(points.back(), points.front());
}

// Explicit instantiation for each store that KV_FOR_EACH_IMAGE_STORE names, since the member
// definitions live only in this file.
#define KV_INSTANTIATE(...)                                                                        \
    template void image_unified<__VA_ARGS__>::draw_line(int, int, int, int,                        \
                                                        const __VA_ARGS__::pixel_type&);           \
    template void image_unified<__VA_ARGS__>::draw_thick_line(                                     \
        int, int, int, int, const __VA_ARGS__::pixel_type&, float, float, int, int, float, float); \
    template void image_unified<__VA_ARGS__>::draw_polyline(                                       \
        const std::vector<point>&, const __VA_ARGS__::pixel_type&, float, float, bool);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
