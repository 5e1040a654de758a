#pragma once

namespace kv::decoder {

// Locks the calling process down for decoding untrusted bytes: no new privileges, and a seccomp
// filter that allows only what a decode needs (memory, futexes, threads, time, leaving) on the
// descriptors it already holds, and kills the process (SIGSYS) at any other system call, such as
// opening a file, starting a program or making a socket. Executable memory cannot be made.
// False when the kernel refuses the filter.
bool lock_down();

}  // namespace kv::decoder
