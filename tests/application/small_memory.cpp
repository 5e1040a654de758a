// Preloaded into the real program (LD_PRELOAD), a machine of little memory: sysconf gives the
// physical pages of KV_TEST_MEMORY_MB megabytes; everything else as the C library gives it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

extern "C" long sysconf(int name) {
    using function = long (*)(int);
    static const function real = reinterpret_cast<function>(dlsym(RTLD_NEXT, "sysconf"));
    const char* megabytes = std::getenv("KV_TEST_MEMORY_MB");
    if (name == _SC_PHYS_PAGES && megabytes)
        return std::atol(megabytes) * (1L << 20) / real(_SC_PAGESIZE);
    return real(name);
}
