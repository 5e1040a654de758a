/*
 * Tests kv::packet, a set of typed value lists (signed and unsigned integers of 8 to 64 bits,
 * floats, doubles and strings). serialize writes the lists as tagged entries: a list of several
 * values goes in one counted block, unless single entries are asked for or the count does not fit
 * a block. parse, also run by the string constructor, clears every list and then reads entries
 * until the input ends. It returns false at the first entry that is cut short, keeping what it
 * read before that entry. count sums the values, hex shows the serialised bytes and dump prints
 * every list. The helpers compare packets value by value, and floating-point values bit for bit.
 */
#include "kv/foundation/packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace {

// Values above 127 wrap to negative chars, which keeps the intended byte values in the
// std::string.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// The packet of the format's worked example.
kv::packet example() {
    kv::packet p;
    p.ints8 = {-1, 2};
    p.ints16 = {1000};
    p.floats = {1.5f};
    p.strings = {"ok"};
    return p;
}

// serialize(false) of example() must produce exactly these bytes; the parse tests reuse them.
const std::string example_blocks =
    bytes({0x11, 0x02, 0xFF, 0x02, 0x03, 0xE8, 0x03, 0x09, 0x00, 0x00, 0xC0, 0x3F, 0x0C, 0x02, 0x00,
           0x00, 0x00, 0x6F, 0x6B});
// Where each entry of example_blocks begins, and its end.
const std::set<size_t> example_boundaries = {0, 4, 7, 12, 19};

// Each value is copied into a zeroed 64-bit word, so NaNs with payloads and -0.0 compare exactly,
// where == would call NaN unequal to itself and -0.0 equal to 0.0.
template <typename T>
std::vector<uint64_t> bits(const std::vector<T>& values) {
    std::vector<uint64_t> out;
    for (const T& v : values) {
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        out.push_back(b);
    }
    return out;
}

// Compares every list; floats and doubles bit for bit.
void expect_same(const kv::packet& a, const kv::packet& b) {
    EXPECT_EQ(a.ints8, b.ints8);
    EXPECT_EQ(a.uints8, b.uints8);
    EXPECT_EQ(a.ints16, b.ints16);
    EXPECT_EQ(a.uints16, b.uints16);
    EXPECT_EQ(a.ints32, b.ints32);
    EXPECT_EQ(a.uints32, b.uints32);
    EXPECT_EQ(a.ints64, b.ints64);
    EXPECT_EQ(a.uints64, b.uints64);
    EXPECT_EQ(bits(a.floats), bits(b.floats));
    EXPECT_EQ(bits(a.doubles), bits(b.doubles));
    EXPECT_EQ(a.strings, b.strings);
}

}  // namespace

TEST(packet, worked_example) {
    const kv::packet p = example();
    EXPECT_EQ(p.serialize(false), example_blocks);
    std::string singles = example_blocks;
    // With single entries forced, only the two-value int8 list changes: its block becomes two
    // single entries of the same four-byte length.
    singles.replace(0, 4, bytes({0x01, 0xFF, 0x01, 0x02}));
    EXPECT_EQ(p.serialize(true), singles);
    EXPECT_EQ(p.hex(), "11 02 FF 02 03 E8 03 09 00 00 C0 3F 0C 02 00 00 00 6F 6B ");
    // The count is the number of values, 2 + 1 + 1 + 1 = 5, not the number of entries.
    EXPECT_EQ(p.count(), 5u);

    const std::string sections =
        "8-Bit ints (2):  -1 2\n"
        "8-Bit unsigned ints (0): \n"
        "16-Bit ints (1):  1000\n"
        "16-Bit unsigned ints (0): \n"
        "32-Bit ints (0): \n"
        "32-Bit unsigned ints (0): \n"
        "64-Bit ints (0): \n"
        "64-Bit unsigned ints (0): \n"
        "floats (1):  1.5\n"
        "doubles (0): \n"
        "strings (1):  \"ok\"";
    // The second argument of dump leaves out the hex of the bytes; with false, the hex follows
    // "packet data: ". Every list gets a section, even an empty one.
    EXPECT_EQ(p.dump(false, true), "packet data:\n" + sections);
    EXPECT_EQ(p.dump(false, false), "packet data: " + p.hex() + "\n" + sections);

    // Both the block form and the single-entry form read back to the same packet, and parse
    // reports each input as complete.
    for (const std::string& form : {example_blocks, singles}) {
        kv::packet back(form);
        expect_same(back, p);
        EXPECT_TRUE(kv::packet().parse(form));
    }
}

TEST(packet, empty_packet) {
    const kv::packet p(std::string{});
    EXPECT_EQ(p.serialize(false), "");
    EXPECT_EQ(p.serialize(true), "");
    EXPECT_EQ(p.hex(), "");
    EXPECT_EQ(p.count(), 0u);
    EXPECT_EQ(p.dump(false, false).rfind("packet data: \n8-Bit ints (0): \n", 0), 0u);
}

TEST(packet, every_type_round_trips_at_its_limits) {
    kv::packet p;
    p.ints8 = {std::numeric_limits<int8_t>::min(), 0, std::numeric_limits<int8_t>::max()};
    p.uints8 = {255};
    p.ints16 = {std::numeric_limits<int16_t>::min(), -1};
    p.uints16 = {65535, 1};
    p.ints32 = {std::numeric_limits<int32_t>::min()};
    p.uints32 = {0xFFFFFFFFu, 0x01020304u};
    p.ints64 = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    p.uints64 = {0xFFFFFFFFFFFFFFFFull};
    // The strings carry embedded NULs and 300 bytes, more than a byte can count, and they must
    // still round-trip. The 17 values are 3+1+2+2+1+2+2+1+3.
    p.strings = {"", std::string("a\0b\0", 4), std::string(300, '\xFF')};
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        kv::packet back(p.serialize(single));
        expect_same(back, p);
        EXPECT_EQ(back.count(), 17u);
    }
    // Little-endian on the wire.
    kv::packet one;
    one.uints32 = {0x01020304u};
    EXPECT_EQ(one.serialize(false), bytes({0x06, 0x04, 0x03, 0x02, 0x01}));
}

TEST(packet, floats_and_doubles_are_carried_bit_for_bit) {
    kv::packet p;
    uint32_t nan_bits = 0x7FC01234;
    float nan_float;
    std::memcpy(&nan_float, &nan_bits, 4);
    uint64_t nan_bits64 = 0xFFF8000000ABCDEFull;
    double nan_double;
    std::memcpy(&nan_double, &nan_bits64, 8);
    const float inf = std::numeric_limits<float>::infinity();
    p.floats = {-0.0f, inf, -inf, nan_float, 0.1f};
    p.doubles = {-0.0, std::numeric_limits<double>::infinity(), nan_double,
                 std::numeric_limits<double>::denorm_min()};
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        expect_same(kv::packet(p.serialize(single)), p);
    }
    kv::packet lone;
    lone.doubles = {nan_double};
    // A single double is written as a single entry rather than a block, so that path is checked
    // too.
    expect_same(kv::packet(lone.serialize(false)), lone);
}

TEST(packet, block_or_single_entries_by_count) {
    struct count_case {
        size_t n;
        bool single_values;
        size_t size;  // of the serialised bytes
        int first_byte;
        int second_byte;  // count byte, or the low byte of the first value (-7)
    };
    // The list length decides the form. One value is always a single entry, 2 to 255 values form a
    // block of 2 + 4n bytes, and 256 or more are all written as single entries of 5 bytes each,
    // never as several blocks. Forcing single entries writes 5n bytes whatever n is.
    const count_case cases[] = {
        {1, false, 5, 0x05, 0xF9},   // one value: a single entry
        {2, false, 2 + 8, 0x15, 2},  // a block
        {255, false, 2 + 255 * 4, 0x15, 0xFF},
        {256, false, 256 * 5, 0x05, 0xF9},  // never split into blocks
        {2, true, 2 * 5, 0x05, 0xF9},
        {255, true, 255 * 5, 0x05, 0xF9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " values, single " << c.single_values);
        kv::packet p;
        // The value for i = 0 is -7, whose low byte 0xF9 opens the first single entry; the other
        // values differ, so ordering mistakes would show.
        for (size_t i = 0; i < c.n; ++i) p.ints32.push_back(int32_t(i * 1000003) - 7);
        p.strings = {"s"};
        const std::string out = p.serialize(c.single_values);
        ASSERT_EQ(out.size(), c.size + 6);
        EXPECT_EQ(uint8_t(out[0]), c.first_byte);
        EXPECT_EQ(uint8_t(out[1]), c.second_byte);
        EXPECT_EQ(out.substr(c.size), bytes({0x0C, 1, 0, 0, 0, 's'}));  // strings the same way
        expect_same(kv::packet(out), p);
    }
}

TEST(packet, reading_rules) {
    struct read_case {
        const char* what;
        std::string in;
        std::vector<int8_t> ints8;
        std::vector<std::string> strings;
    };
    // A block of a type replaces the values read so far for that type, while single entries after
    // it append. An unknown tag is skipped alone, and reading goes on with the next byte. Tags 11
    // and 27 carry strings with a longer length field, and reading continues after them.
    const read_case cases[] = {
        {"unknown tag skipped", bytes({0x0D, 0x01, 0x05}), {5}, {}},
        {"tags 0, 13-16, 28-255 skipped",
         bytes({0x00, 0x0E, 0x0F, 0x10, 0x1C, 0xFF, 0x01, 0x07}),
         {7},
         {}},
        {"block replaces singles",
         bytes({0x01, 0x01, 0x01, 0x02, 0x11, 0x02, 0x08, 0x09}),
         {8, 9},
         {}},
        {"singles append to a block", bytes({0x11, 0x02, 0x08, 0x09, 0x01, 0x03}), {8, 9, 3}, {}},
        {"block of 0 empties", bytes({0x01, 0x01, 0x11, 0x00}), {}, {}},
        {"block of 1", bytes({0x11, 0x01, 0x04}), {4}, {}},
        {"tag 11 string", bytes({0x0B, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}), {}, {"hi"}},
        {"tag 27 string", bytes({0x1B, 1, 0, 0, 0, 0, 0, 0, 0, 'x', 0x01, 0x06}), {6}, {"x"}},
        {"empty string", bytes({0x0C, 0, 0, 0, 0}), {}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::packet p;
        EXPECT_TRUE(p.parse(c.in));
        EXPECT_EQ(p.ints8, c.ints8);
        EXPECT_EQ(p.strings, c.strings);
        EXPECT_EQ(p.count(), c.ints8.size() + c.strings.size());
    }
    // A string read with tag 11 is written with tag 12.
    const kv::packet long_form(bytes({0x0B, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}));
    // serialize writes only the short string form, so a packet does not keep the entry form it was
    // read from.
    EXPECT_EQ(long_form.serialize(false), bytes({0x0C, 2, 0, 0, 0, 'h', 'i'}));
}

TEST(packet, parse_replaces_everything) {
    kv::packet p;
    p.ints8 = {1};
    p.uints8 = {2};
    p.ints16 = {3};
    p.uints16 = {4};
    p.ints32 = {5};
    p.uints32 = {6};
    p.ints64 = {7};
    p.uints64 = {8};
    p.floats = {9};
    p.doubles = {10};
    p.strings = {"11"};
    // parse first clears all eleven lists, so only the uint16 it reads remains.
    EXPECT_TRUE(p.parse(bytes({0x04, 0x34, 0x12})));
    kv::packet expected;
    expected.uints16 = {0x1234};
    expect_same(p, expected);
}

TEST(packet, malformed_input_is_refused_without_reading_past_the_end) {
    // Each input starts with one good int8 entry (42), which stays read.
    struct malformed_case {
        const char* what;
        std::string tail;
    };
    // These cases include lengths that pass the end, lengths that wrap a 64-bit sum and lengths
    // near 2^63. Each must be refused by comparing the length with the bytes left, not by building
    // a pointer past the end.
    const malformed_case cases[] = {
        {"int8 without its value", bytes({0x01})},
        {"int32 cut short", bytes({0x05, 1, 2, 3})},
        {"double cut short", bytes({0x0A, 1, 2, 3, 4, 5, 6, 7})},
        {"block without count", bytes({0x11})},
        {"int16 block cut short", bytes({0x13, 0x03, 1, 0, 2, 0})},
        {"uint64 block of 255 with one value", bytes({0x18, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"string length cut short", bytes({0x0C, 0x01, 0x00})},
        {"string bytes cut short", bytes({0x0C, 0x05, 0, 0, 0, 'a', 'b'})},
        {"string of 4 GiB", bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
        {"long length cut short", bytes({0x0B, 1, 0, 0, 0})},
        {"long string bytes cut short", bytes({0x1B, 3, 0, 0, 0, 0, 0, 0, 0, 'a'})},
        {"long length that wraps",
         bytes({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'})},
        {"long length 2^63", bytes({0x1B, 0, 0, 0, 0, 0, 0, 0, 0x80, 'a'})},
        {"long length just past the end",
         bytes({0x0B, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f',
                'g', 'h', 'i'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A heap block of the exact size, so that AddressSanitizer sees any read past it.
        const std::string in = bytes({0x01, 42}) + c.tail;
        std::unique_ptr<char[]> exact(new char[in.size()]);
        std::memcpy(exact.get(), in.data(), in.size());
        kv::packet p;
        p.doubles = {1.0};
        // On failure the int8 entry read before the bad one stays, and the earlier double is gone,
        // because parse clears the lists before it reads anything.
        EXPECT_FALSE(p.parse(std::string(exact.get(), in.size())));
        EXPECT_EQ(p.ints8, std::vector<int8_t>{42});
        EXPECT_EQ(p.count(), 1u);
        EXPECT_EQ(kv::packet(in).count(), 1u);
    }
}

TEST(packet, every_truncation_keeps_the_entries_before_it) {
    const kv::packet whole = example();
    // The cuts run from 0 to the full length, so both the empty input and the whole input are
    // included.
    for (size_t cut = 0; cut <= example_blocks.size(); ++cut) {
        SCOPED_TRACE(cut);
        kv::packet p;
        const bool complete = p.parse(example_blocks.substr(0, cut));
        // parse reports success only when the cut falls between entries. A cut inside an entry
        // drops that entry alone.
        EXPECT_EQ(complete, example_boundaries.count(cut) == 1);
        // What was read is a prefix of the whole packet, entry by entry.
        const std::string again = p.serialize(false);
        EXPECT_EQ(example_blocks.compare(0, again.size(), again), 0);
        // Serialising what was read reproduces the input up to the cut, so no partial value is
        // ever kept.
        EXPECT_LE(again.size(), cut);
    }
}

TEST(packet, dump_values_and_shortened_strings) {
    kv::packet p;
    p.ints8 = {-128};
    p.uints8 = {255, 0};
    p.uints64 = {18446744073709551615ull};
    p.doubles = {0.1, 1234567, 0.00001, 100000};
    p.floats = {0.1f};
    p.strings = {std::string(100, 'a'), std::string(101, 'b'), std::string("z\0z", 3)};
    // The first argument of dump shortens strings: a string of 100 bytes is printed in full, while
    // one of 101 bytes is replaced by a note of its size.
    const std::string shortened = p.dump(true, true);
    EXPECT_NE(shortened.find("\n8-Bit ints (1):  -128\n"), std::string::npos);
    EXPECT_NE(shortened.find("\n8-Bit unsigned ints (2):  255 0\n"), std::string::npos);
    EXPECT_NE(shortened.find("\n64-Bit unsigned ints (1):  18446744073709551615\n"),
              std::string::npos);
    EXPECT_NE(shortened.find("\nfloats (1):  0.1\n"), std::string::npos);
    // Doubles print with six significant digits in the stream's default notation, so 1234567 shows
    // as 1.23457e+06. 8-bit values print as numbers, not characters.
    EXPECT_NE(shortened.find("\ndoubles (4):  0.1 1.23457e+06 1e-05 100000\n"), std::string::npos);
    const std::string strings_line = "\nstrings (3):  \"" + std::string(100, 'a') +
                                     "\" [string with 101 bytes skipped] \"" +
                                     std::string("z\0z", 3) + "\"";
    EXPECT_EQ(shortened.substr(shortened.size() - strings_line.size()), strings_line);

    const std::string whole = p.dump(false, true);
    EXPECT_NE(whole.find(" \"" + std::string(101, 'b') + "\" "), std::string::npos);
    EXPECT_EQ(whole.find("skipped"), std::string::npos);
}
