#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

// While it lives, the process may map at most `extra` bytes more than it has mapped now: a test
// whose code under test regresses into allocating gigabytes fails fast instead of taking the
// machine. Not under the sanitizers, whose allocators reserve address space of their own.
class address_space_cap {
public:
    explicit address_space_cap(rlim_t extra) {
        getrlimit(RLIMIT_AS, &previous);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit capped = {rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + extra,
                               previous.rlim_max};
        setrlimit(RLIMIT_AS, &capped);
    }
    ~address_space_cap() { setrlimit(RLIMIT_AS, &previous); }
    address_space_cap(const address_space_cap&) = delete;
    address_space_cap& operator=(const address_space_cap&) = delete;

private:
    rlimit previous{};
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_can_be_capped = false;
#define KV_SKIP_WITHOUT_ADDRESS_CAP() GTEST_SKIP() << "the sanitizers reserve address space"
#else
constexpr bool address_space_can_be_capped = true;
#define KV_SKIP_WITHOUT_ADDRESS_CAP() (void)0
#endif
