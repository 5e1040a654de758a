// The public entries: the pixel-size check, the radius test and the run-time choice of form.

#include <string>
#include <utility>

#include "kv/filters/filters.h"
#include "kv/foundation/cpu.h"
#include "kv/foundation/exception.h"
#include "kv/image/image_assert.h"

namespace kv {
namespace {

using simple1 = image_simple<1, unsigned char>;
using simple4 = image_simple<4, unsigned char>;

// The SSE2 and the AVX2 form of one entry for one store.
template <typename Impl>
struct forms;
// Each pair holds the SSE2 form first and the AVX2 form second, and run_form picks between them.
// This store has only 1-byte members, so naming a 4-byte entry for it gives no member to compile
// against.
template <>
struct forms<simple1> {
    static constexpr auto blur_box_bpp1 = std::make_pair(blur_box_bpp1_sse2, blur_box_bpp1_avx2);
    static constexpr auto blur_transparent_adjacent_bpp1 = std::make_pair(
        blur_transparent_adjacent_bpp1_sse2_simple1, blur_transparent_adjacent_bpp1_avx2_simple1);
    static constexpr auto shrink_from_transparent_bpp1 = std::make_pair(
        shrink_from_transparent_bpp1_sse2_simple1, shrink_from_transparent_bpp1_avx2_simple1);
};
// A 4-byte store, so only the 4-byte members are given.
template <>
struct forms<simple4> {
    static constexpr auto blur_box_bpp4 =
        std::make_pair(blur_box_bpp4_sse2_simple4, blur_box_bpp4_avx2_simple4);
    static constexpr auto blur_transparent_adjacent_bpp4 = std::make_pair(
        blur_transparent_adjacent_bpp4_sse2_simple4, blur_transparent_adjacent_bpp4_avx2_simple4);
    static constexpr auto shrink_from_transparent_bpp4 = std::make_pair(
        shrink_from_transparent_bpp4_sse2_simple4, shrink_from_transparent_bpp4_avx2_simple4);
};
// Only the 4-byte members exist for this store.
template <>
struct forms<image_crossbreed> {
    static constexpr auto blur_box_bpp4 =
        std::make_pair(blur_box_bpp4_sse2_crossbreed, blur_box_bpp4_avx2_crossbreed);
    static constexpr auto blur_transparent_adjacent_bpp4 =
        std::make_pair(blur_transparent_adjacent_bpp4_sse2_crossbreed,
                       blur_transparent_adjacent_bpp4_avx2_crossbreed);
    static constexpr auto shrink_from_transparent_bpp4 = std::make_pair(
        shrink_from_transparent_bpp4_sse2_crossbreed, shrink_from_transparent_bpp4_avx2_crossbreed);
};
// This store's images may hold 1-byte or 4-byte pixels, so it carries both sets. Its
// shrink_from_transparent_bpp4 pair runs the feathering passes under the shrink timer name.
template <>
struct forms<image_freeimage> {
    static constexpr auto blur_box_bpp1 =
        std::make_pair(blur_box_bpp1_sse2_freeimage, blur_box_bpp1_avx2_freeimage);
    static constexpr auto blur_box_bpp4 =
        std::make_pair(blur_box_bpp4_sse2_freeimage, blur_box_bpp4_avx2_freeimage);
    static constexpr auto blur_transparent_adjacent_bpp1 =
        std::make_pair(blur_transparent_adjacent_bpp1_sse2_freeimage,
                       blur_transparent_adjacent_bpp1_avx2_freeimage);
    static constexpr auto blur_transparent_adjacent_bpp4 =
        std::make_pair(blur_transparent_adjacent_bpp4_sse2_freeimage,
                       blur_transparent_adjacent_bpp4_avx2_freeimage);
    static constexpr auto shrink_from_transparent_bpp1 = std::make_pair(
        shrink_from_transparent_bpp1_sse2_freeimage, shrink_from_transparent_bpp1_avx2_freeimage);
    static constexpr auto shrink_from_transparent_bpp4 = std::make_pair(
        shrink_from_transparent_bpp4_sse2_freeimage, shrink_from_transparent_bpp4_avx2_freeimage);
};

// Window sums of bytes must fit in an int.
void check_radius(const char* filter, int radius) {
    // A radius equal to filter_radius_max still passes; only a larger one throws. The message
    // names the filter and both numbers.
    if (radius > filter_radius_max)
        throw exception(std::string("ERROR: ") + filter + " radius " + std::to_string(radius) +
                        " is too large; the largest is " + std::to_string(filter_radius_max) + ".");
}

// The entries' common part: nothing for a radius of 0 or less, else the radius check and the
// form the processor allows.
template <typename Pair, typename Image, typename... Passes>
void run_form(const char* filter, const Pair& pair, Image& img, int radius, Passes... passes) {
    // Zero or negative radii are not errors: the image stays untouched, and no check or pass runs.
    if (radius <= 0) return;
    // The check comes before the form is called, so a too-large radius throws before any pixel
    // changes. The form is then chosen by the processor's AVX2 report, on every call.
    check_radius(filter, radius);
    (simd_support::instance().avx2 ? pair.second : pair.first)(img, radius, passes...);
}

}  // namespace

// The assert admits 4-byte images. For image_freeimage the constexpr branch below sends them to
// the 4-byte blur. For simple1 that branch is compiled out.
template <typename Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==1||img.bytes_per_pixel()==4);
    // clang-format on
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // A 32-bit bitmap passes the check above: its pixels take the 4-byte blur.
        if (img.bytes_per_pixel() == 4) return blur_box_bpp4(img, radius, rows, columns);
    }
    // The redirected path reaches run_form through blur_box_bpp4 under the same "blur_box" name,
    // so the radius rules and the message are the same on both paths.
    run_form("blur_box", forms<Impl>::blur_box_bpp1, img, radius, rows, columns);
}

// Requires 4-byte pixels; the rows and columns flags go unchanged to the chosen form.
template <typename Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==4);
    // clang-format on
    run_form("blur_box", forms<Impl>::blur_box_bpp4, img, radius, rows, columns);
}

// Takes no pass flags, so the chosen form always runs both its rows and its columns pass.
template <typename Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==1);
    // clang-format on
    run_form("blur_transparent_adjacent", forms<Impl>::blur_transparent_adjacent_bpp1, img, radius);
}

// The 4-byte forms change only the alpha of covered pixels.
template <typename Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==4);
    // clang-format on
    run_form("blur_transparent_adjacent", forms<Impl>::blur_transparent_adjacent_bpp4, img, radius);
}

// Its forms run the erosion passes: row marks followed by column clearing.
template <typename Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==1);
    // clang-format on
    run_form("shrink_from_transparent", forms<Impl>::shrink_from_transparent_bpp1, img, radius);
}

// These forms share the 4-byte feathering passes and differ from blur_transparent_adjacent_bpp4
// only in their timer name.
template <typename Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius) {
    // clang-format off
    KV_IMAGE_ASSERT_H(img.bytes_per_pixel()==4);
    // clang-format on
    run_form("shrink_from_transparent", forms<Impl>::shrink_from_transparent_bpp4, img, radius);
}

// The templates are defined in this file, so this file emits only the combinations listed here.
// Each one needs a matching forms member. blur_box_bpp1 on image_freeimage calls the blur_box_bpp4
// instance emitted below.
template void blur_box_bpp1(image_unified<simple1>&, int, bool, bool);
template void blur_box_bpp1(image_unified<image_freeimage>&, int, bool, bool);
template void blur_box_bpp4(image_unified<simple4>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_crossbreed>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_freeimage>&, int, bool, bool);
template void blur_transparent_adjacent_bpp1(image_unified<simple1>&, int);
template void blur_transparent_adjacent_bpp1(image_unified<image_freeimage>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<simple4>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<image_crossbreed>&, int);
template void blur_transparent_adjacent_bpp4(image_unified<image_freeimage>&, int);
template void shrink_from_transparent_bpp1(image_unified<simple1>&, int);
template void shrink_from_transparent_bpp1(image_unified<image_freeimage>&, int);
template void shrink_from_transparent_bpp4(image_unified<simple4>&, int);
template void shrink_from_transparent_bpp4(image_unified<image_crossbreed>&, int);
template void shrink_from_transparent_bpp4(image_unified<image_freeimage>&, int);

}  // namespace kv
