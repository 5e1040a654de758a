#pragma once

#include <cstdint>

namespace kv {

// Half of the machine's physical memory as the program reads it (the page count): the most that
// one file's load may take, and the most address space a helper process (the metadata tool, a
// decoder) is given. UINT64_MAX where the memory is not known.
std::uint64_t memory_bound();

}  // namespace kv
