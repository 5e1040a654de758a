#include "kv/decoder/allocation_watch.h"

#include "kv/decoder/protocol.h"

#include <cerrno>
#include <cstddef>

// The decoder's malloc family: glibc's own, with a note of every failure. Defined in the
// executable, these take the place of the C library's for every library the decoder loads
// (C++'s operator new calls malloc); free stays glibc's, which owns every block.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace kv::decoder {

namespace {

std::uint32_t* watched = nullptr;

void* noted(void* block, std::size_t size) {
    if (!block && size && watched) mark(*watched);
    return block;
}

}  // namespace

void watch_allocations(std::uint32_t* flag) {
    watched = flag;
}

}  // namespace kv::decoder

using kv::decoder::noted;

extern "C" {

void* malloc(std::size_t size) {
    return noted(__libc_malloc(size), size);
}

void* calloc(std::size_t count, std::size_t size) {
    return noted(__libc_calloc(count, size), std::size_t(count && size));
}

void* realloc(void* block, std::size_t size) {
    return noted(__libc_realloc(block, size), size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return noted(__libc_memalign(alignment, size), size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return noted(__libc_memalign(alignment, size), size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* made = noted(__libc_memalign(alignment, size), size);
    if (!made && size) return ENOMEM;
    *block = made;
    return 0;
}

}  // extern "C"
