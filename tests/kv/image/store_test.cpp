#include <gtest/gtest.h>

#include "kv/image/image_simple.h"

TEST(store, builds) {
    kv::image_unified<kv::image_freeimage> f(3, 2, true);
    EXPECT_EQ(f.width(), 3);
}
