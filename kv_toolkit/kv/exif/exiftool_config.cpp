/*
 * Keeps the bridge's limits as process-wide values: each getter returns its default until a test
 * setter replaces it, and reset restores every default. The program path is guarded by a mutex,
 * while the numbers are atomics read without a lock.
 */
#include "kv/exif/exiftool_config.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <climits>

#include <sys/resource.h>

#include "kv/exif/exiftool_testing.h"
#include "kv/foundation/memory_bound.h"

namespace kv {

namespace {

constexpr int default_request_timeout_ms = 60000;
constexpr int default_thread_wait_ms = 10000;

QMutex program_mutex;
QString program;
std::atomic<int> request_timeout{default_request_timeout_ms};
std::atomic<int> thread_wait{default_thread_wait_ms};
std::atomic<std::uint64_t> address_space_set{0};

}  // namespace

QString exiftool_config::program_override() {
    QMutexLocker lock(&program_mutex);
    return program;
}

int exiftool_config::request_timeout_ms() {
    return request_timeout;
}

int exiftool_config::request_timeout_ms(std::uint64_t text_bytes) {
    constexpr std::uint64_t bytes_a_ms = 100;
    const int base = request_timeout_ms();
    // Adds one millisecond per 100 bytes of text, e.g. 2,000,000 bytes on the 60000 ms default
    // gives 80000 ms. The addition is clamped at INT_MAX - base so the sum cannot overflow int.
    return int(std::min<std::uint64_t>(text_bytes / bytes_a_ms, std::uint64_t(INT_MAX - base))) +
           base;
}

int exiftool_config::thread_wait_ms() {
    return thread_wait;
}

std::uint64_t exiftool_config::address_space() {
    // Zero means no test value, so the machine-derived bound applies.
    std::uint64_t cap = address_space_set ? address_space_set.load() : memory_bound();
    rlimit own{};
    // This process's own soft limit lowers the cap only when it is finite, smaller, and readable.
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_cur != RLIM_INFINITY && own.rlim_cur < cap)
        cap = own.rlim_cur;
    return cap;
}

void exiftool_testing::set_program(const QString& path) {
    QMutexLocker lock(&program_mutex);
    program = path;
}

void exiftool_testing::set_request_timeout_ms(int ms) {
    request_timeout = ms;
}

void exiftool_testing::set_thread_wait_ms(int ms) {
    thread_wait = ms;
}

void exiftool_testing::set_address_space(std::uint64_t bytes) {
    address_space_set = bytes;
}

void exiftool_testing::reset() {
    // Goes through set_program so the clear happens under the mutex.
    set_program(QString());
    request_timeout = default_request_timeout_ms;
    thread_wait = default_thread_wait_ms;
    address_space_set = 0;
}

}  // namespace kv
