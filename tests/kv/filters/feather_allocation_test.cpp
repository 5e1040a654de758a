// Feathering allocates what its passes need before the bands run: nothing is allocated on the
// band runner's workers, where a failure could not reach the caller. The global operator new
// of this executable counts the allocations made off the calling thread.

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "filter_fixtures.h"

using namespace fixture;

namespace {

std::atomic<bool> counting{false};
std::atomic<int> worker_allocations{0};
std::thread::id caller;

}  // namespace

void* operator new(std::size_t size) {
    if (counting.load() && std::this_thread::get_id() != caller) ++worker_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(feathering, passes_allocate_nothing_on_the_workers) {
    struct form {
        const char* name;
        bool avx2;
        void (*gray)(gray_image&, int);
        void (*bgra)(bgra_image&, int);
    };
    const form forms[] = {
        {"sse2", false, kv::blur_transparent_adjacent_bpp1_sse2_simple1,
         kv::blur_transparent_adjacent_bpp4_sse2_simple4},
        {"avx2", true, kv::blur_transparent_adjacent_bpp1_avx2_simple1,
         kv::blur_transparent_adjacent_bpp4_avx2_simple4},
    };
    // Column bands of 40 columns: a vector part of 16 or 32 and a tail in each.
    const int w = 120, h = 50;
    worker_count three(3);
    caller = std::this_thread::get_id();
    for (const form& f : forms) {
        if (f.avx2 && !has_avx2()) continue;
        SCOPED_TRACE(f.name);
        gray_image gray = make<gray_image>(w, h, 1, random_bytes(std::size_t(w) * h, 40));
        bgra_image bgra = make<bgra_image>(w, h, 4, random_bytes(std::size_t(w) * h * 4, 41));
        worker_allocations = 0;
        counting = true;
        f.gray(gray, 3);
        f.bgra(bgra, 3);
        counting = false;
        EXPECT_EQ(worker_allocations.load(), 0);
    }
}
