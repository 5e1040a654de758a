/*
 * Gamma correction and a black/white point stretch for unified images, with the lookup tables and
 * histogram search they use. Both operations first check the store's pixel size and print one line
 * to standard output instead of touching an unsupported layout. Pixel work runs through
 * image_threaded_process in strips; the colour passes treat a pixel as four channels and change
 * only the first three. Each step's time is recorded as a timer lap.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#include "kv/foundation/timer.h"
#include "kv/image/threaded_process.h"
#include "kv/image/tone.h"

namespace kv {

// Each entry is (i / 255)^exponent scaled back to 0..255 and rounded: exponent 0.5 maps 64 to
// 127.75, stored as 128.
std::array<unsigned char, 256> gamma_table_8(float exponent) {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const float v = std::pow(float(i) / 255.0f, exponent) * 255.0f;
        table[std::size_t(i)] = static_cast<unsigned char>(static_cast<int>(std::round(v)));
    }
    return table;
}

// The same curve over 0..65535 in double precision: exponent 2 maps 32768 to 16384.25, stored as
// 16384.
std::vector<std::int32_t> gamma_table_16(float exponent) {
    std::vector<std::int32_t> table(65536);
    for (int i = 0; i < 65536; ++i) {
        const double v = std::pow(double(i) / 65535.0, double(exponent)) * 65535.0;
        table[std::size_t(i)] = static_cast<std::int32_t>(std::round(v));
    }
    return table;
}

black_white_points find_black_white(const std::vector<std::int64_t>& histogram,
                                    std::int64_t limit) {
    // Black is the bin just below the one where the count from the low end first passes limit;
    // white is the bin just above the matching bin from the high end.
    const int last = int(histogram.size()) - 1;
    // With limit at or above the total count, neither loop breaks, leaving black at the last bin
    // and white at 0.
    int black = last, white = 0;
    std::int64_t sum = 0;
    for (int i = 0; i <= last; ++i) {
        sum += histogram[std::size_t(i)];
        if (sum > limit) {
            // E.g. limit 10 with bins 0..2 holding 5 each: the sum passes 10 at bin 2, so black is
            // bin 1, returned as 1/3.
            black = i == 0 ? 0 : i - 1;
            break;
        }
    }
    sum = 0;
    for (int i = last; i >= 0; --i) {
        sum += histogram[std::size_t(i)];
        if (sum > limit) {
            white = i == last ? last : i + 1;
            break;
        }
    }
    return {float(black) / 3.0f, float(white) / 3.0f};
}

namespace {

// The channel stretched and truncated toward zero into 0..top; a non-finite result gives 0.
template <typename C>
C stretched(C value, float black, float scale, float top) {
    // E.g. black 10 and white 200 on 8-bit channels: scale is 255/190, so value 100 becomes 90 ×
    // 1.342 = 120.8, stored as 120; value 5 goes negative and gives 0.
    const float v = (float(value) - black) * scale;
    // Also catches NaN, which arises when black equals white and value equals black (0 ×
    // infinity).
    if (!(v > 0.0f)) return 0;
    if (v >= top) return C(top);
    return C(v);
}

template <typename Impl>
constexpr int fixed_pixel_size() {
    if constexpr (std::is_same_v<Impl, image_simple<1, unsigned char>>) return 1;
    if constexpr (std::is_same_v<Impl, image_simple<3, unsigned char>>) return 3;
    return 0;
}

void unsupported(const char* what, int bpp, const char* sizes) {
    std::cout << what << " does not support images with " << bpp << " bytes per pixel. Only "
              << sizes << " bytes per pixel are supported." << std::endl;
}

// Every pixel of four channels of C: the first three (the colours) become lookup(value); alpha
// stays.
template <typename C, typename Impl, typename Lookup>
void map_colours(image_unified<Impl>& image, const Lookup& lookup) {
    image_threaded_process<Impl>(image,
                                 [&lookup](image_unified<Impl>&, unified_pixel_iterator<Impl> begin,
                                           unified_pixel_iterator<Impl> end, unsigned int) {
                                     auto* p = reinterpret_cast<C*>(begin.bytes());
                                     auto* stop = reinterpret_cast<C*>(end.bytes());
                                     for (; p < stop; p += 4)
                                         for (int c = 0; c < 3; ++c) p[c] = C(lookup(p[c]));
                                 });
}

// Black and white point of the counted histogram, then the stretch of the colour channels.
template <typename C, typename Impl>
void stretch_colours(image_unified<Impl>& image, const std::vector<std::int64_t>& histogram,
                     std::int64_t limit, timer& t) {
    // Lapped here because the histogram was counted just before this call.
    t.lap("count pixel brightness", 0);
    const black_white_points points = find_black_white(histogram, limit);
    const float top = float(std::numeric_limits<C>::max());
    const float black = points.black, scale = top / (points.white - points.black);
    t.lap("calculate black and white point", 0);
    map_colours<C>(image, [=](C value) { return stretched(value, black, scale, top); });
}

}  // namespace

template <typename Impl>
void image_unified<Impl>::gamma(float exponent) {
    timer t("gamma", true, 0);
    const int bpp = this->bytes_per_pixel();
    // A fixed 1-byte store passes; fixed 3-byte stores and any other byte count are refused.
    if (fixed_pixel_size<Impl>() == 3 || (bpp != 1 && bpp != 4 && bpp != 8))
        return unsupported("gamma", bpp, "1, 4 or 8");

    // 8 bytes a pixel means four 16-bit channels, so each channel value indexes one of the 65536
    // entries.
    if (bpp == 8) {
        const std::vector<std::int32_t> table = gamma_table_16(exponent);
        t.lap("calc gamma lut 16bit", 0);
        map_colours<std::uint16_t>(*this, [&table](std::uint16_t v) { return table[v]; });
    } else {
        const std::array<unsigned char, 256> table = gamma_table_8(exponent);
        t.lap("calc gamma lut 8bit", 0);
        // With 4 bytes, alpha is kept; with 1 byte, each byte is a single grey channel and every
        // byte is mapped.
        if (bpp == 4)
            map_colours<unsigned char>(*this, [&table](unsigned char v) { return table[v]; });
        else
            image_threaded_process<Impl>(
                *this, [&table](image_unified<Impl>&, unified_pixel_iterator<Impl> begin,
                                unified_pixel_iterator<Impl> end, unsigned int) {
                    for (unsigned char* p = begin.bytes(); p < end.bytes(); ++p) *p = table[*p];
                });
    }
    t.lap("apply lut", 0);
}

template <typename Impl>
void image_unified<Impl>::adjust_black_white(float percent) {
    timer t("adjust_black_white", true, 0);
    const int bpp = this->bytes_per_pixel();
    if (fixed_pixel_size<Impl>() != 0 || (bpp != 4 && bpp != 8))
        return unsupported("adjust_black_white", bpp, "4 or 8");

    const std::int64_t pixels = std::int64_t(this->width()) * this->height();
    // Pixels that may be clipped at each end, truncated: 1000 × 1000 pixels at 0.5 percent give
    // 5000.
    const auto limit_of = [&] { return std::int64_t(percent / 100.0f * float(pixels)); };

    if (bpp == 4) {
        // Three 8-bit channels sum to 0..765; the top sum of 765 is folded into bin 764.
        std::vector<std::int64_t> histogram(765, 0);
        for (int y = 0; y < this->height(); ++y) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(this->row(y));
            for (int x = 0; x < this->width(); ++x, p += 4)
                ++histogram[std::min(unsigned(p[0]) + p[1] + p[2], 764u)];
        }
        stretch_colours<unsigned char>(*this, histogram, limit_of(), t);
    } else {
        // 3 × 65535 = 196605, so the brightest sum is folded into the last bin, 196604, by the min
        // below.
        constexpr std::size_t bins = 196605;
        std::vector<std::int64_t> histogram(bins, 0);
        std::mutex merge;
        // Each strip counts into its own histogram and adds it to the shared one under the mutex,
        // so strips never update the same bins at once.
        image_threaded_process<Impl>(
            *this, [&histogram, &merge](image_unified<Impl>&, unified_pixel_iterator<Impl> begin,
                                        unified_pixel_iterator<Impl> end, unsigned int) {
                std::vector<std::int64_t> own(bins, 0);
                auto* p = reinterpret_cast<const std::uint16_t*>(begin.bytes());
                auto* stop = reinterpret_cast<const std::uint16_t*>(end.bytes());
                for (; p < stop; p += 4)
                    ++own[std::min<std::size_t>(std::size_t(p[0]) + p[1] + p[2], bins - 1)];
                std::lock_guard<std::mutex> lock(merge);
                for (std::size_t i = 0; i < bins; ++i) histogram[i] += own[i];
            });
        stretch_colours<std::uint16_t>(*this, histogram, limit_of(), t);
    }
    t.lap("adjust image", 0);
}

// Explicit instantiations for every store KV_FOR_EACH_IMAGE_STORE lists, since these member
// templates are defined only in this file.
#define KV_INSTANTIATE(...)                                 \
    template void image_unified<__VA_ARGS__>::gamma(float); \
    template void image_unified<__VA_ARGS__>::adjust_black_white(float);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
