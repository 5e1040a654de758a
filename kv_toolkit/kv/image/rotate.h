#pragma once

#include <QRect>

#include "kv/image/threaded_process.h"

namespace kv {

// What one rotation reads and writes: the row addresses of the source and of the result (taken
// on the calling thread) and their common size.
struct rotation_rows {
    pixel_rows source;
    pixel_rows result;
    int width;
    int height;
};

// A FreeImage source or result whose pixels are not 4 bytes is refused by assertion.
template <typename Impl>
rotation_rows rotation_rows_of(image_unified<Impl>& result, const image_unified<Impl>& source);

namespace detail {

// The row functions of a rotation for pixels of bpp bytes (1, 3 or 4): every pixel of the
// rows of band gets the source pixel, or the bilinear blend, at its place turned back by
// radians about (width / 2, height / 2). The SSE2 form places 4 pixels at a time, the AVX2
// form 8 (the 3-byte AVX2 form one).
template <int bpp>
void rotate_band_sse2(const rotation_rows& rows, QRect band, float radians, bool interpolate);
template <int bpp>
__attribute__((target("avx2"))) void rotate_band_avx2(const rotation_rows& rows, QRect band,
                                                      float radians, bool interpolate);

}  // namespace detail

// The row functions of image_unified::rotated, callable on their own: fill the rows of band in
// result, an image of the source's size (FreeImage: 4-byte pixels, else refused). The AVX2
// form needs a processor with AVX2. Both take row addresses: call them on the thread that owns
// the images.
template <typename Impl>
void rotate_avx2(image_unified<Impl>& result, QRect band, float radians, bool interpolate,
                 const image_unified<Impl>& source);
template <typename Impl>
void rotate_sse2(image_unified<Impl>& result, QRect band, float radians, bool interpolate,
                 const image_unified<Impl>& source);

}  // namespace kv
