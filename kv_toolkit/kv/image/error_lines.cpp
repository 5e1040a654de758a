/*
 * Turns FreeImage's error callback into lines on the image layer's error stream and thins them
 * through a thread-local message_run. Only the outermost freeimage_message_run on a thread creates
 * and finally reports that run. error_lines() writes to std::cerr unless an error_line_hold on the
 * thread redirects it to a string stream. Holds nest by remembering the previous target.
 */
#include "kv/image/error_lines.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "kv/foundation/escaped_name.h"

namespace kv {

namespace {

// The messages said in full in one run.
constexpr int most_messages_said = 3;

// Tracks, for one thread, the last message said, how often it repeated, and how many messages went
// unsaid past the cap.
struct message_run {
    FREE_IMAGE_FORMAT last_format = FIF_UNKNOWN;
    std::string last;
    std::uint64_t repeats = 0;  // of the last message said, since it was said
    int said = 0;
    std::uint64_t unsaid = 0;  // the messages after those said, but the last one's repeats

    void say_repeats() {
        if (repeats)
            detail::error_lines() << "FreeImage said that " << repeats << " more time"
                                  << (repeats == 1 ? "" : "s") << "." << std::endl;
        repeats = 0;
    }
};

thread_local std::optional<message_run> run;

// Whether the message is only counted, by the run on this thread.
bool counted(FREE_IMAGE_FORMAT fif, const char* message) {
    if (!run) return false;
    const char* text = message ? message : "";
    // Repeats are counted only while nothing has gone unsaid. After the third message is said and
    // a different fourth message is counted as unsaid, later repeats of the third also go to
    // unsaid.
    if (run->said && !run->unsaid && fif == run->last_format && run->last == text) {
        ++run->repeats;
        return true;
    }
    if (run->said == most_messages_said) {
        ++run->unsaid;
        return true;
    }
    // The pending repeat count of the previous message is written before the new message is let
    // through.
    run->say_repeats();
    run->last_format = fif;
    run->last = text;
    ++run->said;
    return false;
}

}  // namespace

void freeimage_error_handler(FREE_IMAGE_FORMAT fif, const char* message) {
    if (counted(fif, message)) return;
    // A format with no name from FreeImage is also shown as Unknown.
    const char* name = fif == FIF_UNKNOWN ? "Unknown" : FreeImage_GetFormatFromFIF(fif);
    detail::error_lines() << std::endl
                          << "FreeImage Error (fif=" << int(fif)
                          << ", format=" << (name ? name : "Unknown") << " Format): '"
                          << escaped_message(message ? message : "") << "'" << std::endl;
}

}  // namespace kv

namespace kv::detail {

namespace {

thread_local std::ostream* holding = nullptr;

}  // namespace

std::ostream& error_lines() {
    return holding ? *holding : std::cerr;
}

// The previous target is restored on destruction, so holds must end in the reverse order of their
// creation.
error_line_hold::error_line_hold() : previous(holding) {
    holding = &held;
}

error_line_hold::~error_line_hold() {
    holding = previous;
}

// Inner instances neither create the run nor report it; only the outermost one resets it, so
// nested runs share one count.
freeimage_message_run::freeimage_message_run() : outermost(!run) {
    if (outermost) run.emplace();
}

freeimage_message_run::~freeimage_message_run() {
    if (!outermost) return;
    run->say_repeats();
    if (run->unsaid)
        error_lines() << "FreeImage said " << run->unsaid << " more message"
                      << (run->unsaid == 1 ? "" : "s") << ", not shown." << std::endl;
    run.reset();
}

}  // namespace kv::detail
