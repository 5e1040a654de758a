#include "kv/image/memory_reuse.h"

#include <malloc.h>

namespace kv {

void keep_freed_image_memory() {
    // Blocks above the mmap threshold (at most 32 MB) would be unmapped when freed: no block
    // is mmapped on its own, and free space at the heap's top is kept up to the bound. One
    // arena: a bitmap decoded on a worker thread reuses the same heap as one made here.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace kv
