#include <gtest/gtest.h>

#include "batch_composite.h"

namespace {

using image = kv::image_unified<kv::image_freeimage>;

// A 64 x 64 image, so that every worker gets rows, filled with fill but for the pixel at (x, y).
image filled(kv::pixel_argb fill, int x, int y, kv::pixel_argb other) {
    image picture(64, 64, false);
    for (int row = 0; row < 64; ++row)
        for (int col = 0; col < 64; ++col) picture.get(col, row) = fill;
    picture.get(x, y) = other;
    return picture;
}

}  // namespace

TEST(batch_composite, pixels_over_white) {
    struct pixel_case {
        const char* what;
        kv::pixel_argb in, out;
    };
    const pixel_case cases[] = {
        {"opaque stays", 0xff102030u, 0xff102030u},
        {"transparent turns white", 0x00102030u, 0xffffffffu},
        // (127 * 255 + 128 * p) * 0.003921569, rounded; alpha 255 - a + a * a / 255.
        {"half transparent, lighter", 0x80c86400u, 0xbfe3b17fu},
        {"nearly opaque", 0xfe000000u, 0xfe010101u},
        // The colour bytes come to 127.502: rounded, not truncated.
        {"half transparent, rounded up", 0x80010101u, 0xbf808080u},
    };
    for (const pixel_case& c : cases) {
        SCOPED_TRACE(c.what);
        // One opaque pixel: the image has alpha.
        image picture = filled(c.in, 0, 0, 0xff000000u);
        composite_over_white(picture);
        EXPECT_EQ(picture.get(0, 0), 0xff000000u);
        for (int y : {0, 31, 63}) EXPECT_EQ(picture.get(63, y), c.out) << y;
    }
}

// A fourth byte that is 0 in every pixel is no alpha: the colours stay. One pixel with alpha
// makes it alpha again.
TEST(batch_composite, alpha_zero_everywhere_counts_as_opaque) {
    image unused = filled(0x00c86400u, 63, 63, 0x00102030u);
    composite_over_white(unused);
    EXPECT_EQ(unused.get(0, 0), 0x00c86400u);
    EXPECT_EQ(unused.get(63, 63), 0x00102030u);

    image used = filled(0x00c86400u, 63, 63, 0x01102030u);
    composite_over_white(used);
    EXPECT_EQ(used.get(0, 0), 0xffffffffu);
    EXPECT_EQ(used.get(40, 20), 0xffffffffu);
}
