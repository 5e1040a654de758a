#pragma once

#include <QString>

#include <cstdint>

// Test-only settings of the metadata bridge. Set them while the bridge is shut down.
namespace kv::exiftool_testing {

// Runs this program in place of the tool; an empty path restores the normal search.
void set_program(const QString& path);
void set_request_timeout_ms(int ms);
void set_thread_wait_ms(int ms);
// Caps the tool's address space at bytes in place of the memory a load is held to; 0 for that.
void set_address_space(std::uint64_t bytes);
// Back to the built-in values.
void reset();

}  // namespace kv::exiftool_testing
