#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kv {

// The gamma tables: entry i is the new value of channel value i.
std::array<unsigned char, 256> gamma_table_8(float exponent);
std::vector<std::int32_t> gamma_table_16(float exponent);

// Black and white point of a brightness histogram (bins indexed by the sum of three channels)
// where limit pixels may be clipped at each end; both as channel values (index / 3).
struct black_white_points {
    float black;
    float white;
};
black_white_points find_black_white(const std::vector<std::int64_t>& histogram, std::int64_t limit);

}  // namespace kv
