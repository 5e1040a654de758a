#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

// From now on this process can start no thread and no process: the user's limit on them is 0.
// Root is not held to that limit, so a process of root first becomes nobody (for a child that
// ends with its test). False where that could not be done.
inline bool forbid_threads() {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return false;
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}
