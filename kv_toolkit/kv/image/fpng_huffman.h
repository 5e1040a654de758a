#pragma once

// Length-limited canonical Huffman codes for the two-pass mode of the PNG writer.

#include <cstdint>

namespace fpng::detail {

constexpr int max_symbols = 288;

// One code table: frequencies in, code lengths and bit-reversed canonical codes out.
struct huffman_table {
    uint16_t frequency[max_symbols];
    uint16_t code[max_symbols];
    uint8_t length[max_symbols];
};

// Scales 288 literal/length counts to 16-bit frequencies that total at most 65,535, keeping
// every used symbol at 1 or more.
void scale_frequencies(const uint32_t counts[max_symbols], huffman_table& table);

// Sets length and code of the first symbol_count symbols from their frequencies, no code
// longer than limit; unused symbols get length 0 and code 0.
void build_code(huffman_table& table, int symbol_count, int limit);

// Canonical deflate codes for the given lengths, stored bit-reversed.
constexpr void assign_canonical_codes(const uint8_t* length, uint16_t* code, int symbol_count) {
    int count[33] = {};
    for (int s = 0; s < symbol_count; ++s) ++count[length[s]];
    count[0] = 0;
    uint32_t next[33] = {};
    for (int len = 2; len <= 32; ++len) next[len] = (next[len - 1] + count[len - 1]) << 1;
    for (int s = 0; s < symbol_count; ++s) {
        const int len = length[s];
        code[s] = 0;
        if (!len) continue;
        uint32_t c = next[len]++, reversed = 0;
        for (int bit = 0; bit < len; ++bit, c >>= 1) reversed = (reversed << 1) | (c & 1);
        code[s] = uint16_t(reversed);
    }
}

}  // namespace fpng::detail
