#include "kv/image/drawing.h"

#include <cmath>
#include <cstdint>

#include "kv/image/float_to_int.h"

namespace kv {

int line_outcode(int x, int y, int x_max, int y_max) {
    int code = 0;
    if (x < 0)
        code |= 1;
    else if (x > x_max)
        code |= 2;
    if (y < 0)
        code |= 4;
    else if (y > y_max)
        code |= 8;
    return code;
}

namespace {

// The b coordinate where the segment (a0, b0)-(a1, b1) meets a = bound, truncated toward zero.
// Differences are taken in 64 bits, so far-away ends do not overflow.
int crossing(int bound, int a0, int b0, int a1, int b1) {
    const float run = float(std::int64_t(bound) - a0) * float(std::int64_t(b1) - b0);
    return truncated(run / float(std::int64_t(a1) - a0) + float(b0));
}

}  // namespace

bool clip_line(int& x0, int& y0, int& x1, int& y1, int x_max, int y_max) {
    int code0 = line_outcode(x0, y0, x_max, y_max);
    int code1 = line_outcode(x1, y1, x_max, y_max);
    for (;;) {
        if ((code0 | code1) == 0) return false;
        if (code0 & code1) return true;
        // The outside end moves onto one boundary; a set bit guarantees the other end lies
        // across that boundary, so the divisor is never 0.
        const bool first = code0 != 0;
        const int code = first ? code0 : code1;
        int x, y;
        if (code & 8) {
            y = y_max;
            x = crossing(y_max, y0, x0, y1, x1);
        } else if (code & 4) {
            y = 0;
            x = crossing(0, y0, x0, y1, x1);
        } else if (code & 2) {
            x = x_max;
            y = crossing(x_max, x0, y0, x1, y1);
        } else {
            x = 0;
            y = crossing(0, x0, y0, x1, y1);
        }
        if (first) {
            x0 = x;
            y0 = y;
            code0 = line_outcode(x0, y0, x_max, y_max);
        } else {
            x1 = x;
            y1 = y;
            code1 = line_outcode(x1, y1, x_max, y_max);
        }
    }
}

float distance_to_segment(int px, int py, int x0, int y0, int x1, int y1) {
    float nx = float(x0), ny = float(y0);
    if (x0 != x1 || y0 != y1) {
        const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
        const std::int64_t length2 = dx * dx + dy * dy;
        const std::int64_t dot = (std::int64_t(px) - x0) * dx + (std::int64_t(py) - y0) * dy;
        const float t = float(dot) / float(length2);
        if (t > 1) {
            nx = float(x1);
            ny = float(y1);
        } else if (t >= 0) {
            nx = float(x0) + float(dx) * t;
            ny = float(y0) + float(dy) * t;
        }
    }
    const float ex = float(px) - nx, ey = float(py) - ny;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace kv
