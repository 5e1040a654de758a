#include "kv/decoder/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

// Whether the decoder can map the file itself: the bytes are the file's as it is now (its size,
// at least), but for a bounded number of changes, and it maps.
bool mappable_as(const file_origin& origin, std::uint64_t size) {
    constexpr std::size_t most_changes = 1 << 16;
    struct stat info;
    if (origin.descriptor < 0 || !size || origin.changed.size() > most_changes ||
        fstat(origin.descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        std::uint64_t(info.st_size) != size)
        return false;
    for (const std::uint64_t at : origin.changed)
        if (at >= size) return false;
    void* probe = mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, origin.descriptor, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, 1);
    return true;
}

// How long a decoder ended by SIGKILL is waited for: it leaves at once unless the kernel holds it
// (a read of a file on a hung network mount); then it stays a zombie, not a wait.
constexpr std::int64_t killed_end_ms = 10000;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The program's stop, in steady milliseconds; 0 while it is not stopping.
std::atomic<std::int64_t> stop_at{0};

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
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, starts) != 0) {
        close(end_write);
        fail("socketpair");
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
        int status;
        reaped_by(now_ms() + killed_end_ms, status);
    }
    if (page) munmap(page, control_size);
    for (int fd : {input, result, end_read, start_write})
        if (fd >= 0) close(fd);
}

bool decoder_process::write_input(const char* data, std::uint64_t size) {
    // Written over the last file: the memory file keeps its pages.
    if (size > input_size) {
        if (ftruncate(input, off_t(size)) != 0) {
            fail("ftruncate");
            return false;
        }
        input_size = size;
    }
    if (!size) return true;
    char* view = input_view.reach(input, size);
    if (!view) {
        fail("mmap");
        return false;
    }
    std::memcpy(view, data, size);
    return true;
}

// Whether a byte waits on the answer pipe (taken from it); the decoder's end is no byte.
bool decoder_process::byte_waits() {
    pollfd more{end_read, POLLIN, 0};
    char byte;
    return poll(&more, 1, 0) > 0 && read(end_read, &byte, 1) == 1;
}

bool decoder_process::begin(const QByteArray& file, const file_origin& origin,
                            std::uint64_t address_space, std::uint64_t result_size,
                            const std::function<void(control_page&)>& request) {
    // One file a decoder: one that has decoded a file may have been taken over by it.
    if (begun) {
        error = "the decoder has had its file";
        return false;
    }
    // The pipe holds nothing when a file begins: a byte there would be taken for its answer.
    if (byte_waits()) {
        error = "the decoder sent more than its answers";
        return false;
    }
    const auto size = std::uint64_t(file.size());
    // The decoder maps the file itself where it can, else a copy goes into the memory file.
    const bool mapped = mappable_as(origin, size);
    if (mapped) {
        std::vector<patch> patches;
        patches.reserve(origin.changed.size());
        for (const std::uint64_t at : origin.changed)
            patches.push_back({at, static_cast<unsigned char>(file.constData()[at])});
        if (!write_input(reinterpret_cast<const char*>(patches.data()),
                         patches.size() * sizeof(patch)))
            return false;
    } else if (!write_input(file.constData(), size)) {
        return false;
    }
    *page = control_page();
    request(*page);
    page->input_size = size;
    page->patch_count = mapped ? origin.changed.size() : 0;
    page->parent = getpid();
    // The memory files' size is capped too: pages written into them are the decoder's.
    for (const auto& [limit, bytes] :
         {std::pair{RLIMIT_AS, address_space}, std::pair{RLIMIT_FSIZE, result_size}}) {
        rlimit cap{};
        if (prlimit(child, limit, nullptr, &cap) == 0) {
            if (cap.rlim_max == RLIM_INFINITY || bytes < cap.rlim_max) cap.rlim_cur = rlim_t(bytes);
            prlimit(child, limit, &cap, nullptr);
        }
    }
    // A soft CPU-time limit (inherited) is the program's word to stop the job after the file in
    // hand: the decode goes on, bounded by its time and the hard limit alone.
    rlimit cpu{};
    if (prlimit(child, RLIMIT_CPU, nullptr, &cpu) == 0) {
        cpu_limit = cpu.rlim_max;
        if (cpu.rlim_cur != cpu.rlim_max) {
            cpu.rlim_cur = cpu.rlim_max;
            prlimit(child, RLIMIT_CPU, &cpu, nullptr);
        }
    }
    begun = now_ms();
    return send(start_byte, mapped ? origin.descriptor : -1);
}

bool decoder_process::ask_for_pixels() {
    begun = now_ms();
    return send(copy_pixels_byte, -1);
}

void decoder_process::tell_pixels_read(std::uint64_t bytes) {
    kv::decoder::tell_pixels_read(*page, bytes);
    // A full socket holds bytes enough: the decoder reads the count anew with the next one.
    send(drop_pixels_byte, -1, MSG_DONTWAIT);
}

bool decoder_process::send(char byte, int file, int flags) {
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    if (file >= 0) {
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &file, sizeof(int));
    }
    // A decoder that died meanwhile has closed its end: no SIGPIPE, a failed send.
    ssize_t sent;
    do {
        sent = sendmsg(start_write, &message, MSG_NOSIGNAL | flags);
    } while (sent < 0 && errno == EINTR);
    if (sent != 1) fail("the decoder ended before its start");
    return sent == 1;
}

void decoder_process::stop_all_within(int ms) {
    const std::int64_t at = now_ms() + std::max(ms, 0);
    std::int64_t set = stop_at.load();
    while ((!set || at < set) && !stop_at.compare_exchange_weak(set, at)) {
    }
}

bool decoder_process::past_stop() {
    const std::int64_t stop = stop_at.load();
    return stop && now_ms() >= stop;
}

decoder_process::ending decoder_process::wait(int seconds) {
    ending end;
    const std::int64_t bound = begun + std::int64_t(seconds) * 1000;
    // The bound, or the program's stop where it comes first: looked at again at each look, as
    // the stop may come while the decoder works.
    const auto deadline = [bound] {
        const std::int64_t stop = stop_at.load();
        return stop && stop < bound ? stop : bound;
    };
    for (;;) {
        const std::int64_t now = now_ms(), until = deadline();
        if (now >= until) {
            end.timed_out = true;
            break;
        }
        pollfd answer{end_read, POLLIN, 0};
        const int ready = poll(&answer, 1, int(std::min<std::int64_t>(until - now, 200)));
        if (ready > 0) {
            char byte;
            const ssize_t got = read(end_read, &byte, 1);
            if (got == 1) {
                end.answered = true;
                end.answered_more = byte_waits();
                return end;
            }
            if (got == 0 || errno != EINTR) break;
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
    }
    // The answer pipe closed: a decoder ends with it, unless it closed the pipe and lives on.
    // Its end is waited for until the bound or the stop, no longer.
    int status = 0;
    if (!end.timed_out)
        while (!reaped_by(std::min(deadline(), now_ms() + 200), status))
            if (now_ms() >= deadline()) {
                end.timed_out = end.closed_alive = true;
                break;
            }
    if (end.timed_out) {
        end.stopped = past_stop();
        kill(child, SIGKILL);
        reaped_by(now_ms() + killed_end_ms, status);
    }
    if (WIFSIGNALED(status) && !end.timed_out) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    end.cpu_ms = cpu_used_ms;
    if (cpu_limit != RLIM_INFINITY) end.cpu_limit_seconds = cpu_limit;
    return end;
}

bool decoder_process::reaped_by(std::int64_t deadline, int& status) {
    status = 0;
    for (;;) {
        rusage usage{};
        const pid_t got = wait4(child, &status, WNOHANG, &usage);
        if (got == child)
            cpu_used_ms = (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
                          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        // ECHILD: reaped already, there is nothing to wait for.
        if (got == child || (got < 0 && errno == ECHILD)) {
            reaped = true;
            return true;
        }
        if (now_ms() >= deadline) return false;
        usleep(2000);
    }
}

std::uint64_t decoder_process::shared_bytes() const {
    struct stat info;
    return input_size + (fstat(result, &info) == 0 ? std::uint64_t(info.st_size) : 0);
}

std::uint64_t decoder_process::answer_size() const {
    struct stat info;
    return fstat(result, &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

const char* decoder_process::answer_bytes(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t length = answer_size();
    if (offset > length || size > length - offset) return nullptr;
    if (!size) return "";
    // Only the bytes asked for are populated: the decoder sets what lies before them, which
    // may be gigabytes of holes.
    const std::uint64_t mapped = result_view.size();
    const char* view = result_view.reach(result, offset + size, false);
    if (view && offset + size > mapped)
        result_view.populate_part(std::max(offset, mapped), offset + size);
    return view ? view + offset : nullptr;
}

ssize_t decoder_process::read_answer(const iovec* into, int count, std::uint64_t offset) const {
    return preadv(result, into, count, off_t(offset));
}

void decoder_process::answer_read(std::uint64_t from, std::uint64_t to) const {
    // The memory file is sealed against shrinking alone: its size stays, the pages go.
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    from = from / page * page;
    to = to / page * page;
    if (to > from)
        fallocate(result, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from),
                  off_t(to - from));
}

bool decoder_process::lives() {
    int status = 0;
    if (started() && waitpid(child, &status, WNOHANG) == child) reaped = true;
    return started();
}

control_page decoder_process::control() const {
    control_page copy;
    std::memcpy(static_cast<void*>(&copy), page, sizeof copy);
    return copy;
}

}  // namespace kv::decoder
