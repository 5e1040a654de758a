#pragma once

#include <functional>

class QObject;

namespace kv {

// Linux: SIGTERM, SIGINT, SIGHUP and SIGXCPU (a soft CPU-time limit passed; the kernel repeats
// it every CPU second up to the hard limit) become calls of stop on the GUI thread, through a
// pipe that the handler writes one byte into and a socket notifier owned by parent reads. A
// signal that was ignored when the program started (nohup) stays ignored. Call once the
// application object exists; stop runs whenever events are processed, also inside a job's
// processEvents.
bool watch_stop_signals(QObject* parent, std::function<void()> stop);

}  // namespace kv
