#include <gtest/gtest.h>

#include <sys/resource.h>

#include "kv/image/image_simple.h"
#include "kv/image/memory_reuse.h"

namespace {

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// Makes and fills a 64 MB bitmap (16,384 pages); the fresh pages it cost.
long fresh_pages_of_a_bitmap() {
    const long before = minor_faults();
    kv::image_unified<kv::image_freeimage> image(4096, 4096, false);
    EXPECT_TRUE(image.is_valid());
    for (int y = 0; y < image.height(); ++y) image.row(y)[0] = 1;
    return minor_faults() - before;
}

// Fault: the toolkit changed the allocator of the whole process as soon as it made an image.
// It leaves it alone (every bitmap costs fresh pages) until the program opts in; from then on
// the second image of a batch reuses the pages of the first.
TEST(image_memory, freed_bitmaps_are_reused_once_the_program_asks) {
    fresh_pages_of_a_bitmap();
    EXPECT_GT(fresh_pages_of_a_bitmap(), 16000);
    kv::keep_freed_image_memory();
    fresh_pages_of_a_bitmap();
    EXPECT_LT(fresh_pages_of_a_bitmap(), 1000);
}
