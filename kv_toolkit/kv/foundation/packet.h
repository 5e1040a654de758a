#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Typed values in eleven lists, written as tagged little-endian entries: a single value is
// its list's index + 1 and the value; a block of 2..255 values is index + 17, a count byte
// and the values; a string is 12, a 32-bit length and the bytes (11 and 27, with a 64-bit
// length, are read as well).
class packet {
public:
    std::vector<int8_t> ints8;
    std::vector<uint8_t> uints8;
    std::vector<int16_t> ints16;
    std::vector<uint16_t> uints16;
    std::vector<int32_t> ints32;
    std::vector<uint32_t> uints32;
    std::vector<int64_t> ints64;
    std::vector<uint64_t> uints64;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<std::string> strings;

    packet() = default;
    // Reads as parse does; what an entry cut short held is left out.
    explicit packet(const std::string& bytes);

    // single_values writes no blocks. Throws std::length_error for a string of 4 GiB or more,
    // which the 32-bit length cannot carry.
    std::string serialize(bool single_values) const;
    // Replaces the whole content. Unknown tag bytes are skipped. Reading stops at an entry
    // that reaches past the end, keeping what came before it, and then returns false.
    bool parse(const std::string& bytes);
    // Each byte of serialize(false) as two upper-case digits and a space.
    std::string hex() const;
    // Values in all lists; a string counts as one.
    uint32_t count() const;
    std::string dump(bool shorten_strings, bool without_hex) const;
};

}  // namespace kv
