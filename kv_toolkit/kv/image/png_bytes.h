#pragma once

#include <cstdint>

namespace kv {

// PNG file bytes handed between an image and the toolkit's PNG codec. A block made by
// image_unified::encode_png comes from malloc: its receiver releases it with free. No bytes:
// data null and size 0.
struct png_bytes {
    unsigned char* data = nullptr;
    std::uint64_t size = 0;
};

}  // namespace kv
