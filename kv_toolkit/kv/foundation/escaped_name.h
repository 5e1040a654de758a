#pragma once

#include <cstddef>
#include <string>

namespace kv {

// A file name, or any text taken from a file, as a line shows it: the bytes of its control
// characters (C0, DEL and C1), of the line and paragraph separators and of the Unicode format
// characters (bidi controls, zero-width ones, the BOM) written as "\xHH", so that no such text
// prints a line of its own or steers or disguises the line it is in; in a text that is not
// well-formed UTF-8, every byte from 0x80 up as well. Its result is left as it is by another
// pass.
std::string escaped_name(const std::string& name);
// A library's message about a file as a line shows it: the blanks and line breaks that end it,
// which only close it, left out; the rest as escaped_name shows it.
std::string escaped_message(const std::string& message);

// The most bytes of a text taken from a file (a profile's description, a decoder's words) that
// a line shows.
constexpr std::size_t most_text_bytes = 300;
// Such a text as a line shows it: cut past most_bytes bytes, before a UTF-8 character rather than
// within it, "..." marking the cut, and escaped as escaped_name shows it.
std::string escaped_cut(const std::string& text, std::size_t most_bytes = most_text_bytes);

}  // namespace kv
