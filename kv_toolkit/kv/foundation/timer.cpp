/*
 * Times a named stopwatch and its laps on the steady clock and, for a verbose timer, prints the
 * report at destruction; each lap line gives the time since the previous stamp, starting from the
 * timer's start.
 */
#include "kv/foundation/timer.h"

#include <chrono>
#include <iostream>

namespace kv {

int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Whole microseconds between two stamps, in seconds.
double seconds_between(int64_t a, int64_t b) {
    // Truncated to whole microseconds first: a 1500 ns gap gives 0.000001 s, and any gap under
    // 1000 ns gives 0.
    return static_cast<double>((b - a) / 1000) / 1000000.0;
}

double gigabytes_per_second(double bytes, double seconds) {
    // Three factors of 1/1024 divide the byte rate by 2^30: 2^31 bytes in 1 s give 2.
    return bytes / seconds * 0.0009765625 * 0.0009765625 * 0.0009765625;
}

}  // namespace

timer::timer(std::string name, bool verbose, uint64_t bytes)
    : name(std::move(name)), verbose(verbose), bytes(bytes), start(steady_now()) {}

timer::~timer() {
    if (verbose) detail::write_timer_report(*this, std::cout, steady_now);
}

void timer::lap(const std::string& name, int bytes) {
    // The index is the count of earlier laps, so the first lap is labelled "0".
    std::string label = std::to_string(static_cast<uint64_t>(steps.size()));
    if (!name.empty()) label += " " + name;
    step s{std::move(label), 0, bytes};
    s.time = steady_now();
    steps.push_back(std::move(s));
}

namespace detail {

void write_timer_report(const timer& t, std::ostream& out, const std::function<int64_t()>& now) {
    double total = seconds_between(t.start, now());
    if (t.name.empty()) {
        out << "timer time: " << total;
    } else {
        out << total << " \t<- " << t.name;
        // Skipped with no volume and with a total of 0, which a sub-microsecond run gives.
        if (t.bytes != 0 && total > 0) {
            out << " \t" << gigabytes_per_second(static_cast<double>(t.bytes), total) << " GB/s";
        }
    }
    out << std::endl;

    int64_t previous = t.start;
    for (const timer::step& s : t.steps) {
        double seconds = seconds_between(previous, s.time);
        out << "  " << seconds << " \t<- " << s.label;
        if (s.bytes != 0 && seconds > 0) {
            out << " \t" << gigabytes_per_second(s.bytes, seconds) << " GB/s";
        }
        out << std::endl;
        previous = s.time;
    }
    if (!t.steps.empty()) out << "  " << seconds_between(previous, now()) << " to end" << std::endl;
}

}  // namespace detail

}  // namespace kv
