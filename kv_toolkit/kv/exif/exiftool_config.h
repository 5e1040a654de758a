#pragma once

#include <QString>

#include <cstdint>

// The bridge's limits, read by the facade and the worker. Tests change them through
// kv/exif/exiftool_testing.h.
namespace kv::exiftool_config {

// Empty unless a test has put a program in place of the tool.
QString program_override();
// How long a request may wait for its answer; the worker kills a tool that takes longer.
int request_timeout_ms();
// The same for a request on a file whose metadata the tool reads holds that many bytes of text
// (a PNG's text and Exif, inflated; a JPEG's XMP): 10 s more for each million bytes, as the
// slowest XMP measured takes the tool 9 s a MB to copy.
int request_timeout_ms(std::uint64_t text_bytes);
// How long shutdown waits for the worker thread to end.
int thread_wait_ms();
// The most address space the tool's process may map: the memory one file's load is held to
// (half of the machine's), or less where this process is held to less. A file whose tags take
// the tool past it fails.
std::uint64_t address_space();

}  // namespace kv::exiftool_config
