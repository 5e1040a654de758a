#pragma once

#include <emmintrin.h>

#include <cmath>

namespace kv {

// Float-to-int conversions as the processor's own instructions make them, so they are defined
// for every input and agree with the vector forms: a NaN, an infinity or a value outside the
// int range gives INT_MIN.

// Toward zero.
inline int truncated(float v) {
    return _mm_cvttss_si32(_mm_set_ss(v));
}
inline int truncated(double v) {
    return _mm_cvttsd_si32(_mm_set_sd(v));
}

// To nearest, halves to even.
inline int rounded_even(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}

// To nearest, halves away from zero.
inline int rounded(float v) {
    return truncated(std::round(v));
}
inline int rounded(double v) {
    return truncated(std::round(v));
}

// Limited to 0..255.
inline unsigned char saturated_byte(int v) {
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace kv
