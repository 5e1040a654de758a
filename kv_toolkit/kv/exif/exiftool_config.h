#pragma once

#include <QString>

// The bridge's limits, read by the facade and the worker. Tests change them through
// kv/exif/exiftool_testing.h.
namespace kv::exiftool_config {

// Empty unless a test has put a program in place of the tool.
QString program_override();
// How long a request may wait for its answer; the worker kills a tool that takes longer.
int request_timeout_ms();
// How long shutdown waits for the worker thread to end.
int thread_wait_ms();

}  // namespace kv::exiftool_config
