#pragma once

#include <QString>

// Test-only settings of the metadata bridge. Set them while the bridge is shut down.
namespace kv::exiftool_testing {

// Runs this program in place of the tool; an empty path restores the normal search.
void set_program(const QString& path);
void set_request_timeout_ms(int ms);
void set_thread_wait_ms(int ms);
// Back to the built-in values.
void reset();

}  // namespace kv::exiftool_testing
