#pragma once

#include <sys/mman.h>

#include <cstdint>

namespace kv::decoder {

// A shared view of a memory file from its start, kept from one file to the next so that its
// pages stay mapped and touched: the first touch of a page costs more than copying it. It is
// mapped afresh, populated, only when a file needs more than it covers.
class shared_mapping {
public:
    explicit shared_mapping(int protection) : protection(protection) {}
    ~shared_mapping() { release(); }
    shared_mapping(const shared_mapping&) = delete;
    shared_mapping& operator=(const shared_mapping&) = delete;

    // The view of at least size bytes of the file (size > 0), or nullptr when it cannot be
    // mapped; the view is gone then.
    char* reach(int fd, std::uint64_t size) {
        if (size <= mapped) return data;
        release();
        void* made = mmap(nullptr, size, protection, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (made == MAP_FAILED) return nullptr;
        data = static_cast<char*>(made);
        mapped = size;
        return data;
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
