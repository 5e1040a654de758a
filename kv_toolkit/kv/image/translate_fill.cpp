#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kv/image/threaded_process.h"

namespace kv {
namespace {

// Writes count pixels of bpp bytes at row. For 1 and 4 bytes: single pixels up to the first
// 16-byte boundary, then whole 16-byte blocks with non-temporal stores, then single pixels up
// to the row's last; nothing outside the row.
template <int bpp>
void fill_row(unsigned char* row, int count, const unsigned char* value) {
    unsigned char* p = row;
    unsigned char* const end = row + std::int64_t(count) * bpp;
    if constexpr (bpp == 1 || bpp == 4) {
        for (; p < end && (reinterpret_cast<std::uintptr_t>(p) & 15); p += bpp)
            std::memcpy(p, value, bpp);
        __m128i block;
        if constexpr (bpp == 4) {
            std::int32_t word;
            std::memcpy(&word, value, 4);
            block = _mm_set1_epi32(word);
        } else {
            block = _mm_set1_epi8(char(value[0]));
        }
        for (; end - p >= 16; p += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p), block);
    }
    for (; p < end; p += bpp) std::memcpy(p, value, bpp);
}

}  // namespace

template <typename Impl>
void image_unified<Impl>::fill(const typename Impl::pixel_type& value) {
    constexpr int bpp = int(sizeof(typename Impl::pixel_type));
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // Its pixel is 4 bytes: a bitmap of another depth becomes 32-bit first.
        if (this->bytes_per_pixel() != 4) this->convert_to_32_bits();
    }
    const pixel_rows rows = rows_of(*this);
    const int width = this->width();
    unsigned char bytes[bpp];
    std::memcpy(bytes, &value, bpp);
    image_threaded_process<Impl>(
        *this, rect(),
        [=](image_unified<Impl>&, QRect strip) {
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                fill_row<bpp>(rows.row(y), width, bytes);
            _mm_sfence();  // the streamed rows are complete before the strip counts as done
        },
        false);
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::translated(
    int dx, int dy, const typename Impl::pixel_type& background) const {
    if (dx == 0 && dy == 0) return *this;
    constexpr int bpp = int(sizeof(typename Impl::pixel_type));
    const image_unified* source = this;
    image_unified converted;
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // The shifted image is 32-bit, whatever the depth of the source.
        if (this->bytes_per_pixel() != 4) {
            converted = *this;
            converted.convert_to_32_bits();
            source = &converted;
        }
    }
    const int width = this->width(), height = this->height();
    image_unified result(width, height, false);
    result.fill(background);
    if (source->width() != width || result.width() != width || result.height() != height)
        return result;  // no memory for the pixels

    // Result column x shows source column x + dx: one block per row.
    const std::int64_t run = std::int64_t(width) - std::abs(std::int64_t(dx));
    const std::int64_t to_x = dx > 0 ? 0 : -std::int64_t(dx), from_x = dx > 0 ? dx : 0;
    const pixel_rows from = read_rows_of(*source), to = rows_of(result);
    image_threaded_process<Impl>(
        result, result.rect(),
        [=](image_unified<Impl>&, QRect strip) {
            if (run <= 0) return;
            for (int y = strip.top(); y <= strip.bottom(); ++y) {
                const std::int64_t source_y = std::int64_t(y) - dy;
                if (source_y < 0 || source_y >= height) continue;
                std::memcpy(to.row(y) + to_x * bpp, from.row(int(source_y)) + from_x * bpp,
                            std::size_t(run) * bpp);
            }
        },
        false);
    return result;
}

#define KV_INSTANTIATE(...)                                                                  \
    template void image_unified<__VA_ARGS__>::fill(const typename __VA_ARGS__::pixel_type&); \
    template image_unified<__VA_ARGS__> image_unified<__VA_ARGS__>::translated(              \
        int, int, const typename __VA_ARGS__::pixel_type&) const;
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
