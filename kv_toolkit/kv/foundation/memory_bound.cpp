#include "kv/foundation/memory_bound.h"

#include <unistd.h>

namespace kv {

std::uint64_t memory_bound() {
    // Linux: the physical memory from the page count.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    return std::uint64_t(pages) * std::uint64_t(page_size) / 2;
}

}  // namespace kv
