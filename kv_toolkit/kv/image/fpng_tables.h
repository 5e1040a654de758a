#pragma once

// Constant tables of the PNG codec: deflate match lengths and the writer's two built-in codes.

#include <array>
#include <cstdint>

#include "kv/image/fpng_huffman.h"

namespace fpng::detail {

// Base match length and number of extra bits of the deflate length symbols 257-285.
constexpr uint16_t length_symbol_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_symbol_extra_bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Deflate length symbol (257-285) and its number of extra bits for every match length 3-258.
struct length_code_table {
    std::array<uint16_t, 259> symbol{};
    std::array<uint8_t, 259> extra_bits{};
};

constexpr length_code_table make_length_codes() {
    length_code_table t{};
    for (int s = 0; s < 29; ++s) {
        const int end = s + 1 < 29 ? length_symbol_base[s + 1] : 259;
        for (int len = length_symbol_base[s]; len < end; ++len) {
            t.symbol[len] = uint16_t(257 + s);
            t.extra_bits[len] = length_symbol_extra_bits[s];
        }
    }
    return t;
}

constexpr length_code_table length_codes = make_length_codes();

// The order in which a dynamic block header sends the code-length code's lengths.
constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A built-in code: the stream start (zlib header and dynamic block header) that declares it,
// the incomplete last bits of that start, and its literal/length lengths and codes.
struct builtin_code {
    const uint8_t* start;
    uint32_t start_bytes;
    uint32_t start_bits;  // value of the bits left over after the start's whole bytes
    uint32_t start_bit_count;
    std::array<uint8_t, max_symbols> length{};
    std::array<uint16_t, max_symbols> code{};
};

struct length_range {
    uint16_t first, last;
    uint8_t length;
};

template <size_t n>
constexpr builtin_code make_builtin(const uint8_t* start, uint32_t start_bytes, uint32_t bits,
                                    uint32_t bit_count, const length_range (&ranges)[n]) {
    builtin_code c{start, start_bytes, bits, bit_count};
    for (const length_range& r : ranges)
        for (int s = r.first; s <= r.last; ++s) c.length[s] = r.length;
    assign_canonical_codes(c.length.data(), c.code.data(), max_symbols);
    return c;
}

constexpr uint8_t rgb_start[62] = {
    0x78, 0x01, 0xED, 0xC3, 0x03, 0xB0, 0x6E, 0x59, 0x7A, 0x80, 0xE1, 0xF7, 0xFB, 0xD6, 0xDA, 0xF8,
    0x71, 0x7C, 0xAD, 0xBE, 0x6D, 0x0C, 0x32, 0xC9, 0xC4, 0xB6, 0x6D, 0xDB, 0xB6, 0x6D, 0xDB, 0xB6,
    0x6D, 0xDB, 0xC9, 0x24, 0x93, 0x99, 0x69, 0xEB, 0xF6, 0x35, 0x8E, 0xCF, 0x8F, 0x8D, 0xB5, 0xD6,
    0x97, 0x5D, 0x75, 0xAA, 0x4E, 0x75, 0x75, 0x3A, 0xCE, 0x4D, 0xD2, 0xD9, 0xA9, 0x7A};

constexpr uint8_t rgba_start[61] = {
    0x78, 0x01, 0xE5, 0xC4, 0x63, 0xB4, 0x25, 0x67, 0xDA, 0x80, 0xE1, 0xFB, 0x79, 0xAB, 0x6A, 0xF3,
    0xD8, 0xE7, 0xB4, 0x6D, 0xC4, 0xB6, 0x33, 0x33, 0x49, 0x06, 0xC9, 0xD8, 0xB6, 0x6D, 0xDB, 0xB6,
    0x11, 0x8C, 0x62, 0xDB, 0x66, 0xDB, 0x3C, 0x7D, 0xAC, 0xCD, 0xAA, 0x7A, 0x9F, 0x6F, 0xD5, 0x8F,
    0xB3, 0xD6, 0x5E, 0xBD, 0x3A, 0x99, 0x68, 0xA6, 0x67, 0xBE, 0xF7, 0xC7, 0x75};

// Literal/length lengths of the built-in codes; distances use symbols 2-3 (RGB) or
// 3-4 (RGBA), one bit each, declared in the stream starts above.
constexpr length_range rgb_lengths[] = {
    {0, 0, 2},      {1, 2, 4},      {3, 4, 5},      {5, 8, 6},      {9, 12, 7},     {13, 19, 8},
    {20, 30, 9},    {31, 31, 10},   {32, 32, 9},    {33, 42, 10},   {43, 46, 11},   {47, 47, 12},
    {48, 48, 11},   {49, 50, 12},   {51, 51, 11},   {52, 204, 12},  {205, 205, 11}, {206, 207, 12},
    {208, 208, 11}, {209, 209, 12}, {210, 212, 11}, {213, 223, 10}, {224, 224, 9},  {225, 225, 10},
    {226, 235, 9},  {236, 243, 8},  {244, 247, 7},  {248, 251, 6},  {252, 254, 5},  {255, 255, 4},
    {256, 256, 12}, {257, 257, 6},  {260, 260, 8},  {263, 263, 8},  {265, 265, 10}, {267, 267, 10},
    {268, 268, 12}, {269, 269, 10}, {270, 277, 12}, {278, 278, 9},  {279, 281, 12}, {282, 282, 10},
    {283, 283, 12}, {284, 284, 6},  {285, 285, 12}};

constexpr length_range rgba_lengths[] = {
    {0, 0, 2},      {1, 1, 4},      {2, 2, 5},      {3, 5, 6},      {6, 11, 7},    {12, 26, 8},
    {27, 48, 9},    {49, 74, 10},   {75, 77, 11},   {78, 80, 10},   {81, 84, 11},  {85, 86, 10},
    {87, 168, 11},  {169, 172, 10}, {173, 177, 11}, {178, 213, 10}, {214, 231, 9}, {232, 232, 8},
    {233, 233, 9},  {234, 244, 8},  {245, 250, 7},  {251, 253, 6},  {254, 254, 5}, {255, 255, 4},
    {256, 256, 12}, {258, 258, 6},  {262, 262, 8},  {265, 265, 7},  {267, 267, 9}, {269, 269, 9},
    {270, 271, 10}, {272, 272, 11}, {273, 277, 10}, {278, 279, 11}, {280, 280, 9}, {281, 282, 11},
    {283, 283, 12}, {284, 284, 5}};

constexpr builtin_code rgb_code = make_builtin(rgb_start, 62, 30, 7, rgb_lengths);
constexpr builtin_code rgba_code = make_builtin(rgba_start, 61, 1, 2, rgba_lengths);

}  // namespace fpng::detail
