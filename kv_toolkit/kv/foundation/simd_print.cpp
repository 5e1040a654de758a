/*
 * Prints 128- and 256-bit integer vectors for debugging. Both widths reinterpret the vector's
 * bytes and share lanes_to_string, which writes every 32-bit lane in hexadecimal and then in
 * decimal. labelled adds the label around a finished text, and the print forms send the bare text
 * to standard output.
 */
#include "kv/foundation/simd_print.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace kv {

namespace {

// bytes must hold lanes * 4 bytes: 16 for a 128-bit vector, 32 for a 256-bit one.
std::string lanes_to_string(const uint8_t* bytes, int lanes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(100);
    for (int lane = 0; lane < lanes; ++lane) {
        text += lane == 0 ? "0x" : ",0x";
        // The bytes are taken in memory order, so on this little-endian host a lane holding 1
        // reads 0x01000000.
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = bytes[lane * 4 + i];
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
    }
    text += ' ';
    for (int lane = 0; lane < lanes; ++lane) {
        uint32_t value;
        std::memcpy(&value, bytes + lane * 4, 4);
        // The largest lane, 4294967295, has 10 digits; with the comma and the terminator that
        // makes 12.
        char number[12];
        std::snprintf(number, sizeof number, lane == 0 ? "%u" : ",%u", value);
        text += number;
    }
    return text;
}

std::string labelled(const char* label, const std::string& text) {
    std::string result(label);  // a null label throws std::logic_error
    result += ": ";
    result += text;
    result += ' ';
    return result;
}

}  // namespace

std::string m128i_to_string(__m128i value) {
    return lanes_to_string(reinterpret_cast<const uint8_t*>(&value), 4);
}

std::string m128i_to_string(const char* label, __m128i value) {
    return labelled(label, m128i_to_string(value));
}

void print_m128i(__m128i value) {
    std::cout << m128i_to_string(value) << std::endl;
}

std::string m256i_to_string(__m256i value) {
    return lanes_to_string(reinterpret_cast<const uint8_t*>(&value), 8);
}

std::string m256i_to_string(const char* label, __m256i value) {
    return labelled(label, m256i_to_string(value));
}

void print_m256i(__m256i value) {
    std::cout << m256i_to_string(value) << std::endl;
}

}  // namespace kv
