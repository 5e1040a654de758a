#pragma once

// The toolkit's image filters: box blur, feathering next to transparency, erosion from
// transparency and the artificial drop shadow. Each entry checks the pixel size, returns for a
// radius of 0 or less and runs the AVX2 form where the processor has it, else the SSE2 form;
// the forms are public so that both can be called by name. The image_unified members
// (blur_box, blur_transparent_adjacent, shrink_from_transparent, shadow_artificial) pick the
// entry by pixel size.

#include "kv/image/image_unified.h"
#include "kv/image/pixel.h"

namespace kv {

namespace filters {
using gray_image = image_unified<image_simple<1, unsigned char>>;
using bgra_image = image_unified<image_simple<4, unsigned char>>;
using freeimage_image = image_unified<image_freeimage>;
using crossbreed_image = image_unified<image_crossbreed>;
}  // namespace filters

// The largest radius whose window sums of bytes, 255 * (2r + 1), fit in an int; larger radii
// throw kv::exception.
constexpr int filter_radius_max = (0x7fffffff / 255 - 1) / 2;

// Box blur: every byte becomes the mean of its (2r+1) x (2r+1) square, edges repeated; rows
// and columns switch the two passes. For image_simple<1> and 1-byte FreeImage bitmaps.
template <typename Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns);
// For image_simple<4>, image_crossbreed and 32-bit FreeImage bitmaps.
template <typename Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns);

// Feathering: covered pixels next to transparency fade out over the radius; transparent
// pixels and colour bytes stay as they are.
template <typename Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius);
template <typename Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius);

// Erosion: a byte becomes 0 where its (2r+1) x (2r+1) square holds a 0.
template <typename Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius);
// No member reaches the 4-byte entries; they run the 4-byte feathering passes.
template <typename Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius);

// The forms.
void blur_box_bpp1_sse2(filters::gray_image& img, int radius, bool rows, bool columns);
void blur_box_bpp1_avx2(filters::gray_image& img, int radius, bool rows, bool columns);
void blur_box_bpp1_sse2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns);
void blur_box_bpp1_avx2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns);
void blur_box_bpp4_sse2_simple4(filters::bgra_image& img, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_simple4(filters::bgra_image& img, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius, bool rows,
                                   bool columns);
void blur_box_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius, bool rows,
                                   bool columns);
void blur_box_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns);
void blur_box_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius, bool rows,
                                  bool columns);

void blur_transparent_adjacent_bpp1_sse2_simple1(filters::gray_image& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_simple1(filters::gray_image& img, int radius);
void blur_transparent_adjacent_bpp1_sse2_freeimage(filters::freeimage_image& img, int radius);
void blur_transparent_adjacent_bpp1_avx2_freeimage(filters::freeimage_image& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_simple4(filters::bgra_image& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_simple4(filters::bgra_image& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius);
void blur_transparent_adjacent_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius);
void blur_transparent_adjacent_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius);

void shrink_from_transparent_bpp1_sse2_simple1(filters::gray_image& img, int radius);
void shrink_from_transparent_bpp1_avx2_simple1(filters::gray_image& img, int radius);
void shrink_from_transparent_bpp1_sse2_freeimage(filters::freeimage_image& img, int radius);
void shrink_from_transparent_bpp1_avx2_freeimage(filters::freeimage_image& img, int radius);
void shrink_from_transparent_bpp4_sse2_simple4(filters::bgra_image& img, int radius);
void shrink_from_transparent_bpp4_avx2_simple4(filters::bgra_image& img, int radius);
void shrink_from_transparent_bpp4_sse2_crossbreed(filters::crossbreed_image& img, int radius);
void shrink_from_transparent_bpp4_avx2_crossbreed(filters::crossbreed_image& img, int radius);
void shrink_from_transparent_bpp4_sse2_freeimage(filters::freeimage_image& img, int radius);
void shrink_from_transparent_bpp4_avx2_freeimage(filters::freeimage_image& img, int radius);

// Drop shadow on a view of 4-byte pixels: the alpha, blurred and strengthened, minus a shifted,
// smeared and blurred copy of it, is added to the alpha; colour bytes are scaled by their
// alpha. The blur, mask and smear fractions and the shift are of the larger side. Each form
// prepares mask and shadow on a pool of two threads of its own; its timers report on standard
// output. Not for two threads at once.
void shadow_artificial_sse2(image_access<pixel_argb> view, float strength, float shadow_blur,
                            float mask_blur, float mask_shift, float mask_smear);
void shadow_artificial_avx2(image_access<pixel_argb> view, float strength, float shadow_blur,
                            float mask_blur, float mask_shift, float mask_smear);

}  // namespace kv
