#include <gtest/gtest.h>

#include <sys/resource.h>

#include "kv/image/image_simple.h"

namespace {

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// The second image of a batch reuses the pages of the first: making and filling a 64 MB bitmap
// again costs no fresh pages (16,384 of them the first time).
TEST(image_memory, freed_bitmaps_are_reused) {
    const auto make = [] {
        kv::image_unified<kv::image_freeimage> image(4096, 4096, false);
        ASSERT_TRUE(image.is_valid());
        for (int y = 0; y < image.height(); ++y) image.row(y)[0] = 1;
    };
    make();
    const long before = minor_faults();
    make();
    EXPECT_LT(minor_faults() - before, 1000);
}
