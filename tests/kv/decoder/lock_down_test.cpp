#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "kv/decoder/lock_down.h"

namespace {

// How a forked child that locks itself down and then does what it is given ends: its exit
// status, or minus the signal that ended it.
int ending_after_lock_down(const std::function<int()>& then) {
    const pid_t child = fork();
    if (child == 0) {
        if (!kv::decoder::lock_down()) _exit(100);
        _exit(then());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

// A decoder taken over by its file can reach nothing outside its memory: each of these ends it
// at the call.
TEST(lock_down, calls_outside_a_decode_kill_the_process) {
    struct forbidden {
        const char* what;
        std::function<int()> call;
    };
    const forbidden cases[] = {
        {"open", [] { return open("/etc/hostname", O_RDONLY) >= 0 ? 1 : 2; }},
        {"openat", [] { return openat(AT_FDCWD, "/tmp", O_RDONLY | O_DIRECTORY) >= 0 ? 1 : 2; }},
        {"socket", [] { return socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ? 1 : 2; }},
        {"execve",
         [] {
             char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
             execv("/bin/true", arguments);
             return 2;
         }},
        {"fork", [] { return fork() >= 0 ? 1 : 2; }},
        {"kill another", [] { return kill(getppid(), SIGCONT) == 0 ? 1 : 2; }},
        {"write to a descriptor not its own", [] { return write(1, "x", 1) >= 0 ? 1 : 2; }},
        {"executable memory",
         [] {
             std::vector<char> block(4096);
             return mprotect(reinterpret_cast<void*>(
                                 reinterpret_cast<std::uintptr_t>(block.data() + 4095) & ~4095ul),
                             1, PROT_READ | PROT_EXEC) == 0
                        ? 1
                        : 2;
         }},
    };
    for (const forbidden& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ending_after_lock_down(c.call), -SIGSYS);
    }
}

// What a decode needs goes on working: memory, threads, an abort that ends it by its own signal.
TEST(lock_down, a_decode_keeps_memory_threads_and_its_abort) {
    EXPECT_EQ(ending_after_lock_down([] {
                  std::vector<char> large(std::size_t(256) << 20, 'x');
                  char* block = static_cast<char*>(std::malloc(std::size_t(64) << 20));
                  block = static_cast<char*>(std::realloc(block, std::size_t(128) << 20));
                  std::memset(block, 1, std::size_t(128) << 20);
                  std::free(block);
                  int sum = 0;
                  std::thread worker([&] { sum = large[123] + 1; });
                  worker.join();
                  return sum == 'x' + 1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ending_after_lock_down([] {
                  std::abort();
                  return 0;
              }),
              -SIGABRT);
}
