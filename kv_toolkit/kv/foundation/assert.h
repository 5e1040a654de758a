#pragma once

#include <string>

namespace kv {

// Throws "assert \"<expr>\" failed at <file>:<line> in <function>\n" as a std::string.
// The text is built only when the condition fails.
inline void assert_impl(bool condition, const char* file, int line, const char* function,
                        const char* expression) {
    if (condition) return;
    std::string text;
    text += "assert \"";
    text += expression;
    text += "\" failed at ";
    text += file;
    text += ":";
    text += std::to_string(line);
    text += " in ";
    text += function;
    text += "\n";
    throw text;
}

}  // namespace kv

#define KV_ASSERT(expr) ::kv::assert_impl((expr), __FILE__, __LINE__, __PRETTY_FUNCTION__, #expr)
