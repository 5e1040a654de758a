#pragma once

#include <signal.h>
#include <sys/resource.h>

// A write beyond bytes fails in this process, as on a full disk: the kernel writes what fits,
// then refuses the rest with EFBIG ("File too large"). The signal it would send in place of
// that failure is ignored. For a child process: the limit stays for the process's life.
inline bool limit_file_size(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
