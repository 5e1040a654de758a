#include "kv/filters/narrow_division.h"

#include <emmintrin.h>

namespace kv::filters {
namespace {

// As the vector parts round: the single-precision product, converted to the nearest int.
int rounded_as_vectors(int sum, float scale) {
    return _mm_cvtss_si32(_mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), sum), _mm_set_ss(scale)));
}

bool same_for_every_sum(int r, std::uint32_t multiplier, int shift) {
    const int size = 2 * r + 1;
    const float scale = 1.0f / float(size);
    for (int sum = 0; sum <= 255 * size; ++sum)
        if (int(((std::uint32_t(sum + r) * multiplier) >> 16) >> shift) !=
            rounded_as_vectors(sum, scale))
            return false;
    return true;
}

}  // namespace

narrow_division narrow_division_for(int r) {
    // The largest sum plus the bias must fit 16 bits.
    if (r < 1 || 255 * (2 * std::int64_t(r) + 1) + r > 0xffff) return {};
    const std::uint32_t size = 2 * std::uint32_t(r) + 1;
    for (int shift = 0; shift < 16; ++shift) {
        const std::uint32_t multiplier = ((std::uint32_t(1) << (16 + shift)) + size - 1) / size;
        if (multiplier > 0xffff) break;
        if (same_for_every_sum(r, multiplier, shift))
            return {true, std::uint16_t(r), std::uint16_t(multiplier), shift};
    }
    return {};
}

}  // namespace kv::filters
