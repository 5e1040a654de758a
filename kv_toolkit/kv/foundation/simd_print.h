#pragma once

#include <immintrin.h>

#include <string>

namespace kv {

// Debugging aids: a vector as its 32-bit lanes in memory order, first as hexadecimal bytes in
// memory order ("0x01000000" for a lane holding 1), then as unsigned decimals:
// "0x01000000,0x02000000 1,2". The labelled forms read "<label>: <text> ". The print forms
// write the bare text and a line end to standard output.
std::string m128i_to_string(__m128i value);
std::string m128i_to_string(const char* label, __m128i value);
void print_m128i(__m128i value);

// AVX only: call them from code that runs where AVX is available.
__attribute__((target("avx"))) std::string m256i_to_string(__m256i value);
__attribute__((target("avx"))) std::string m256i_to_string(const char* label, __m256i value);
__attribute__((target("avx"))) void print_m256i(__m256i value);

}  // namespace kv
