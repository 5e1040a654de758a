/*
 * Nearest-neighbour scaling without filtering: each result pixel copies one source pixel.
 * scaled_fast picks that pixel from the ratio of source to result size, while
 * scaled_and_translated_fast uses a caller's scale and offset, or a centring offset, and leaves
 * result pixels whose source falls outside at the result's starting bytes. Both methods split the
 * result among workers through image_threaded_process. Each worker writes only its own result rows
 * and reads shared source rows through pixel_rows views captured by value. The FreeImage form
 * checks bytes per pixel before any worker starts and has its own rounding rules; the other forms
 * take bytes per pixel from the pixel type.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "kv/foundation/exception.h"
#include "kv/foundation/timer.h"
#include "kv/image/float_to_int.h"
#include "kv/image/threaded_process.h"

namespace kv {
namespace {

// The message thrown by both FreeImage paths when bytes per pixel is neither 1 nor 4.
constexpr const char* only_1_and_4 = "ERROR: only 1 and 4 BPP supported";

// Result pixel (x, y) takes source pixel (x * scale + offset_x, y * scale + offset_y), each
// in single precision and truncated toward zero; pixels whose source lies outside keep their
// bytes. The bounds are tested before the conversion: (-1, size) truncates into [0, size).
template <int bpp>
void sample_rows(const pixel_rows& from, int source_width, int source_height, const pixel_rows& to,
                 int width, QRect strip, int offset_x, int offset_y, float scale) {
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        const float sy = float(y) * scale + float(offset_y);
        // The negated test also skips a NaN position. Example: scale 0.5, offset_y -3: y 4 gives
        // sy -1, which is skipped; y 5 gives -0.5, which is kept and truncates to row 0.
        if (!(sy > -1.0f && sy < float(source_height))) continue;
        const unsigned char* source = from.row(int(sy));
        unsigned char* out = to.row(y);
        for (int x = 0; x < width; ++x) {
            const float sx = float(x) * scale + float(offset_x);
            if (sx > -1.0f && sx < float(source_width))
                std::memcpy(out + std::int64_t(x) * bpp, source + std::int64_t(int(sx)) * bpp, bpp);
        }
    }
}

// Any bpp other than 1 takes the 4-byte kernel; the template argument fixes the size each memcpy
// copies.
template <typename Impl>
void sample(const image_unified<Impl>& source, image_unified<Impl>& result, int bpp, int offset_x,
            int offset_y, float scale) {
    const pixel_rows from = read_rows_of(source), to = rows_of(result);
    const int sw = source.width(), sh = source.height(), width = result.width();
    image_threaded_process<Impl>(
        result, result.rect(),
        [=](image_unified<Impl>&, QRect strip) {
            if (bpp == 1)
                sample_rows<1>(from, sw, sh, to, width, strip, offset_x, offset_y, scale);
            else
                sample_rows<4>(from, sw, sh, to, width, strip, offset_x, offset_y, scale);
        },
        false);
}

// Keeps a rounded or truncated position, negative or past the end, inside [0, high]; callers pass
// size - 1 as high.
int clamp_int(std::int64_t v, int high) {
    return int(std::clamp<std::int64_t>(v, 0, high));
}

// The FreeImage form of scaled_fast on ranges of result rows: 1-byte pixels by single
// precision positions rounded half up, 4-byte pixels by steps of 1/1024 pixel (64-bit, so
// that sources of 2^21 pixels and more do not overflow).
void scale_fast_freeimage(const image_unified<image_freeimage>& source,
                          image_unified<image_freeimage>& result) {
    const int sw = source.width(), sh = source.height();
    const int dw = result.width(), dh = result.height();
    const bool one_byte = source.bytes_per_pixel() == 1;
    const pixel_rows from = read_rows_of(source), to = rows_of(result);
    image_threaded_process<image_freeimage>(
        result, [=](image_unified<image_freeimage>&, unified_pixel_iterator<image_freeimage> begin,
                    unified_pixel_iterator<image_freeimage> end, unsigned int) {
            // Rows by the bitmap's pitch: 8-bit rows are padded.
            const int first = int((begin.bytes() - to.first) / to.pitch);
            // end is one past the range, so last is exclusive; a range ending mid-row leaves that
            // row to the range that holds its start.
            const int last = int((end.bytes() - to.first) / to.pitch);
            if (one_byte) {
                const float rx = float(sw) / float(dw), ry = float(sh) / float(dh);
                for (int y = first; y < last; ++y) {
                    // Example: sh 10, dh 4: ry is 2.5, and y 3 gives 7.5 + 0.5 = 8, so row 8; a
                    // position rounding up to sh is clamped to the last row.
                    const int sy = clamp_int(std::int64_t(double(float(y) * ry) + 0.5), sh - 1);
                    const unsigned char* in = from.row(sy);
                    unsigned char* out = to.row(y);
                    for (int x = 0; x < dw; ++x)
                        out[x] = in[clamp_int(std::int64_t(double(float(x) * rx) + 0.5), sw - 1)];
                }
                return;
            }
            // Source pixels per result pixel in 1/1024 units, truncated. Example: sw 3, dw 2 gives
            // hx 1536, and x 1 maps to (1536 + 512) / 1024 = 2.
            const std::int64_t hx = std::int64_t(sw) * 1024 / dw, hy = std::int64_t(sh) * 1024 / dh;
            for (int y = first; y < last; ++y) {
                const int sy = clamp_int((y * hy + 512) / 1024, sh - 1);
                const auto* in = reinterpret_cast<const pixel_argb*>(from.row(sy));
                auto* out = reinterpret_cast<pixel_argb*>(to.row(y));
                for (int x = 0; x < dw; ++x) out[x] = in[clamp_int((x * hx + 512) / 1024, sw - 1)];
            }
        });
}

}  // namespace

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_fast(int width, int height) const {
    static_assert(!std::is_same_v<Impl, image_simple<3, unsigned char>>,
                  "no fast scaling of 3-byte pixels");
    const int sw = this->width(), sh = this->height();
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // A source of two pixels or fewer on a side comes back unchanged at its own size, whatever
        // width and height ask.
        if (sw <= 2 || sh <= 2) return *this;
        // Checked here, not on a worker: the 4-byte path reads 4-byte pixels.
        const int bpp = this->bytes_per_pixel();
        if (bpp != 1 && bpp != 4) throw exception(only_1_and_4);
        image_unified result(width, height, bpp);  // sizes of 0 or less become 10
        // If the new bitmap's bytes per pixel differ from the source's, it is returned without
        // sampling.
        if (result.bytes_per_pixel() == bpp) scale_fast_freeimage(*this, result);
        return result;
    } else {
        // An empty source is returned as it is.
        if (sw <= 0 || sh <= 0) return *this;
        constexpr int bpp = int(sizeof(typename Impl::pixel_type));
        image_unified result(std::max(width, 1), std::max(height, 1), false);
        const int dw = result.width(), dh = result.height();
        if (dw != std::max(width, 1) || dh != std::max(height, 1)) return result;  // no memory
        const pixel_rows from = read_rows_of(*this), to = rows_of(result);
        image_threaded_process<Impl>(
            result, result.rect(),
            [=](image_unified<Impl>&, QRect strip) {
                // Truncation here, unlike the half-up rounding of the FreeImage 1-byte path.
                // Example: sw 4, dw 3: rx 1.333, x 2 gives 2.67, which truncates to column 2.
                const float rx = float(sw) / float(dw), ry = float(sh) / float(dh);
                for (int y = strip.top(); y <= strip.bottom(); ++y) {
                    const unsigned char* in =
                        from.row(clamp_int(std::int64_t(float(y) * ry), sh - 1));
                    unsigned char* out = to.row(y);
                    for (int x = 0; x < dw; ++x)
                        std::memcpy(
                            out + std::int64_t(x) * bpp,
                            in + std::int64_t(clamp_int(std::int64_t(float(x) * rx), sw - 1)) * bpp,
                            bpp);
                }
            },
            false);
        return result;
    }
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_and_translated_fast(int offset_x, int offset_y,
                                                                    int width, int height,
                                                                    float scale,
                                                                    bool center) const {
    static_assert(!std::is_same_v<Impl, image_simple<3, unsigned char>>,
                  "no fast scaling of 3-byte pixels");
    const int sw = this->width(), sh = this->height();
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        const int bpp = this->bytes_per_pixel();
        // The timer counts work over the larger of source and result on each side.
        timer t{std::string(__PRETTY_FUNCTION__) + " " + std::to_string(width) + "x" +
                    std::to_string(height),
                true,
                std::uint64_t(std::max(sw, width)) * std::uint64_t(std::max(sh, height)) *
                    std::uint64_t(bpp)};
        // Sizes of 0 or less become 10 here, but 2 in the other branch.
        const int dw = width <= 0 ? 10 : width, dh = height <= 0 ? 10 : height;
        if (sw <= 2 || sh <= 2) return image_unified(dw, dh, true);  // opaque black
        if (center) {
            // The middle of the result shows the middle of the source.
            offset_x = truncated(float(sw / 2) - float(dw >> 1) * scale);
            // Example: sw 100, dw 40, scale 2 gives offset_x 50 - 20 * 2 = 10, so result column 20
            // samples source column 50.
            offset_y = truncated(float(sh / 2) - float(dh >> 1) * scale);
        }
        // Checked after the small-source return, which builds its result without reading any
        // source pixel.
        if (bpp != 1 && bpp != 4) throw exception(only_1_and_4);
        image_unified result(dw, dh, bpp);  // all bytes zero
        if (result.bytes_per_pixel() == bpp) sample(*this, result, bpp, offset_x, offset_y, scale);
        return result;
    } else {
        constexpr int bpp = int(sizeof(typename Impl::pixel_type));
        image_unified result(width <= 0 ? 2 : width, height <= 0 ? 2 : height, false);
        // The fill gives every pixel whose source lies outside a zero pixel value, since sample
        // never writes those pixels.
        result.fill(typename Impl::pixel_type{});
        sample(*this, result, bpp, offset_x, offset_y, scale);
        return result;
    }
}

// Instantiates both methods for four pixel forms; the static_asserts above reject the 3-byte form.
#define KV_INSTANTIATE(...)                                                                      \
    template image_unified<__VA_ARGS__> image_unified<__VA_ARGS__>::scaled_fast(int, int) const; \
    template image_unified<__VA_ARGS__> image_unified<__VA_ARGS__>::scaled_and_translated_fast(  \
        int, int, int, int, float, bool) const;
KV_INSTANTIATE(image_simple<1, unsigned char>)
KV_INSTANTIATE(image_simple<4, unsigned char>)
KV_INSTANTIATE(image_freeimage)
KV_INSTANTIATE(image_crossbreed)
#undef KV_INSTANTIATE

}  // namespace kv
