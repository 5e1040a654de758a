#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// std::chrono::steady_clock now, in nanoseconds: the timers' time base.
int64_t steady_now();

// Named-step stopwatch. A verbose timer prints its total, every lap and, where a data volume
// was given, a rate in GB/s (2^30 bytes per second) to standard output when it is destroyed.
// Time stamps are std::chrono::steady_clock counts in nanoseconds.
class timer {
public:
    struct step {
        std::string label;  // "<index>" or "<index> <name>"
        int64_t time;
        int32_t bytes;
    };

    timer(std::string name, bool verbose, uint64_t bytes);
    ~timer();

    void lap(const std::string& name, int bytes);

    std::string name;
    std::vector<step> steps;
    bool verbose;
    uint64_t bytes;
    int64_t start;
};

namespace detail {

// The destructor's report, written to out. now is read once before the lines and, when there
// are laps, once more for the closing line.
void write_timer_report(const timer& t, std::ostream& out, const std::function<int64_t()>& now);

}  // namespace detail

}  // namespace kv
