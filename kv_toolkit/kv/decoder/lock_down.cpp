#include "kv/decoder/lock_down.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <memory>

#include "kv/decoder/protocol.h"

namespace kv::decoder {

namespace {

struct filter_release {
    void operator()(void* filter) const { seccomp_release(filter); }
};

}  // namespace

bool lock_down() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const std::unique_ptr<void, filter_release> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter) return false;
    scmp_filter_ctx f = filter.get();
    // The kernel would also turn on its speculative store bypass mitigation for a filtered
    // process, which slows a decode by up to half; the process holds nothing but its own file.
    // A kernel that cannot leave it off keeps it on.
    seccomp_attr_set(f, SCMP_FLTATR_CTL_SSB, 1);
    bool ok = true;
    const auto allow = [&](int call) {
        ok = ok && seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 0) == 0;
    };
    const auto allow_if = [&](int call, scmp_arg_cmp condition) {
        ok = ok && seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 1, condition) == 0;
    };

    // Memory, never executable.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        allow_if(call, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
        allow(call);
    // The result memory grows to what the decode gives.
    for (int call : {SCMP_SYS(ftruncate), SCMP_SYS(pwrite64)})
        allow_if(call, SCMP_A0(SCMP_CMP_EQ, result_fd));
    // Standard error is closed: glibc's last words before an abort fail quietly. The end pipe
    // takes a byte for each answer, the start socket gives one for each file, and with it the
    // file's descriptor where the decoder maps the file itself (read-only, never executable).
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
        allow_if(call, SCMP_A0(SCMP_CMP_EQ, 2));
        allow_if(call, SCMP_A0(SCMP_CMP_EQ, end_fd));
    }
    allow_if(SCMP_SYS(recvmsg), SCMP_A0(SCMP_CMP_EQ, start_fd));
    allow(SCMP_SYS(close));
    allow(SCMP_SYS(fstat));
    allow(SCMP_SYS(newfstatat));
    allow(SCMP_SYS(lseek));

    // Threads of a decoder's own (a thread, never a process), and their waits.
    allow_if(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    for (int call :
         {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
          SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(getppid),
          SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(clock_gettime),
          SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(getrandom), SCMP_SYS(restart_syscall),
          SCMP_SYS(sysinfo)})
        allow(call);
    // Reading limits (a new thread's stack size), never setting them.
    allow_if(SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
    // glibc falls back to clone when clone3 is not there.
    ok = ok && seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;

    // Signals within the process, abort() among them, and leaving.
    for (int call : {SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    allow_if(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid())));

    return ok && seccomp_load(f) == 0;
}

}  // namespace kv::decoder
