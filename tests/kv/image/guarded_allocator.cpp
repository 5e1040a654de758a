// The process's malloc family replaced by one that guards every block: FreeImage and libjpeg are
// not instrumented, so AddressSanitizer would not see them write past a block. Each block has
// guard bytes before and after it, checked when it is freed or reallocated and, for every live
// block, by guarded_blocks_check(); a block found overwritten aborts the process with a line on
// standard error. Linked without AddressSanitizer, whose allocator it would replace.
#include "guarded_allocator.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

constexpr std::size_t guard_size = 32;
constexpr unsigned char guard_byte = 0xA7;
constexpr std::uint64_t header_mark = 0x6775617264656421;  // "guarded!"

// Just before the block: the list of live blocks, what __libc_memalign gave, the size asked for
// and the guard before the block. The guard after it follows the block's last byte.
struct header {
    header* previous;
    header* next;
    void* raw;
    std::size_t size;
    std::uint64_t mark;
    unsigned char guard[guard_size];
};

header live = {&live, &live, nullptr, 0, header_mark, {}};
std::atomic_flag lock = ATOMIC_FLAG_INIT;

// Taken by one thread at a time; a signal handler that allocates on the thread holding it (a
// crash or interrupt report) goes on without it rather than wait for ever.
thread_local bool holding = false;

struct held {
    bool taken = false;
    held() {
        if (holding) return;
        while (lock.test_and_set(std::memory_order_acquire)) {
        }
        holding = taken = true;
    }
    ~held() {
        if (!taken) return;
        holding = false;
        lock.clear(std::memory_order_release);
    }
};

// Called with the lock held, which it lets go: the crash handler allocates.
[[noreturn]] void overwritten(const header* block, const char* where) {
    char line[120];
    const int length = snprintf(line, sizeof line,
                                "guarded allocator: the guard %s the block at %p was overwritten\n",
                                where, static_cast<const void*>(block + 1));
    if (length > 0) (void)!write(2, line, std::size_t(length));
    holding = false;
    lock.clear(std::memory_order_release);
    std::abort();
}

bool guard_holds(const unsigned char* guard) {
    for (std::size_t i = 0; i < guard_size; ++i)
        if (guard[i] != guard_byte) return false;
    return true;
}

void check(const header* block) {
    if (block->mark != header_mark || !guard_holds(block->guard)) overwritten(block, "before");
    if (!guard_holds(reinterpret_cast<const unsigned char*>(block + 1) + block->size))
        overwritten(block, "after");
}

header* header_of(void* pointer) {
    return static_cast<header*>(pointer) - 1;
}

void* allocate(std::size_t alignment, std::size_t size) {
    if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
    // The header's room, a multiple of the alignment, ends where the block starts.
    const std::size_t room = (sizeof(header) + alignment - 1) / alignment * alignment;
    if (size > SIZE_MAX - room - guard_size) return nullptr;
    auto* raw = static_cast<unsigned char*>(__libc_memalign(alignment, room + size + guard_size));
    if (!raw) return nullptr;
    unsigned char* pointer = raw + room;
    header* block = header_of(pointer);
    block->raw = raw;
    block->size = size;
    block->mark = header_mark;
    std::memset(block->guard, guard_byte, guard_size);
    std::memset(pointer + size, guard_byte, guard_size);
    const held hold;
    block->next = live.next;
    block->previous = &live;
    live.next->previous = block;
    live.next = block;
    return pointer;
}

void release(void* pointer) {
    if (!pointer) return;
    header* block = header_of(pointer);
    {
        const held hold;
        check(block);
        block->previous->next = block->next;
        block->next->previous = block->previous;
    }
    block->mark = 0;
    __libc_free(block->raw);
}

}  // namespace

void guarded_blocks_check() {
    const held hold;
    for (const header* block = live.next; block != &live; block = block->next) check(block);
}

extern "C" {

void* malloc(std::size_t size) {
    return allocate(0, size);
}

void free(void* pointer) {
    release(pointer);
}

void cfree(void* pointer) {
    release(pointer);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    void* pointer = allocate(0, count * size);
    if (pointer) std::memset(pointer, 0, count * size);
    return pointer;
}

void* realloc(void* pointer, std::size_t size) {
    if (!pointer) return allocate(0, size);
    if (!size) {
        release(pointer);
        return nullptr;
    }
    void* moved = allocate(0, size);
    if (!moved) return nullptr;
    const std::size_t old_size = header_of(pointer)->size;
    std::memcpy(moved, pointer, old_size < size ? old_size : size);
    release(pointer);
    return moved;
}

void* reallocarray(void* pointer, std::size_t count, std::size_t size) {
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(pointer, count * size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return allocate(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return allocate(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (!alignment || (alignment & (alignment - 1)) || alignment % sizeof(void*)) return EINVAL;
    void* pointer = allocate(alignment, size);
    if (!pointer) return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(std::size_t size) {
    return allocate(std::size_t(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(std::size_t size) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return allocate(page, (size + page - 1) / page * page);
}

std::size_t malloc_usable_size(void* pointer) {
    return pointer ? header_of(pointer)->size : 0;
}

}  // extern "C"
