#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "kv/foundation/text.h"
#include "kv/foundation/timer.h"
#include "kv/image/image_assert.h"
#include "kv/image/scale_kernels.h"
#include "kv/image/threaded_process.h"

namespace kv {
namespace {

// Area mean in two separable walks, rows and then columns, on row strips of the result: each
// strip walks down the result rows it owns and reduces each source row it needs along the row
// into a line of its own just before the columns walk takes it. The bytes are those of a rows
// pass into a (w x H) intermediate followed by a columns pass over it; no intermediate image is
// made. An axis that keeps its size is not walked (a walk with S = N copies its samples).
template <typename Impl>
void reduce(const image_unified<Impl>& source, image_unified<Impl>& result, int bpp) {
    const int src_w = source.width(), src_h = source.height();
    const int w = result.width(), h = result.height();
    const pixel_rows from = read_rows_of(source), to = rows_of(result);
    const int line_bytes = w * bpp;
    image_threaded_process<Impl>(
        result, result.rect(),
        [=](image_unified<Impl>&, QRect strip) {
            if (h == src_h) {
                for (int y = strip.top(); y <= strip.bottom(); ++y) {
                    if (w == src_w)
                        std::copy_n(from.row(y), std::size_t(line_bytes), to.row(y));
                    else
                        scale_kernels::reduce_row(from.row(y), src_w, to.row(y), w, bpp);
                }
                return;
            }
            std::unique_ptr<unsigned char[]> line(new unsigned char[std::size_t(line_bytes)]);
            int line_row = -1;
            const auto reduced_row = [&](int j) -> const unsigned char* {
                if (w == src_w) return from.row(j);
                if (j != line_row) {
                    scale_kernels::reduce_row(from.row(j), src_w, line.get(), w, bpp);
                    line_row = j;
                }
                return line.get();
            };
            scale_kernels::reduce_rows(src_h, h, strip.top(), strip.bottom() + 1, line_bytes,
                                       reduced_row, [&](int k) { return to.row(k); });
        },
        false);
}

// Bilinear enlargement on row strips from precomputed taps: 8-bit weights, the neighbour of a
// last row or column being that row or column itself.
template <typename Impl>
void enlarge(const image_unified<Impl>& source, image_unified<Impl>& result, int bpp) {
    const int src_w = source.width(), src_h = source.height();
    const int w = result.width(), h = result.height();
    timer t{"upscaling", true, std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(bpp)};
    const pixel_rows from = read_rows_of(source), to = rows_of(result);
    const auto taps_x = std::make_shared<const std::vector<scale_kernels::tap>>(
        bpp == 4 ? scale_kernels::taps_bpp4(src_w, w) : scale_kernels::taps_bpp1(src_w, w));
    const auto taps_y = std::make_shared<const std::vector<scale_kernels::tap>>(
        bpp == 4 ? scale_kernels::taps_bpp4(src_h, h) : scale_kernels::taps_bpp1(src_h, h));
    image_threaded_process<Impl>(
        result, result.rect(),
        [=](image_unified<Impl>&, QRect strip) {
            for (int y = strip.top(); y <= strip.bottom(); ++y) {
                const scale_kernels::tap ty = (*taps_y)[std::size_t(y)];
                const unsigned char* top = from.row(ty.first);
                const unsigned char* bottom = from.row(ty.second);
                unsigned char* out = to.row(y);
                for (int x = 0; x < w; ++x) {
                    const scale_kernels::tap tx = (*taps_x)[std::size_t(x)];
                    const std::int64_t a = std::int64_t(tx.first) * bpp;
                    const std::int64_t b = std::int64_t(tx.second) * bpp;
                    for (int c = 0; c < bpp; ++c)
                        out[std::int64_t(x) * bpp + c] =
                            static_cast<unsigned char>(scale_kernels::bilinear(
                                top[a + c], top[b + c], bottom[a + c], bottom[b + c],
                                std::uint32_t(tx.weight), std::uint32_t(ty.weight)));
                }
            }
        },
        false);
}

}  // namespace

template <typename Impl>
image_unified<Impl> image_unified<Impl>::scaled_bilinear(int width, int height) const {
    const int bpp = this->bytes_per_pixel();
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // clang-format off
        KV_IMAGE_ASSERT_H(bpp==1||bpp==4);
        // clang-format on
    }
    // A side of 0 or less becomes 1 before the path is chosen: the walk needs a result sample
    // to fill, and every row of the result gets computed.
    width = std::max(width, 1);
    height = std::max(height, 1);
    image_unified<Impl> result(width, height, bpp);
    if (this->width() < 1 || this->height() < 1) return result;
    if (result.width() != width || result.height() != height) return result;  // no pixels
    if (width > this->width() || height > this->height())
        enlarge(*this, result, bpp);
    else
        reduce(*this, result, bpp);
    return result;
}

template image_unified<image_simple<1, unsigned char>>
image_unified<image_simple<1, unsigned char>>::scaled_bilinear(int, int) const;
template image_unified<image_simple<4, unsigned char>>
image_unified<image_simple<4, unsigned char>>::scaled_bilinear(int, int) const;
template image_unified<image_freeimage> image_unified<image_freeimage>::scaled_bilinear(int,
                                                                                        int) const;
template image_unified<image_crossbreed> image_unified<image_crossbreed>::scaled_bilinear(
    int, int) const;

}  // namespace kv
