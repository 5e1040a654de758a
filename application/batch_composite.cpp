/*
 * Flattens an image with alpha over white in place. An image with other than 4 bytes per pixel, or
 * whose fourth byte is zero everywhere, is left untouched. Otherwise image_threaded_process hands
 * each worker a run of pixels, and each byte of a pixel that is not opaque is blended with the
 * background byte of the same position.
 */
#include "batch_composite.h"

#include "kv/image/float_to_int.h"

namespace {

using image = kv::image_unified<kv::image_freeimage>;

// Stops at the first pixel with any alpha, which for most images is the first one.
bool alpha_unused(const image& picture) {
    const int w = picture.width(), h = picture.height();
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = picture.row(y);
        for (int x = 0; x < w; ++x, p += 4)
            if (p[3] != 0) return false;
    }
    return true;
}

}  // namespace

void composite_over_white(image& picture) {
    if (picture.bytes_per_pixel() != 4 || alpha_unused(picture)) return;
    const kv::pixel_argb background = 0xffffffffu;
    kv::image_threaded_process<kv::image_freeimage>(
        picture, [background](image&, kv::unified_pixel_iterator<kv::image_freeimage> begin,
                              kv::unified_pixel_iterator<kv::image_freeimage> end, unsigned int) {
            const auto* bg = reinterpret_cast<const unsigned char*>(&background);
            for (unsigned char* p = begin.bytes(); p < end.bytes(); p += 4) {
                if (p[3] == 255) continue;
                const float a = p[3];
                // With alpha 128 and a byte of 0, that byte becomes 127; the alpha byte becomes
                // round(48769 × 0.003921569) = 191.
                for (int k = 0; k < 4; ++k)
                    p[k] = kv::saturated_byte(
                        kv::rounded_even(((255.0f - a) * bg[k] + a * p[k]) * 0.003921569f));
            }
        });
}
