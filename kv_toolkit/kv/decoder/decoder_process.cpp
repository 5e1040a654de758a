#include "kv/decoder/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>

namespace kv::decoder {

namespace {

// A descriptor moved above the protocol's numbers, so that placing them cannot overwrite one
// another; close-on-exec, as the placed copies are not.
int above_protocol(int fd) {
    if (fd < 0 || fd > start_fd) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, start_fd + 1);
    close(fd);
    return moved;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    spawn_setup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

const std::string& decoder_executable() {
    static const std::string path = [] {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            std::string beside(self, std::size_t(length));
            beside = beside.substr(0, beside.rfind('/') + 1) + "kv_decoder";
            if (access(beside.c_str(), X_OK) == 0) return beside;
        }
        return std::string(KV_DECODER_BUILD_PATH);
    }();
    return path;
}

void decoder_process::fail(const char* what) {
    error = std::string(what) + ": " + std::strerror(errno);
}

decoder_process::decoder_process(bool kept) : kept_ready(kept) {
    input = above_protocol(memfd_create("kv-decode-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    result = above_protocol(memfd_create("kv-decode-result", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (input < 0 || result < 0) {
        fail("memfd_create");
        return;
    }
    if (ftruncate(result, off_t(control_size)) != 0) {
        fail("ftruncate");
        return;
    }
    // Both are mapped here while the decoder may hold them: one that shrank them would end this
    // process with SIGBUS. They only grow.
    if (fcntl(input, F_ADD_SEALS, F_SEAL_SHRINK) != 0 ||
        fcntl(result, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        fail("F_ADD_SEALS");
        return;
    }
    void* mapped = mmap(nullptr, control_size, PROT_READ | PROT_WRITE, MAP_SHARED, result, 0);
    if (mapped == MAP_FAILED) {
        fail("mmap");
        return;
    }
    page = new (mapped) control_page();

    int ends[2], starts[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail("pipe2");
        return;
    }
    end_read = ends[0];
    const int end_write = above_protocol(ends[1]);
    if (pipe2(starts, O_CLOEXEC) != 0) {
        close(end_write);
        fail("pipe2");
        return;
    }
    const int start_read = above_protocol(starts[0]);
    start_write = starts[1];

    spawn_setup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input, input_fd);
    posix_spawn_file_actions_adddup2(&setup.actions, result, result_fd);
    posix_spawn_file_actions_adddup2(&setup.actions, end_write, end_fd);
    posix_spawn_file_actions_adddup2(&setup.actions, start_read, start_fd);
    // Every signal as by default and none blocked, whatever the calling thread has set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // A process group of its own, as the metadata tool has: Ctrl+C at the terminal stops the
    // job after the file in hand, whose decode goes on; the decoder ends with the program.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const std::string& path = decoder_executable();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    // Its heap in huge pages where the kernel has them: a decoder's bitmaps are tens of MB,
    // and touching fresh 4 KiB pages is slow on some virtual machines.
    char* const environment[] = {const_cast<char*>("GLIBC_TUNABLES=glibc.malloc.hugetlb=1"),
                                 nullptr};
    const int spawned = posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes,
                                    arguments, environment);
    close(end_write);
    close(start_read);
    if (spawned != 0) {
        child = -1;
        errno = spawned;
        fail(path.c_str());
    }
}

decoder_process::~decoder_process() {
    if (child > 0 && !reaped) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (page) munmap(page, control_size);
    for (int fd : {input, result, end_read, start_write})
        if (fd >= 0) close(fd);
}

bool decoder_process::begin(const QByteArray& file, std::uint64_t address_space,
                            const std::function<void(control_page&)>& request) {
    // Written over the last file: the memory file keeps its pages.
    const auto size = std::uint64_t(file.size());
    if (size > input_size) {
        if (ftruncate(input, off_t(size)) != 0) {
            fail("ftruncate");
            return false;
        }
        input_size = size;
    }
    if (size) {
        char* view = input_view.reach(input, size);
        if (!view) {
            fail("mmap");
            return false;
        }
        std::memcpy(view, file.constData(), size);
    }
    *page = control_page();
    request(*page);
    page->input_size = std::uint64_t(file.size());
    page->parent = getpid();
    // The memory files' size is capped alike: pages written into them are the decoder's too.
    for (const auto limit : {RLIMIT_AS, RLIMIT_FSIZE}) {
        rlimit cap{};
        if (prlimit(child, limit, nullptr, &cap) == 0) {
            if (cap.rlim_max == RLIM_INFINITY || address_space < cap.rlim_max)
                cap.rlim_cur = rlim_t(address_space);
            prlimit(child, limit, &cap, nullptr);
        }
    }
    begun = now_ms();
    // A decoder that died meanwhile has closed its end: SIGPIPE is held back for this write, and
    // taken if it came.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const bool sent = write_all(start_write, "g", 1);
    if (!sent) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!sent) fail("the decoder ended before its start");
    return sent;
}

decoder_process::ending decoder_process::wait(
    const std::function<int(const control_page&)>& bound) {
    ending end;
    for (;;) {
        const std::int64_t deadline = begun + std::int64_t(bound(*page)) * 1000;
        const std::int64_t now = now_ms();
        if (now >= deadline) {
            end.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        // Short slices: the bound may grow once the decoder has read the declared size.
        pollfd answer{end_read, POLLIN, 0};
        const int ready = poll(&answer, 1, int(std::min<std::int64_t>(deadline - now, 200)));
        if (ready > 0) {
            char byte;
            const ssize_t got = read(end_read, &byte, 1);
            if (got == 1) {
                end.answered = true;
                return end;
            }
            if (got == 0 || errno != EINTR) break;
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    if (WIFSIGNALED(status) && !end.timed_out) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    return end;
}

std::uint64_t decoder_process::shared_bytes() const {
    struct stat info;
    return input_size + (fstat(result, &info) == 0 ? std::uint64_t(info.st_size) : 0);
}

const char* decoder_process::answer_bytes(std::uint64_t offset, std::uint64_t size) {
    struct stat info;
    if (fstat(result, &info) != 0) return nullptr;
    const auto length = std::uint64_t(info.st_size);
    if (offset > length || size > length - offset) return nullptr;
    if (!size) return "";
    const char* view = result_view.reach(result, offset + size);
    return view ? view + offset : nullptr;
}

control_page decoder_process::control() const {
    control_page copy;
    std::memcpy(static_cast<void*>(&copy), page, sizeof copy);
    return copy;
}

}  // namespace kv::decoder
