#pragma once

#include "kv/foundation/assert.h"

// Assertion texts of the image layer name the image module, whichever of its files the check
// sits in: the header's name for inline and template code, the implementation's otherwise.
#define KV_IMAGE_ASSERT_H(expr)                                                                 \
    ::kv::assert_impl((expr), "../kv_toolkit/kv/image_simple.h", __LINE__, __PRETTY_FUNCTION__, \
                      #expr)
#define KV_IMAGE_ASSERT_CPP(expr)                                                                 \
    ::kv::assert_impl((expr), "../kv_toolkit/kv/image_simple.cpp", __LINE__, __PRETTY_FUNCTION__, \
                      #expr)

// Refuses an image whose pixels are not 4 bytes wide, in the name of the calling member.
#define KV_IMAGE_ASSERT_FOUR_BYTES(image)                                                          \
    ::kv::assert_impl((image).bytes_per_pixel() == 4, "../kv_toolkit/kv/image_simple.h", __LINE__, \
                      __PRETTY_FUNCTION__, "bytes_per_pixel()==4")
