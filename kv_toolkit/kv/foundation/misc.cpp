#include "kv/foundation/misc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include "kv/foundation/assert.h"

namespace kv {

void sleep(double seconds) {
    if (!(seconds >= 1.0)) return;  // also NaN
    timespec time{};
    time.tv_sec = seconds >= 9.0e18 ? std::numeric_limits<time_t>::max() : time_t(seconds);
    while (nanosleep(&time, &time) == -1 && errno == EINTR) {
    }
}

encoded_character unicode_character_to_utf16(uint32_t code_point) {
    encoded_character c{};
    c.is_utf16 = 1;
    char16_t* out = c.units.utf16;
    if (code_point < 0xD800 || (code_point >= 0xE000 && code_point <= 0xFFFF)) {
        out[0] = char16_t(code_point);
    } else if (code_point >= 0x10000 && code_point <= 0x10FFFF) {
        out[0] = char16_t(0xD800 + ((code_point - 0x10000) >> 10));
        out[1] = char16_t(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    }
    return c;
}

// Surrogate code points are written as three bytes, like any other code point below U+10000.
encoded_character unicode_character_to_utf8(uint32_t code_point) {
    encoded_character c{};
    c.is_utf16 = 0;
    char* out = c.units.utf8;
    const uint32_t cp = code_point;
    if (cp <= 0x7F) {
        out[0] = char(cp);
    } else if (cp <= 0x7FF) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
    }
    return c;
}

// Continuation bytes are not checked; overlong forms and values past U+10FFFF pass.
uint32_t utf8_to_unicode_character(const char*& cursor, size_t remaining) {
    const auto* s = reinterpret_cast<const unsigned char*>(cursor);
    const uint32_t b = s[0];
    size_t needed;
    uint32_t cp;
    if (b <= 0x7F) {
        needed = 1;
        cp = b;
    } else if (b >= 0xC0 && b <= 0xDF) {
        needed = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        needed = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF7) {
        needed = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (remaining < needed) return 0;
    for (size_t i = 1; i < needed; ++i) cp = (cp << 6) | (s[i] & 0x3F);
    cursor += needed;
    return cp;
}

// A high surrogate followed by anything but a low surrogate is a caller's error; a lone low
// surrogate comes back as itself.
uint32_t utf16_to_unicode_character(char16_t*& ptr, size_t remaining) {
    const uint32_t u = ptr[0];
    if (u < 0xD800 || u > 0xDBFF) {
        ++ptr;
        return u;
    }
    if (remaining < 2) return 0;
    // The expression text is part of the assertion message.
    // clang-format off
    KV_ASSERT(0xDC00<=ptr[1]&&ptr[1]<=0xDFFF);
    // clang-format on
    const uint32_t v = ptr[1];
    ptr += 2;
    return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
}

uint32_t murmur_hash3_x86_32(const void* key, size_t length, uint32_t seed) {
    const auto* data = static_cast<const uint8_t*>(key);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t h1 = seed;

    for (size_t i = 0; i < blocks; ++i) {
        const uint8_t* p = data + i * 4;
        uint32_t k1 =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k1 *= c1;
        k1 = rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const uint8_t* tail = data + blocks * 4;
    uint32_t k1 = 0;
    switch (length & 3) {
        case 3:
            k1 ^= uint32_t(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k1 ^= uint32_t(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k1 ^= tail[0];
            k1 *= c1;
            k1 = rotl(k1, 15);
            k1 *= c2;
            h1 ^= k1;
    }

    h1 ^= uint32_t(length);
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

std::string format_string(size_t max_length, const char* format, ...) {
    std::string text(max_length, '\0');
    va_list args;
    va_start(args, format);
    // The string's own terminator slot takes vsnprintf's zero byte.
    const int written = vsnprintf(&text[0], max_length + 1, format, args);
    va_end(args);
    if (written < 0) return std::string();
    text.resize(std::min(size_t(written), max_length));
    return text;
}

std::string format_local_time(const int32_t& seconds, const std::string& format) {
    const time_t when = seconds == 0 ? time(nullptr) : time_t(seconds);
    tm local{};
    if (localtime_r(&when, &local) == nullptr) return std::string();
    char buffer[100];
    // strftime gives 0 when the text does not fit, and the buffer is then undefined.
    if (strftime(buffer, sizeof buffer, format.c_str(), &local) == 0) return std::string();
    return buffer;
}

namespace detail {

std::string utf16_to_utf8(const char16_t* text, size_t length) {
    std::string result;
    auto append = [&result](uint32_t code_point) {
        result += unicode_character_to_utf8(code_point).units.utf8;
    };
    std::u16string copy(text, length);
    char16_t* ptr = &copy[0];
    char16_t* const end = ptr + length;
    while (ptr < end && *ptr != 0) {
        const size_t left = size_t(end - ptr);
        const bool high = *ptr >= 0xD800 && *ptr <= 0xDBFF;
        if (high && (left < 2 || ptr[1] < 0xDC00 || ptr[1] > 0xDFFF)) {
            append(*ptr++);  // lone high surrogate: keep it rather than stop or fail
            continue;
        }
        append(utf16_to_unicode_character(ptr, left));
    }
    return result;
}

}  // namespace detail

// Linux: getcwd gives the directory as UTF-8 bytes already, with no fixed length limit.
std::string current_directory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

namespace {

struct dir_close {
    void operator()(DIR* stream) const { closedir(stream); }
};

}  // namespace

// Linux: a backslash is an ordinary file-name character, not a separator, so paths keep it.
std::vector<directory_entry> list_directory(std::string directory) {
    std::vector<directory_entry> entries;
    const bool root = directory == "/";
    if (!directory.empty() && directory.back() == '/') directory.pop_back();
    std::unique_ptr<DIR, dir_close> stream(opendir(root ? "/" : directory.c_str()));
    if (!stream) return entries;
    while (const dirent* entry = readdir(stream.get())) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        directory_entry item{name, directory + "/" + name, false};
        struct stat status;
        item.is_directory = stat(item.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        entries.push_back(std::move(item));
    }
    return entries;
}

namespace {

struct date_layout {
    size_t length;
    size_t separator_1, separator_2;
    char separator;
    size_t day, month, year;  // first characters; day and month take 2, the year 2 or 4
    bool two_digit_year;
};

// Tried in order: for 10 characters "yyyy-mm-dd" comes before the other two.
const date_layout date_layouts[] = {
    {8, 2, 5, '-', 6, 3, 0, true},   {8, 2, 5, '.', 0, 3, 6, true},
    {8, 2, 5, '/', 3, 0, 6, true},   {10, 4, 7, '-', 8, 5, 0, false},
    {10, 2, 5, '.', 0, 3, 6, false}, {10, 2, 5, '/', 3, 0, 6, false},
};

// Anything but digits and "-" reads as a blank; std::stoi then takes the leading number.
int date_field(const std::string& text, size_t first, size_t count) {
    std::string copy = text.substr(first, count);
    bool has_number_character = false;
    for (char& c : copy) {
        if ((c >= '0' && c <= '9') || c == '-')
            has_number_character = true;
        else
            c = ' ';
    }
    return has_number_character ? std::stoi(copy) : 0;
}

// 1 January 1970 00:00:00 UTC to 31 December 3000 23:59:59 UTC.
constexpr int64_t last_date_second = 32535215999;

}  // namespace

int32_t parse_date(const std::string& text) {
    int day = 0, month = 0, year = 0;
    bool two_digit_year = text.size() == 8;
    for (const date_layout& layout : date_layouts) {
        if (text.size() != layout.length || text[layout.separator_1] != layout.separator ||
            text[layout.separator_2] != layout.separator)
            continue;
        day = date_field(text, layout.day, 2);
        month = date_field(text, layout.month, 2);
        year = date_field(text, layout.year, layout.two_digit_year ? 2 : 4);
        two_digit_year = layout.two_digit_year;
        break;
    }
    tm broken_down{};
    broken_down.tm_sec = 0;
    broken_down.tm_min = 0;
    broken_down.tm_hour = 1;
    broken_down.tm_mday = day;
    broken_down.tm_mon = month - 1;
    broken_down.tm_year = two_digit_year ? (year < 70 ? year + 100 : year) : year - 1900;
    broken_down.tm_isdst = 0;
    // glibc converts times far outside the range the result allows; keep to that range.
    const time_t seconds = mktime(&broken_down);
    if (seconds < 0 || int64_t(seconds) > last_date_second) return -1;
    return int32_t(uint32_t(uint64_t(seconds)));
}

}  // namespace kv
