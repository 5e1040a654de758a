#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// One code point's code units, zero-terminated: at most four UTF-8 bytes (two zero bytes
// always follow) or two UTF-16 units (one zero unit follows). All zero when the code point
// cannot be encoded.
struct encoded_character {
    union {
        char utf8[6];
        char16_t utf16[3];
    } units;
    uint8_t is_utf16;
};

struct directory_entry {
    std::string name;
    std::string path;
    bool is_directory;
};

// Sleeps whole seconds (cut toward zero); under one second returns at once.
void sleep(double seconds);

encoded_character unicode_character_to_utf16(uint32_t code_point);
encoded_character unicode_character_to_utf8(uint32_t code_point);

// Decode one code point and move the cursor past it. A sequence cut short by `remaining`
// (or a UTF-8 lead byte that starts none) gives 0 and leaves the cursor; a zero unit gives 0
// and moves it. A high surrogate followed by no low surrogate fails the toolkit assertion.
uint32_t utf8_to_unicode_character(const char*& cursor, size_t remaining);
uint32_t utf16_to_unicode_character(char16_t*& ptr, size_t remaining);

// MurmurHash3, x86 32-bit variant.
uint32_t murmur_hash3_x86_32(const void* key, size_t length, uint32_t seed);

// printf-style formatting; a text longer than max_length is cut to max_length characters.
// An encoding error gives the empty string.
std::string format_string(size_t max_length, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// strftime of `seconds` (0: now) as local time. Empty when the time cannot be converted or
// the text needs more than 99 bytes.
std::string format_local_time(const int32_t& seconds, const std::string& format);

// The working directory in UTF-8; empty when it cannot be read.
std::string current_directory();

// One level of `directory`, unsorted, without "." and "..". A trailing "/" is dropped.
// Empty when the directory cannot be opened.
std::vector<directory_entry> list_directory(std::string directory);

// yy-mm-dd, dd.mm.yy, mm/dd/yy, yyyy-mm-dd, dd.mm.yyyy or mm/dd/yyyy at 01:00 local standard
// time, as the low 32 bits of the seconds since 1970; -1 outside 1970..3000. A field with a
// "-" and no digit after it throws std::invalid_argument.
int32_t parse_date(const std::string& text);

namespace detail {
// UTF-16 text to UTF-8, for directory texts that come as UTF-16. A lone surrogate is written
// as its three-byte form instead of failing; the conversion stops at the first zero unit.
std::string utf16_to_utf8(const char16_t* text, size_t length);
}  // namespace detail

}  // namespace kv
