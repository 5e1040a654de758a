/*
 * Checks the text form of 128- and 256-bit integer vectors. Each 32-bit lane is shown first as hex
 * bytes in memory order and then as an unsigned decimal. The labelled form puts "label: " in front
 * and adds a trailing space, and the print form writes the unlabelled text plus a newline. The AVX
 * cases run only through helpers compiled for AVX, and the test skips them on CPUs without it.
 */
#include "kv/foundation/simd_print.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The avx target attribute lets the 256-bit intrinsics compile in this function alone. A null
// label picks the unlabelled overload, so one helper covers both forms.
__attribute__((target("avx"))) std::string m256i_text(bool zero, const char* label) {
    const __m256i value =
        zero ? _mm256_setzero_si256() : _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, -1);
    return label ? kv::m256i_to_string(label, value) : kv::m256i_to_string(value);
}

// Kept apart from the test body so that only this AVX-compiled function touches a 256-bit value
// for the print form.
__attribute__((target("avx"))) void print_m256i_counting() {
    kv::print_m256i(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8));
}

}  // namespace

TEST(m128i_to_string, lanes_in_memory_order) {
    const __m128i lanes = _mm_setr_epi32(1, 2, 3, -1);
    // The -1 lane prints as 4294967295 because the decimals are unsigned.
    EXPECT_EQ(kv::m128i_to_string(lanes),
              "0x01000000,0x02000000,0x03000000,0xFFFFFFFF 1,2,3,4294967295");
    // Bytes show in memory order, lowest address first; the decimals are the lane values.
    const __m128i bytes = _mm_setr_epi8(0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                        0x0B, 0x0C, 0x0D, 0x0E, 0x0F, char(0xA0));
    // Worked example: lane 0 holds bytes 01 02 03 04 from the low address, so it shows as
    // 0x01020304, while its little-endian value is 0x04030201, which is 67305985. The last lane,
    // 0D 0E 0F A0, is 0xA00F0E0D, which is 2685341197.
    EXPECT_EQ(kv::m128i_to_string(bytes),
              "0x01020304,0x05060708,0x090A0B0C,0x0D0E0FA0 67305985,134678021,202050057,"
              "2685341197");
}

TEST(m128i_to_string, label_and_print_forms) {
    const __m128i value = _mm_setr_epi32(1, 2, 3, -1);
    const std::string text = "0x01000000,0x02000000,0x03000000,0xFFFFFFFF 1,2,3,4294967295";
    EXPECT_EQ(kv::m128i_to_string("v", value), "v: " + text + " ");
    // A null label throws instead of printing anything.
    EXPECT_THROW(kv::m128i_to_string(nullptr, value), std::logic_error);
    testing::internal::CaptureStdout();
    kv::print_m128i(value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
}

TEST(m256i_to_string, eight_lanes) {
    // The check runs before any AVX helper is called, so CPUs without AVX never execute those
    // instructions.
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
    EXPECT_EQ(m256i_text(true, nullptr),
              "0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,"
              "0x00000000 0,0,0,0,0,0,0,0");
    const std::string text =
        "0x01000000,0x02000000,0x03000000,0x04000000,0x05000000,0x06000000,0x07000000,"
        "0xFFFFFFFF 1,2,3,4,5,6,7,4294967295";
    EXPECT_EQ(m256i_text(false, nullptr), text);
    EXPECT_EQ(m256i_text(false, "reg"), "reg: " + text + " ");
    testing::internal::CaptureStdout();
    print_m256i_counting();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0x01000000,0x02000000,0x03000000,0x04000000,0x05000000,0x06000000,0x07000000,"
              "0x08000000 1,2,3,4,5,6,7,8\n");
}
