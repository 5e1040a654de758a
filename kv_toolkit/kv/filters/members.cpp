// The filter members of image_unified: the entry by the image's pixel size.

#include <type_traits>

#include "kv/filters/filters.h"
#include "kv/foundation/cpu.h"
#include "kv/foundation/exception.h"
#include "kv/image/image_assert.h"

namespace kv {
namespace {

// True only for the 1-byte image_simple, whose single pixel size is fixed by its type, so its
// members go to the 1-byte entries without a run-time check.
template <typename Impl>
constexpr bool is_simple1 = std::is_same_v<Impl, image_simple<1, unsigned char>>;
template <typename Impl>
constexpr bool is_freeimage = std::is_same_v<Impl, image_freeimage>;

}  // namespace

template <typename Impl>
void image_unified<Impl>::blur_box(int radius, bool rows, bool columns) {
    // Returns before any pixel-size check, so a radius of 0 or less never throws, whatever the
    // bitmap's pixel size.
    if (radius <= 0) return;
    if constexpr (is_simple1<Impl>) {
        blur_box_bpp1(*this, radius, rows, columns);
    } else if constexpr (is_freeimage<Impl>) {
        // A FreeImage bitmap's pixel size is known only at run time; only 4 and 1 have entries,
        // and any other size throws.
        const int bpp = this->bytes_per_pixel();
        if (bpp == 4)
            blur_box_bpp4(*this, radius, rows, columns);
        else if (bpp == 1)
            blur_box_bpp1(*this, radius, rows, columns);
        else
            throw exception("ERROR: box blur currently only available for a bpp of 1 or 4.");
    } else {
        // image_simple<4> and image_crossbreed always hold 4-byte pixels.
        blur_box_bpp4(*this, radius, rows, columns);
    }
}

template <typename Impl>
void image_unified<Impl>::blur_transparent_adjacent(int radius) {
    if (radius <= 0) return;
    if constexpr (is_simple1<Impl>) {
        blur_transparent_adjacent_bpp1(*this, radius);
    } else if constexpr (is_freeimage<Impl>) {
        const int bpp = this->bytes_per_pixel();
        if (bpp == 1)
            blur_transparent_adjacent_bpp1(*this, radius);
        else if (bpp == 4)
            blur_transparent_adjacent_bpp4(*this, radius);
        else
            throw exception(
                "ERROR: blur_transparent_adjacent currently only available for a bpp of 1 or 4.");
    } else {
        blur_transparent_adjacent_bpp4(*this, radius);
    }
}

template <typename Impl>
void image_unified<Impl>::shrink_from_transparent(int radius) {
    if (radius <= 0) return;
    // Only the 1-byte types can take this branch; image_simple<4> and image_crossbreed fall
    // straight through to the throw, so no member reaches the 4-byte entries.
    if constexpr (is_simple1<Impl> || is_freeimage<Impl>) {
        if (this->bytes_per_pixel() == 1) return shrink_from_transparent_bpp1(*this, radius);
    }
    throw exception("ERROR: shrink_from_transparent currently only available for a bpp of 1.");
}

template <typename Impl>
void image_unified<Impl>::shadow_artificial(float strength, float shadow_blur, float mask_blur,
                                            float mask_shift, float mask_smear) {
    // Lets the assertion's expression call bytes_per_pixel() by that name from inside this member.
    const auto bytes_per_pixel = [this] { return this->bytes_per_pixel(); };
    // clang-format off
    KV_IMAGE_ASSERT_H(bytes_per_pixel()==4);
    // clang-format on
    if (strength <= 0) return;  // a NaN strength goes on: its products become 0
    // For image_simple<1> no branch below assigns it, so it keeps its default value.
    image_access<pixel_argb> view;
    if constexpr (is_freeimage<Impl>) {
        view = this->to_image_access_argb32();
    } else if constexpr (std::is_same_v<Impl, image_crossbreed>) {
        // Taken here: a QImage that shares its pixels detaches on this thread.
        view = this->to_image_access();
    } else if constexpr (!is_simple1<Impl>) {
        // Pixels of image_simple<4> are taken as packed rows: a row padding of 0.
        view = {reinterpret_cast<pixel_argb*>(this->data), this->width(), this->height(), 0};
    }
    // An empty or unset view ends here, before either form is chosen, so the forms' own check is
    // not reached for it.
    if (!view.data || view.width <= 0 || view.height <= 0) return;
    (simd_support::instance().avx2 ? shadow_artificial_avx2 : shadow_artificial_sse2)(
        view, strength, shadow_blur, mask_blur, mask_shift, mask_smear);
}

// The members are defined in this file, so each image type needs an explicit instantiation here
// for callers in other files to link.
#define KV_INSTANTIATE_FILTERS(...)                                           \
    template void image_unified<__VA_ARGS__>::blur_box(int, bool, bool);      \
    template void image_unified<__VA_ARGS__>::blur_transparent_adjacent(int); \
    template void image_unified<__VA_ARGS__>::shrink_from_transparent(int);   \
    template void image_unified<__VA_ARGS__>::shadow_artificial(float, float, float, float, float);
KV_INSTANTIATE_FILTERS(image_simple<1, unsigned char>)
KV_INSTANTIATE_FILTERS(image_simple<4, unsigned char>)
KV_INSTANTIATE_FILTERS(image_freeimage)
KV_INSTANTIATE_FILTERS(image_crossbreed)

}  // namespace kv
