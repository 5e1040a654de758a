#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kv::decoder {

// A shared view of a memory file from its start, kept from one file to the next: on some
// virtual machines the first access to a page at a new address costs many times a copy of it,
// and the first touch of a fresh page more. It grows in place of being mapped afresh, so the
// part already mapped keeps its pages (moved, where the view moves: their first access comes
// again); the part added is populated unless asked not to be.
class shared_mapping {
public:
    explicit shared_mapping(int protection) : protection(protection) {}
    ~shared_mapping() { release(); }
    shared_mapping(const shared_mapping&) = delete;
    shared_mapping& operator=(const shared_mapping&) = delete;

    // The view of at least size bytes of the file (size > 0), or nullptr when it cannot be
    // mapped; the view is gone then.
    char* reach(int fd, std::uint64_t size, bool populate = true) {
        if (size <= mapped) return data;
        void* made = data ? mremap(data, mapped, size, MREMAP_MAYMOVE)
                          : mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
        if (made == MAP_FAILED) {
            release();
            return nullptr;
        }
        const std::uint64_t from = mapped;
        data = static_cast<char*>(made);
        mapped = size;
        if (populate) populate_part(from, size);
        return data;
    }

    // Maps the pages of [from, to) of the view now. A kernel without the advice maps nothing:
    // the pages come at first touch.
    void populate_part(std::uint64_t from, std::uint64_t to) const {
        const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
        from = from / page * page;
        if (to > from)
            madvise(data + from, to - from,
                    protection & PROT_WRITE ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
    }

    std::uint64_t size() const { return mapped; }

    void release() {
        if (data) munmap(data, mapped);
        data = nullptr;
        mapped = 0;
    }

private:
    int protection;
    char* data = nullptr;
    std::uint64_t mapped = 0;
};

}  // namespace kv::decoder
