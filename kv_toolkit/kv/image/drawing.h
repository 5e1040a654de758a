#pragma once

#include <QPoint>

namespace kv {

// A polygon or polyline vertex: x then y, signed 32-bit.
using point = QPoint;

// Where (x, y) lies against [0, x_max] x [0, y_max]: 1 left, 2 right, 4 above, 8 below; 0
// inside.
int line_outcode(int x, int y, int x_max, int y_max);

// Cohen-Sutherland: moves the ends onto the rectangle [0, x_max] x [0, y_max]; true when the
// segment lies wholly outside and nothing is to be drawn.
bool clip_line(int& x0, int& y0, int& x1, int& y1, int x_max, int y_max);

// Distance from (px, py) to the segment (x0, y0)-(x1, y1).
float distance_to_segment(int px, int py, int x0, int y0, int x1, int y1);

}  // namespace kv
