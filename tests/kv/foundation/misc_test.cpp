/*
 * Tests the toolkit's loose helpers, grouped by the marked sections: sleeping, the code-point
 * encoders and decoders, UTF-16 to UTF-8 text, the 32-bit hash, bounded printf formatting, local
 * time, the working directory, one-level directory listing and date parsing. Some tests change
 * process-wide state: the temporary folder, TZ, the working directory and SIGALRM. The small guard
 * classes undo each change in their destructors, so a test leaves nothing behind for the next one.
 * Local times and parsed dates depend on TZ, so those tests pin it first.
 */
#include "kv/foundation/misc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_dir {
public:
    // mkdtemp fills in the XXXXXX of the pattern in place, so the pattern must be a writable
    // string. Canonicalising resolves a symlinked temporary folder, so paths built on path() match
    // the resolved path that current_directory reports.
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "kv_misc_XXXXXX").string();
        path_ = mkdtemp(&pattern[0]);
        path_ = fs::canonical(path_).string();
    }
    // remove_all deletes the whole tree, including the symlinks the listing tests leave inside it,
    // but not what those links point to.
    ~temp_dir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets TZ for one test and puts the old value back.
class time_zone {
public:
    // The old value is copied into old_ before setenv, because setenv may reuse the storage that
    // getenv returned. had_ tells an unset TZ apart from an empty one.
    explicit time_zone(const char* zone) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ; without it, localtime and mktime could keep using
        // the old zone.
        tzset();
    }
    ~time_zone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Restores the working directory.
class working_directory {
public:
    working_directory() : old_(fs::current_path()) {}
    ~working_directory() { fs::current_path(old_); }

private:
    fs::path old_;
};

// steady_clock measures elapsed time even if the wall clock is changed during the call.
double seconds_taken(void (*f)(double), double argument) {
    const auto start = std::chrono::steady_clock::now();
    f(argument);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// ---- sleep

TEST(sleep, under_one_second_returns_at_once) {
    // Each of these values is below one whole second: 0.9, zero, a negative value and NaN. Each
    // call must return well within half a second.
    for (double s : {0.9, 0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(s);
        EXPECT_LT(seconds_taken(kv::sleep, s), 0.5);
    }
}

TEST(sleep, sleeps_whole_seconds_through_signals) {
    // A signal without SA_RESTART interrupts nanosleep; the sleep goes on with the time left.
    struct sigaction action {};
    // A handler that does nothing, installed with sa_flags left at zero and so without SA_RESTART,
    // makes the pending nanosleep fail with EINTR on every SIGALRM.
    action.sa_handler = [](int) {};
    struct sigaction old_action {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 200000;
    timer.it_interval.tv_usec = 200000;
    // The timer fires every 0.2 s, so the 1.9 s sleep is interrupted several times before it could
    // end.
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const double taken = seconds_taken(kv::sleep, 1.9);
    // The timer is stopped and the old handler put back before the check, so no SIGALRM reaches
    // later tests.
    timer = itimerval{};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &old_action, nullptr);
    // At least one whole second must pass, which shows the interrupted sleep was resumed; 0.99
    // leaves room for clock rounding.
    EXPECT_GE(taken, 0.99);
}

// ---- code point encoders

TEST(unicode_encoders, table) {
    struct encoding_case {
        uint32_t code_point;
        std::vector<char16_t> utf16;
        std::string utf8;
    };
    // The surrogates 0xD800 to 0xDFFF have no UTF-16 form but still get a three-byte UTF-8 form.
    // Values past 0x10FFFF and zero give no units at all.
    const encoding_case cases[] = {
        {0x41, {0x41}, "\x41"},
        {0xE9, {0xE9}, "\xC3\xA9"},
        {0x7FF, {0x7FF}, "\xDF\xBF"},
        {0x800, {0x800}, "\xE0\xA0\x80"},
        {0x20AC, {0x20AC}, "\xE2\x82\xAC"},
        {0xD800, {}, "\xED\xA0\x80"},
        {0xDFFF, {}, "\xED\xBF\xBF"},
        {0xE000, {0xE000}, "\xEE\x80\x80"},
        {0xFFFF, {0xFFFF}, "\xEF\xBF\xBF"},
        {0x10000, {0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
        {0x1F600, {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {0x10FFFF, {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {0x110000, {}, ""},
        {0xFFFFFFFF, {}, ""},
        {0, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_point);
        const kv::encoded_character u16 = kv::unicode_character_to_utf16(c.code_point);
        EXPECT_EQ(u16.is_utf16, 1);
        // The expected units are zero-padded to the full 3 units, and below to 6 bytes, so the
        // comparison also checks that each unused unit is left zero.
        char16_t expected16[3] = {};
        std::copy(c.utf16.begin(), c.utf16.end(), expected16);
        EXPECT_EQ(std::vector<char16_t>(u16.units.utf16, u16.units.utf16 + 3),
                  std::vector<char16_t>(expected16, expected16 + 3));

        const kv::encoded_character u8 = kv::unicode_character_to_utf8(c.code_point);
        EXPECT_EQ(u8.is_utf16, 0);
        char expected8[6] = {};
        std::copy(c.utf8.begin(), c.utf8.end(), expected8);
        EXPECT_EQ(std::string(u8.units.utf8, 6), std::string(expected8, 6));
    }
}

TEST(unicode_encoders, every_code_point_decodes_back) {
    // The loop starts at 1 because 0 encodes to no bytes, which strlen could not tell apart from
    // an empty result. Each decode must also move the cursor exactly past the bytes it consumed.
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        const kv::encoded_character u8 = kv::unicode_character_to_utf8(cp);
        const char* cursor = u8.units.utf8;
        const size_t length = strlen(u8.units.utf8);
        ASSERT_EQ(kv::utf8_to_unicode_character(cursor, length), cp);
        ASSERT_EQ(cursor, u8.units.utf8 + length);
        // The encoder gives surrogates no UTF-16 form, so only their UTF-8 round trip is checked.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        kv::encoded_character u16 = kv::unicode_character_to_utf16(cp);
        char16_t* ptr = u16.units.utf16;
        const size_t units = cp >= 0x10000 ? 2 : 1;
        ASSERT_EQ(kv::utf16_to_unicode_character(ptr, units), cp);
        ASSERT_EQ(ptr, u16.units.utf16 + units);
    }
}

// ---- decoders

TEST(utf8_to_unicode_character, table) {
    struct decode_case {
        std::string bytes;
        size_t remaining;
        uint32_t code_point;
        size_t moved;
    };
    // A result of 0 with moved 0 means failure, and the cursor stays put. A real U+0000 also
    // returns 0, but it moves the cursor by 1. Lead bytes are checked only against remaining; the
    // decoder does not validate the values it builds, as the commented cases show.
    const decode_case cases[] = {
        {"A", 1, 0x41, 1},
        {std::string(1, '\0'), 1, 0, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xC3\xA9", 1, 0, 0},          // cut short
        {"\xA9", 1, 0, 0},              // continuation byte as lead
        {"\xF8\x80\x80\x80", 4, 0, 0},  // no lead
        {"\xFF", 1, 0, 0},              // no lead
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xE2\x82\xAC", 2, 0, 0},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xF0\x9F\x98\x80", 3, 0, 0},
        {"\xF4\x90\x80\x80", 4, 0x110000, 4},  // past U+10FFFF is not rejected
        {"\xF7\xBF\xBF\xBF", 4, 0x1FFFFF, 4},
        {"\xC0\x80", 2, 0, 2},     // overlong form is not rejected
        {"\xC3\x41", 2, 0xC1, 2},  // second byte is not checked
        {"\xED\xA0\x80", 3, 0xD800, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " remaining " + std::to_string(c.remaining));
        const char* cursor = c.bytes.data();
        EXPECT_EQ(kv::utf8_to_unicode_character(cursor, c.remaining), c.code_point);
        EXPECT_EQ(size_t(cursor - c.bytes.data()), c.moved);
    }
}

TEST(utf16_to_unicode_character, table) {
    struct decode_case {
        std::vector<char16_t> units;
        size_t remaining;
        uint32_t code_point;
        size_t moved;
    };
    // A lone low surrogate passes through as its own value. A high surrogate that has no unit
    // after it within remaining fails with 0 and does not move the pointer.
    const decode_case cases[] = {
        {{0x41}, 1, 0x41, 1},
        {{0}, 1, 0, 1},
        {{0xD83D, 0xDE00}, 2, 0x1F600, 2},
        {{0xDBFF, 0xDFFF}, 2, 0x10FFFF, 2},
        {{0xDE00}, 1, 0xDE00, 1},     // lone low surrogate
        {{0xD83D}, 1, 0, 0},          // high surrogate as the last unit
        {{0xD83D, 0xDE00}, 1, 0, 0},  // the pair is cut by remaining
        {{0xFFFF, 0x41}, 2, 0xFFFF, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.units));
        std::vector<char16_t> units = c.units;
        char16_t* ptr = units.data();
        EXPECT_EQ(kv::utf16_to_unicode_character(ptr, c.remaining), c.code_point);
        EXPECT_EQ(size_t(ptr - units.data()), c.moved);
    }
}

TEST(utf16_to_unicode_character, high_surrogate_without_low_fails_the_assertion) {
    // The unit after the high surrogate is a plain letter, not a low surrogate, so the decoder's
    // assertion fires.
    char16_t units[] = {0xD83D, 0x0041};
    char16_t* ptr = units;
    try {
        kv::utf16_to_unicode_character(ptr, 2);
        FAIL() << "no assertion";
    } catch (const std::string& text) {
        EXPECT_EQ(text.rfind("assert \"0xDC00<=ptr[1]&&ptr[1]<=0xDFFF\" failed at "
                             "../kv_toolkit/kv/foundation/misc.cpp:",
                             0),
                  0u)
            << text;
        const std::string tail =
            " in uint32_t kv::utf16_to_unicode_character(char16_t*&, size_t)\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
    // The assertion fires before the pointer moves.
    EXPECT_EQ(ptr, units);
}

TEST(utf16_to_utf8, table) {
    struct text_case {
        const char* what;
        std::vector<char16_t> units;
        std::string utf8;
    };
    // Conversion stops at the first zero unit or after count units. A high surrogate without a
    // following low one, and a lone low surrogate, are each written as their own three-byte form,
    // and the next unit is read normally.
    const text_case cases[] = {
        {"empty", {}, ""},
        {"ascii", {'a', 'b', 'c'}, "abc"},
        {"mixed", {'/', 0xFC, 0x20AC, 0xD83D, 0xDE00}, "/\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone high surrogate at the end", {'a', 0xD83D}, "a\xED\xA0\xBD"},
        {"lone high surrogate inside",
         {'a', 0xD83D, 'b'},
         "a\xED\xA0\xBD"
         "b"},
        {"high surrogate before a pair", {0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"lone low surrogate", {0xDE00, 'x'}, "\xED\xB8\x80x"},
        {"stops at a zero unit", {'a', 0, 'b'}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::detail::utf16_to_utf8(c.units.data(), c.units.size()), c.utf8);
    }
}

// ---- hash

TEST(murmur_hash3_x86_32, known_vectors) {
    struct hash_case {
        std::string key;
        uint32_t seed;
        uint32_t hash;
    };
    const hash_case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"aa", 0x9747B28C, 0x5D211726},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"abc", 0, 0xB3DD93FA},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kv::murmur_hash3_x86_32(c.key.data(), c.key.size(), c.seed), c.hash);
    }
}

TEST(murmur_hash3_x86_32, reference_verification_value) {
    // The reference test suite hashes keys {}, {0}, {0,1}, ... {0..254} with seeds 256 down
    // to 1, then hashes the 256 little-endian results with seed 0.
    uint8_t key[256];
    // Each of the 256 hashes is stored little-endian, four bytes per key, as the reference
    // procedure describes.
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = uint8_t(i);
        const uint32_t h = kv::murmur_hash3_x86_32(key, size_t(i), uint32_t(256 - i));
        for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = uint8_t(h >> (8 * b));
    }
    EXPECT_EQ(kv::murmur_hash3_x86_32(hashes, sizeof hashes, 0), 0xB0F57EE3u);
}

// ---- format_string

TEST(format_string, bound_cuts_the_text) {
    struct bound_case {
        size_t max_length;
        std::string text;
    };
    // max_length bounds the text's length, so with a bound of 4 the output "42-ab" is cut to
    // "42-a", and a bound of 0 gives "".
    const bound_case cases[] = {{16, "42-ab"}, {5, "42-ab"}, {4, "42-a"}, {1, "4"}, {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_length);
        const std::string text = kv::format_string(c.max_length, "%d-%s", 42, "ab");
        EXPECT_EQ(text, c.text);
        // Length equal to strlen shows the cut text carries no trailing NUL inside the
        // std::string.
        EXPECT_EQ(text.size(), strlen(text.c_str()));
    }
}

TEST(format_string, text_far_longer_than_the_buffer) {
    const std::string long_text(5000, 'x');
    // The formatted text is 5002 characters, far past the bound of 10, and only its first 10
    // characters are kept.
    const std::string text = kv::format_string(10, "<%s>", long_text.c_str());
    EXPECT_EQ(text, "<xxxxxxxxx");
}

TEST(format_string, encoding_error_gives_empty_text) {
    // In the C locale a wide character outside ASCII cannot be converted.
    EXPECT_EQ(kv::format_string(32, "a%lcb", wint_t(0x20AC)), "");
}

// ---- format_local_time

TEST(format_local_time, formats_local_time) {
    // In UTC, local time equals the time the seconds denote, so the expected texts can be fixed.
    time_zone utc("UTC");
    struct time_case {
        int32_t seconds;
        std::string format;
        std::string text;
    };
    const time_case cases[] = {
        {1556672400, "%Y-%m-%d %H:%M:%S", "2019-05-01 01:00:00"},
        {1, "%d.%m.%Y %H:%M:%S", "01.01.1970 00:00:01"},
        {-1, "%Y-%m-%d %H:%M:%S", "1969-12-31 23:59:59"},
        {INT32_MAX, "%Y-%m-%d %H:%M:%S", "2038-01-19 03:14:07"},
        {1556672400, "", ""},
        {1556672400, std::string(99, 'x'), std::string(99, 'x')},
        {1556672400, std::string(100, 'x'), ""},  // does not fit in 99 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(kv::format_local_time(c.seconds, c.format), c.text);
    }
    // The same instant, 01:00 UTC on 1 May, falls in summer time under this rule, which is UTC+2,
    // so it shows as 03:00 CEST.
    time_zone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(kv::format_local_time(1556672400, "%H:%M %Z"), "03:00 CEST");
}

TEST(format_local_time, zero_means_now) {
    const time_t before = time(nullptr);
    // A time of 0 stands for the current time. %s prints seconds since the epoch, which must lie
    // between the two time() readings taken around the call.
    const std::string text = kv::format_local_time(0, "%s");
    const time_t after = time(nullptr);
    const long long shown = std::stoll(text);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
}

// ---- current_directory

TEST(current_directory, reads_utf8_and_long_paths) {
    // root is declared before restore and so is destroyed after it: the working directory is moved
    // back out of the tree before remove_all deletes it.
    temp_dir root;
    working_directory restore;
    // The name mixes two-, three- and four-byte UTF-8 characters, so the bytes must come back
    // unchanged.
    std::string path = root.path() + "/Bilder \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Deeper than the 260 units of some platforms.
    while (path.size() < 600) path += "/" + std::string(60, 'd');
    fs::create_directories(path);
    fs::current_path(path);
    EXPECT_EQ(kv::current_directory(), path);
}

TEST(current_directory, removed_directory_gives_empty_text) {
    temp_dir root;
    working_directory restore;
    const std::string gone = root.path() + "/gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // With the working directory deleted, the current directory can no longer be read, and the
    // result is empty text.
    fs::remove(gone);
    EXPECT_EQ(kv::current_directory(), "");
}

// ---- list_directory

namespace {

using listing = std::vector<std::tuple<std::string, std::string, bool>>;

// The order of listed entries is not fixed, so entries are turned into (name, path, is_directory)
// tuples and sorted before they are compared.
listing sorted(const std::vector<kv::directory_entry>& entries) {
    listing result;
    for (const auto& e : entries) result.emplace_back(e.name, e.path, e.is_directory);
    std::sort(result.begin(), result.end());
    return result;
}

void touch(const std::string& path) {
    // The temporary stream writes one byte and is closed at the end of the statement, so the file
    // exists before the next line runs.
    std::ofstream(path) << "x";
}

}  // namespace

TEST(list_directory, lists_one_level_of_a_tree) {
    temp_dir root;
    const std::string d = root.path() + "/d";
    fs::create_directories(d + "/sub/deeper");
    touch(d + "/a.txt");
    touch(d + "/.hidden");
    touch(d + "/sub/not_listed.txt");
    // The symlink to sub is listed as a directory, so the listing follows links. A dangling link,
    // whose target is missing, counts as no directory.
    fs::create_directory_symlink("sub", d + "/link_to_sub");
    fs::create_symlink("missing", d + "/dangling");

    // Only the first level is listed: the contents of sub are absent. The hidden file is listed
    // too.
    const listing expected = {
        {".hidden", d + "/.hidden", false},        {"a.txt", d + "/a.txt", false},
        {"dangling", d + "/dangling", false},  // status cannot be read
        {"link_to_sub", d + "/link_to_sub", true}, {"sub", d + "/sub", true},
    };
    EXPECT_EQ(sorted(kv::list_directory(d)), expected);
    EXPECT_EQ(sorted(kv::list_directory(d + "/")), expected);
    // Only one trailing slash is dropped.
    const listing doubled = sorted(kv::list_directory(d + "//"));
    ASSERT_EQ(doubled.size(), expected.size());
    // After sorting, ".hidden" comes first because '.' sorts before 'a', so index 1 is a.txt,
    // whose path keeps the second slash.
    EXPECT_EQ(std::get<1>(doubled[1]), d + "//a.txt");
}

TEST(list_directory, missing_or_unreadable_directory_gives_empty_list) {
    temp_dir root;
    EXPECT_TRUE(kv::list_directory(root.path() + "/missing").empty());
    EXPECT_TRUE(kv::list_directory("").empty());
    // An existing but empty directory, a missing path, an empty path and a regular file all give
    // an empty list, so the result cannot tell them apart.
    EXPECT_TRUE(kv::list_directory(root.path()).empty());  // exists, but empty
    touch(root.path() + "/file");
    EXPECT_TRUE(kv::list_directory(root.path() + "/file").empty());
}

TEST(list_directory, backslash_is_a_name_character) {
    // "d\sub" is one directory named with a backslash, not d/sub; its paths keep the name.
    temp_dir root;
    const std::string odd = root.path() + "/d\\sub";
    fs::create_directories(odd + "/inner");
    touch(odd + "/a\\b.txt");
    // The decoy d/sub/decoy would show up if the backslash were read as a separator.
    fs::create_directories(root.path() + "/d/sub/decoy");

    const listing expected = {
        {"a\\b.txt", odd + "/a\\b.txt", false},
        {"inner", odd + "/inner", true},
    };
    const auto entries = kv::list_directory(odd);
    EXPECT_EQ(sorted(entries), expected);
    for (const auto& e : entries) EXPECT_TRUE(fs::exists(e.path)) << e.path;
}

TEST(list_directory, root) {
    const listing entries = sorted(kv::list_directory("/"));
    // Dropping the one trailing slash of "/" and then joining with "/" gives "/tmp", not "//tmp".
    EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_tuple("tmp", "/tmp", true)),
              entries.end());
}

// ---- parse_date

TEST(parse_date, layouts_in_utc) {
    time_zone utc("UTC");
    constexpr int32_t may_2019 = 1556672400;  // 1 May 2019 01:00 UTC
    constexpr int32_t nov_1999 = 943923600;   // 30 November 1999 01:00 UTC
    struct date_case {
        std::string text;
        int32_t seconds;
    };
    // Two layouts per separator are accepted: 10 characters (YYYY-MM-DD, DD.MM.YYYY, MM/DD/YYYY)
    // and 8 characters with a two-digit year, where 19 means 2019 and 69 means 2069, but 70 means
    // 1970. An out-of-range day or month rolls over, as mktime does. Results past 2038 keep only
    // their low 32 bits. Any 8-character text that fits no layout gives the nov_1999 value. Other
    // lengths, and years outside 1970 to 3000, give -1.
    const date_case cases[] = {
        {"2019-05-01", may_2019},
        {"19-05-01", may_2019},
        {"01.05.19", may_2019},
        {"05/01/19", may_2019},
        {"01.05.2019", may_2019},
        {"05/01/2019", may_2019},
        {"1x.05.19", may_2019},  // other characters end the number
        {"x1.05.19", may_2019},
        {"70-01-01", 3600},
        {"-5-05-01", 799290000},     // 1 May 1995: a negative year is under 70
        {"31.02.2019", 1551574800},  // 3 March 2019
        {"29.02.2020", 1582938000},
        {"00.01.2019", 1546218000},                    // 31 December 2018
        {"69-12-31", int32_t(uint32_t(3155677200u))},  // low 32 bits of 2069
        {"31.12.3000", int32_t(uint32_t(32535133200ull & 0xFFFFFFFF))},
        {"12345678", nov_1999},  // 8 characters, no layout
        {"1.5.2019", nov_1999},
        {"2019/05/01", -1},
        {"01-05-2019", -1},
        {"19.5.2019", -1},
        {"01.05.1969", -1},
        {"01.01.3001", -1},  // glibc would convert it
        {"01.01.1000", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kv::parse_date(c.text), c.seconds);
    }
}

TEST(parse_date, reads_local_standard_time) {
    // Central European standard time is UTC+1, also on a summer date.
    time_zone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    // A date is read as 01:00 local standard time. Berlin standard time is UTC+1, so 1 May 2019
    // becomes 00:00 UTC, that is 1556668800, even though summer time applies on that date.
    EXPECT_EQ(kv::parse_date("2019-05-01"), 1556668800);
    EXPECT_EQ(kv::parse_date("01.01.2019"), 1546300800);
    EXPECT_EQ(kv::parse_date("01.01.1970"), 0);
}

TEST(parse_date, minus_without_digit_throws) {
    time_zone utc("UTC");
    // A minus sign that starts a field without a digit after it throws std::invalid_argument
    // instead of returning -1.
    for (const char* text : {"--.05.19", "01.-x.2019", "- .05.19"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(kv::parse_date(text), std::invalid_argument);
    }
}
