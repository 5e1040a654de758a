#pragma once

#include <cstdint>
#include <vector>

namespace kv::decoder {

// Where a file's bytes came from: the file's open descriptor (-1 for none), and the positions at
// which the bytes differ from it (hidden thumbnails). A decoder maps such a file itself, where
// it still is of the bytes' size, in place of a copy of them.
struct file_origin {
    int descriptor = -1;
    std::vector<std::uint64_t> changed;
};

}  // namespace kv::decoder
