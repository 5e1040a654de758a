#pragma once

// The vector parts' rounding of a window sum, float(sum) * (1 / (2r + 1)) to the nearest, on
// 16-bit lanes: ((sum + bias) * multiplier) >> (16 + shift). Usable for a radius where it gives
// the same value for every sum that a window of bytes can hold.

#include <cstdint>

namespace kv::filters {

struct narrow_division {
    bool usable = false;
    std::uint16_t bias = 0;
    std::uint16_t multiplier = 0;
    int shift = 0;
};

// Found by search and checked against the float rounding for every sum 0 ... 255 * (2r + 1).
narrow_division narrow_division_for(int r);

}  // namespace kv::filters
