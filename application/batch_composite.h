#pragma once

#include "kv/image/image_simple.h"

// Every pixel of a 4-byte image over opaque white by its alpha, on the image workers. Each
// byte k (alpha too) becomes round(((255 - a) * 255 + a * p[k]) * 0.003921569) in single
// precision, ties to even; opaque pixels come out as they are and are passed over. An image
// whose alpha is 0 in every pixel (a fourth byte left unused, common in 32-bit BMP and TGA
// files) counts as opaque and is left as it is.
void composite_over_white(kv::image_unified<kv::image_freeimage>& image);
