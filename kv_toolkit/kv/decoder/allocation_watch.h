#pragma once

#include <cstdint>

namespace kv::decoder {

// From now on, a failed allocation of the process's malloc family sets *flag to 1 at once, where
// the program can read it even when the decoder dies right after (a codec that does not check
// what malloc gave). Null stops the watch.
void watch_allocations(std::uint32_t* flag);

}  // namespace kv::decoder
