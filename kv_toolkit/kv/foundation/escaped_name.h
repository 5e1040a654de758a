#pragma once

#include <string>

namespace kv {

// A file name as a line shows it: the bytes of its control characters (C0, DEL and C1) and of
// the line and paragraph separators written as "\xHH", so that no name prints a line of its
// own; in a name that is not well-formed UTF-8, every byte from 0x80 up as well.
std::string escaped_name(const std::string& name);
// As escaped_name, and every character of a UTF-8 name for which also(code point) holds too.
std::string escaped_name(const std::string& name, bool (*also)(char32_t));

}  // namespace kv
