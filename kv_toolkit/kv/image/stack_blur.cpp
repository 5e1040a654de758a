#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kv/foundation/timer.h"
#include "kv/image/image_assert.h"
#include "kv/image/threaded_process.h"

namespace kv {

namespace {

// Where a 32-bit pixel keeps the blur's four channels, in the blur's order.
constexpr int channel_shift[4] = {16, 8, 0, 24};

// One pass of the stack blur: lines of n samples, the first sample of line l at l * line_step
// and the samples stride apart. read(index, out) puts the four channels of a sample into out;
// write(index, in) stores four channel results. The window sums run over a circular stack of
// 2r + 1 entries; a window beyond the line's ends repeats the end sample.
template <typename Read, typename Write>
void blur_lines(int lines, int n, std::int64_t line_step, std::int64_t stride, int r,
                const std::int32_t* quotient, std::int64_t* edge, std::int32_t* stack,
                const Read& read, const Write& write) {
    const int d = 2 * r + 1;
    for (int x = 0; x < n; ++x)
        edge[x] = std::min<std::int64_t>(std::int64_t(x) + r + 1, n - 1) * stride;
    for (int line = 0; line < lines; ++line) {
        const std::int64_t base = line * line_step;
        std::int32_t sum[4] = {}, in[4] = {}, out[4] = {};
        for (int i = -r; i <= r; ++i) {
            std::int32_t* entry = stack + 4 * (i + r);
            read(base + std::clamp(i, 0, n - 1) * stride, entry);
            const int weight = r + 1 - (i < 0 ? -i : i);
            for (int k = 0; k < 4; ++k) {
                sum[k] += entry[k] * weight;
                (i > 0 ? in : out)[k] += entry[k];
            }
        }
        int pointer = r;
        for (int x = 0; x < n; ++x) {
            const std::int32_t result[4] = {quotient[sum[0]], quotient[sum[1]], quotient[sum[2]],
                                            quotient[sum[3]]};
            write(base + x * stride, result);
            // The oldest entry leaves the window; the sample r + 1 ahead takes its place.
            std::int32_t* entry = stack + 4 * ((pointer - r + d) % d);
            for (int k = 0; k < 4; ++k) {
                sum[k] -= out[k];
                out[k] -= entry[k];
            }
            read(base + edge[x], entry);
            for (int k = 0; k < 4; ++k) {
                in[k] += entry[k];
                sum[k] += in[k];
            }
            pointer = (pointer + 1) % d;
            entry = stack + 4 * pointer;
            for (int k = 0; k < 4; ++k) {
                out[k] += entry[k];
                in[k] -= entry[k];
            }
        }
    }
}

}  // namespace

template <typename Impl>
void image_unified<Impl>::blur(int radius) {
    timer t{"blur", true, 0};
    if (radius <= 0) return;
    const int w = this->width(), h = this->height();
    if (w == 0 || h == 0) return;
    // The blur walks the pixels as 32-bit values, rows 4 * width bytes apart.
    KV_IMAGE_ASSERT_FOUR_BYTES(*this);
    // Beyond this the quotient table and the window sums leave 32 bits.
    // clang-format off
    KV_IMAGE_ASSERT_H(radius<=2895);
    // clang-format on

    const int r = radius;
    const std::int32_t weights = (r + 1) * (r + 1);
    const std::int64_t pixels = std::int64_t(w) * h;
    std::vector<std::int32_t> planes[4] = {std::vector<std::int32_t>(std::size_t(pixels)),
                                           std::vector<std::int32_t>(std::size_t(pixels)),
                                           std::vector<std::int32_t>(std::size_t(pixels)),
                                           std::vector<std::int32_t>(std::size_t(pixels))};
    std::vector<std::int64_t> edge(std::size_t(std::max(w, h)));
    std::vector<std::int32_t> quotient(std::size_t(256) * std::size_t(weights));
    std::vector<std::int32_t> stack(std::size_t(4) * (2 * r + 1));
    for (std::size_t i = 0; i < quotient.size(); ++i) quotient[i] = std::int32_t(i) / weights;

    unsigned char* const first = rows_of(*this).first;
    const auto read_pixel = [first](std::int64_t index, std::int32_t* channels) {
        std::uint32_t v;
        std::memcpy(&v, first + index * 4, 4);
        for (int k = 0; k < 4; ++k) channels[k] = std::int32_t((v >> channel_shift[k]) & 0xff);
    };
    const auto write_planes = [&planes](std::int64_t index, const std::int32_t* channels) {
        for (int k = 0; k < 4; ++k) planes[k][std::size_t(index)] = channels[k];
    };
    const auto read_planes = [&planes](std::int64_t index, std::int32_t* channels) {
        for (int k = 0; k < 4; ++k) channels[k] = planes[k][std::size_t(index)];
    };
    const auto write_pixel = [first](std::int64_t index, const std::int32_t* channels) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t(channels[k]) << channel_shift[k];
        std::memcpy(first + index * 4, &v, 4);
    };
    blur_lines(h, w, w, 1, r, quotient.data(), edge.data(), stack.data(), read_pixel, write_planes);
    blur_lines(w, h, 1, w, r, quotient.data(), edge.data(), stack.data(), read_planes, write_pixel);
}

#define KV_INSTANTIATE(...) template void image_unified<__VA_ARGS__>::blur(int);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
