/*
 * Rotates images about their centre, by nearest pixel or bilinearly, using row functions written
 * for SSE2 and for AVX2. rotated() checks the pixel size and allocates a result of the same size.
 * It takes the row addresses of both images once into a rotation_rows, then hands bands of the
 * result to a row function, chosen by whether the processor has AVX2 and whether the pixel count
 * fits 32-bit indices. The SSE2 row function here places 4 pixels per step and leaves the columns
 * after the last whole group to single_pixel. rotation_rows_of, rotate_avx2 and rotate_sse2 expose
 * the same steps for one band at a time.
 */
#include "kv/image/rotate.h"

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

#include "kv/foundation/cpu.h"
#include "kv/foundation/timer.h"
#include "kv/image/image_assert.h"
#include "kv/image/rotate_kernels.h"

namespace kv {

namespace detail {

template <int bpp>
void rotate_band_sse2(const rotation_rows& rows, QRect band, float radians, bool interpolate) {
    using namespace rotate_kernels;
    // Traced for a 100 by 50 image turned a quarter turn: c is about 0, s is 1 and the centre is
    // (50, 25). Result pixel (50, 35) has dx 0 and dy 10, so it reads source (60, 25).
    const frame f = frame_of(radians, rows.width, rows.height);
    const __m128 c = _mm_set1_ps(f.c), s = _mm_set1_ps(f.s);
    const __m128 cx = _mm_set1_ps(f.cx), cy = _mm_set1_ps(f.cy);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 one = _mm_set1_ps(1.0f);
    // Columns from band.left() up to end are done in groups of 4; groups_end keeps the last group
    // inside the band.
    const int end = groups_end(band.left(), band.right(), 4);
    // Aligned because _mm_store_si128 and _mm_store_ps need 16-byte addresses.
    alignas(16) std::int32_t ix[4], iy[4];
    alignas(16) float fx[4], fy[4];
    for (int y = band.top(); y <= band.bottom(); ++y) {
        unsigned char* out = rows.result.row(y);
        const float dy = float(y) - f.cy;
        // The terms that depend only on the row are broadcast once per row, not once per group.
        const __m128 dys = _mm_set1_ps(dy * f.s), dyc = _mm_set1_ps(dy * f.c);
        int x = band.left();
        for (; x < end; x += 4) {
            // The lanes hold columns x to x + 3.
            const __m128 dx =
                _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), lanes)), cx);
            const __m128 sx = _mm_add_ps(cx, _mm_add_ps(_mm_mul_ps(dx, c), dys));
            const __m128 sy = _mm_add_ps(cy, _mm_sub_ps(dyc, _mm_mul_ps(dx, s)));
            if (!interpolate) {
                // Nearest: halves to even.
                _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvtps_epi32(sx));
                _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvtps_epi32(sy));
                // Each lane's index is clamped into the image, so places turned outside it repeat
                // the edge pixels; byte offsets are formed in 64 bits.
                for (int i = 0; i < 4; ++i)
                    copy_pixel<bpp>(out + std::int64_t(x + i) * bpp,
                                    rows.source.at(clamp_index(ix[i], rows.width - 1),
                                                   clamp_index(iy[i], rows.height - 1), bpp));
                continue;
            }
            // Floors without SSE4.1: truncate, then one less where that went up.
            const auto floor4 = [&one](__m128 v) {
                const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
                // For -1.5, truncation gives -1, which is greater, so 1 is taken off to give -2.
                // For 2.5 it gives 2, which is not greater, so nothing is taken off.
                return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), one));
            };
            const __m128 flx = floor4(sx), fly = floor4(sy);
            _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(flx));
            _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(fly));
            // The fractions become the weights of the second column and row in make_taps.
            _mm_store_ps(fx, _mm_sub_ps(sx, flx));
            _mm_store_ps(fy, _mm_sub_ps(sy, fly));
            for (int i = 0; i < 4; ++i)
                blend<bpp>(rows.source,
                           make_taps(ix[i], iy[i], fx[i], fy[i], rows.width, rows.height),
                           out + std::int64_t(x + i) * bpp);
        }
        // Handles the columns the groups left over, such as 19 and 20 when a band runs from 3 to
        // 20.
        for (; x <= band.right(); ++x)
            single_pixel<bpp>(rows, f, x, y, interpolate, out + std::int64_t(x) * bpp);
    }
}

// The pixel sizes 1, 3 and 4 bytes are the only forms built.
template void rotate_band_sse2<1>(const rotation_rows&, QRect, float, bool);
template void rotate_band_sse2<3>(const rotation_rows&, QRect, float, bool);
template void rotate_band_sse2<4>(const rotation_rows&, QRect, float, bool);

}  // namespace detail

namespace {

// Bytes per pixel of a store, used as the bpp argument of the row functions.
template <typename Impl>
constexpr int pixel_bytes = int(sizeof(typename Impl::pixel_type));

}  // namespace

template <typename Impl>
rotation_rows rotation_rows_of(image_unified<Impl>& result, const image_unified<Impl>& source) {
    // The row functions read and write whole 4-byte pixels.
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        if (source.width() > 0 && source.height() > 0) {
            KV_IMAGE_ASSERT_FOUR_BYTES(source);
            KV_IMAGE_ASSERT_FOUR_BYTES(result);
        }
    // Source and result must share their size, since one width and height serve both.
    return {read_rows_of(source), rows_of(result), result.width(), result.height()};
}

template <typename Impl>
void rotate_avx2(image_unified<Impl>& result, QRect band, float radians, bool interpolate,
                 const image_unified<Impl>& source) {
    detail::rotate_band_avx2<pixel_bytes<Impl>>(rotation_rows_of(result, source), band, radians,
                                                interpolate);
}

template <typename Impl>
void rotate_sse2(image_unified<Impl>& result, QRect band, float radians, bool interpolate,
                 const image_unified<Impl>& source) {
    detail::rotate_band_sse2<pixel_bytes<Impl>>(rotation_rows_of(result, source), band, radians,
                                                interpolate);
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::rotated(float angle, bool interpolate) const {
    const int w = this->width(), h = this->height();
    timer t{__PRETTY_FUNCTION__, true,
            std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(this->bytes_per_pixel())};
    // An angle of exactly zero returns the image itself, without resampling.
    if (angle == 0) return *this;
    // The row functions read whole 4-byte pixels.
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        if (w > 0 && h > 0) KV_IMAGE_ASSERT_FOUR_BYTES(*this);

    image_unified<Impl> result(w, h, false);
    // A result whose size differs from the request is returned without being filled.
    if (result.width() != w || result.height() != h) return result;  // no pixels
    // Converts degrees to radians: 90 gives 0.5 in single precision, then about 1.5707963.
    const float radians = float(double(angle / 180.0f) * 3.141592653589793);
    const rotation_rows rows = rotation_rows_of(result, *this);
    constexpr int bpp = pixel_bytes<Impl>;
    // The gathers index pixels with 32-bit numbers.
    const bool avx2 = simd_support::instance().avx2 && std::int64_t(w) * h <= INT32_MAX;
    band_function<Impl> rotate_band;
    if (avx2)
        rotate_band = [rows, radians, interpolate](image_unified<Impl>&, QRect band) {
            detail::rotate_band_avx2<bpp>(rows, band, radians, interpolate);
        };
    else
        rotate_band = [rows, radians, interpolate](image_unified<Impl>&, QRect band) {
            detail::rotate_band_sse2<bpp>(rows, band, radians, interpolate);
        };
    // The whole of the image's rect is processed; source and result share it.
    image_threaded_process<Impl, 0>(result, this->rect(), rotate_band, false);
    return result;
}

template <>
pixel<3, unsigned char> image_unified<image_simple<3, unsigned char>>::sample_bilinear(
    float x, float y) const {
    pixel<3, unsigned char> p{};
    // An empty image gives the all-zero pixel; taps are formed only for an image that has pixels.
    if (width() == 0 || height() == 0) return p;
    // Positions outside the image read the nearest edge pixels through the clamped taps.
    rotate_kernels::blend_bpp3(rows_of(*this), rotate_kernels::taps_of(x, y, width(), height()),
                               p.v);
    return p;
}

#define KV_INSTANTIATE(...)                                                                     \
    template image_unified<__VA_ARGS__> image_unified<__VA_ARGS__>::rotated(float, bool) const; \
    template rotation_rows rotation_rows_of(image_unified<__VA_ARGS__>&,                        \
                                            const image_unified<__VA_ARGS__>&);                 \
    template void rotate_avx2(image_unified<__VA_ARGS__>&, QRect, float, bool,                  \
                              const image_unified<__VA_ARGS__>&);                               \
    template void rotate_sse2(image_unified<__VA_ARGS__>&, QRect, float, bool,                  \
                              const image_unified<__VA_ARGS__>&);
// Instantiates rotated and the three band helpers for every store type.
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
