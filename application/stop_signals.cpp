/*
 * Turns stop signals into a call on the event loop: the handler only writes the signal number as
 * one byte into a non-blocking pipe, and a socket notifier on the read end drains every pending
 * byte and then calls stop, so several signals that arrive together give one call.
 */
#include "stop_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace kv {

namespace {

// Both ends stay -1 until the first call creates the pipe; a later call reuses it.
int signal_pipe[2] = {-1, -1};

// Only async-signal-safe calls: the byte wakes the event loop, which does the rest.
void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    const char byte = static_cast<char>(signal_number);
    if (::write(signal_pipe[1], &byte, 1) < 0) {
        // A full pipe already holds a stop request.
    }
    // Restored so that the code the signal interrupted sees its own errno.
    errno = saved_errno;
}

}  // namespace

bool watch_stop_signals(QObject* parent, std::function<void()> stop) {
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [stop = std::move(stop)] {
        char bytes[64];
        while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) {
        struct sigaction old = {};
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
    return true;
}

}  // namespace kv
