#pragma once

#include <QPoint>

namespace kv::detail {

// Whether the orientation code (2 to 8) swaps the image's sides.
inline bool upright_swaps_sides(int code) {
    return code >= 5;
}

// The source pixel (x, y) of a W x H image lands at the returned place of the turned image.
inline QPoint upright_place(int code, int x, int y, int w, int h) {
    switch (code) {
        case 2:
            return {w - 1 - x, y};
        case 3:
            return {w - 1 - x, h - 1 - y};
        case 4:
            return {x, h - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {y, w - 1 - x};
        case 7:
            return {h - 1 - y, w - 1 - x};
        default:
            return {h - 1 - y, x};  // 8
    }
}

// The source pixel of a W x H image that lands at (x', y') of the turned image. Codes 2 to 4
// are their own inverse.
inline QPoint upright_source_place(int code, int tx, int ty, int w, int h) {
    switch (code) {
        case 5:
            return {ty, tx};
        case 6:
            return {w - 1 - ty, tx};
        case 7:
            return {w - 1 - ty, h - 1 - tx};
        case 8:
            return {ty, h - 1 - tx};
        default:
            return upright_place(code, tx, ty, w, h);
    }
}

}  // namespace kv::detail
