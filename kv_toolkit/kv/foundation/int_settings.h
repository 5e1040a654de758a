#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kv {

// The process-wide table of named integer settings that override values the toolkit would
// otherwise choose ("custom_core_count": the image workers). Nothing in the program stores a
// value; whoever fills the table does so before other threads look anything up.
std::map<std::string, int32_t>& int_settings();

// The value stored under name, or fallback. Any thread may call it.
int32_t int_setting(const std::string& name, int32_t fallback);

}  // namespace kv
