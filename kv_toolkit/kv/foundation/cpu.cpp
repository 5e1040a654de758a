/*
 * Reads processor features through CPUID and the OS-enabled register state through XGETBV into the
 * flags of cpu_info, then prints them as titled sections. host() keeps one lazily built instance,
 * and its constructor runs detect(). detect() queries the highest standard and extended leaves
 * first and reads a feature leaf only when that maximum reaches it. print() walks lists of label
 * and pointer-to-member pairs, so adding a flag to the report needs only a new pair.
 */
#include "kv/foundation/cpu.h"

#include <cpuid.h>

#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace kv {

namespace {

// The value is shifted as unsigned, so testing bit 31 of a negative register value is well
// defined.
bool bit(int32_t value, int n) {
    return (static_cast<uint32_t>(value) >> n) & 1u;
}

// Pairs a printed label with a pointer to one bool member, so print_section can read any flag of
// the instance it is given.
struct report_line {
    const char* name;
    bool cpu_info::*flag;
};

void print_section(const cpu_info& info, const char* title,
                   std::initializer_list<report_line> lines) {
    std::cout << title << std::endl;
    for (const report_line& line : lines) {
        std::ostringstream label;
        // Pads the name to 12 columns, left-aligned, so "MMX" prints as "    MMX         = "
        // before Yes or No.
        label << "    " << std::left << std::setw(12) << line.name << "= ";
        cpu_info::print_flag(label.str().c_str(), info.*line.flag);
    }
    std::cout << std::endl;
}

}  // namespace

const cpu_info& cpu_info::host() {
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe, so detect() runs a single time per process.
    static const cpu_info info;
    return info;
}

void cpu_info::report_host() {
    host().print();
}

cpu_info::cpu_info() {
    detect();
}

void cpu_info::cpuid(int32_t out[4], int32_t leaf) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Sub-leaf 0 is passed explicitly because leaf 7 reports its main feature words under sub-leaf
    // 0.
    __cpuid_count(static_cast<unsigned>(leaf), 0, a, b, c, d);
    out[0] = static_cast<int32_t>(a);
    out[1] = static_cast<int32_t>(b);
    out[2] = static_cast<int32_t>(c);
    out[3] = static_cast<int32_t>(d);
}

uint64_t cpu_info::xgetbv(uint32_t index) {
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(index));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

bool cpu_info::os_64bit() {
    return true;
}

bool cpu_info::os_avx() {
    int32_t r[4];
    cpuid(r, 1);
    // XGETBV exists only when OSXSAVE (bit 27) is set.
    if (!bit(r[2], 27) || !bit(r[2], 28)) return false;
    // XCR0 bit 1 (SSE state) and bit 2 (AVX state) must both be enabled, so the mask 6 has to
    // match completely.
    return (xgetbv(0) & 6) == 6;
}

bool cpu_info::os_avx512() {
    // 0xE6 adds XCR0 bits 5, 6 and 7 (opmask, upper halves of ZMM0-15, ZMM16-31) to the SSE and
    // AVX bits.
    return os_avx() && (xgetbv(0) & 0xE6) == 0xE6;
}

std::string cpu_info::vendor() {
    int32_t r[4];
    // The 12-character vendor string is spread over EBX, EDX, ECX in that order, not the order of
    // out[].
    cpuid(r, 0);
    char text[13];
    std::memcpy(text, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    text[12] = 0;
    return text;
}

void cpu_info::detect() {
    has_64bit = os_64bit();
    has_os_avx = os_avx();
    has_os_avx512 = os_avx512();

    std::string v = vendor();
    // Any other vendor leaves both is_intel and is_amd false.
    if (v == "GenuineIntel") {
        is_intel = true;
    } else if (v == "AuthenticAMD") {
        is_amd = true;
    }

    int32_t r[4];
    cpuid(r, 0);
    // Leaf 0's EAX is the highest standard leaf the processor answers, which guards the reads of
    // leaves 1 and 7 below.
    int32_t standard = r[0];
    cpuid(r, static_cast<int32_t>(0x80000000u));
    // The highest extended leaf; it must exceed 0x80000000 before leaf 0x80000001 may be read.
    uint32_t extended = static_cast<uint32_t>(r[0]);

    if (standard > 0) {
        cpuid(r, 1);
        has_mmx = bit(r[3], 23);
        has_sse = bit(r[3], 25);
        has_sse2 = bit(r[3], 26);
        has_sse3 = bit(r[2], 0);
        has_ssse3 = bit(r[2], 9);
        has_fma3 = bit(r[2], 12);
        has_sse41 = bit(r[2], 19);
        has_sse42 = bit(r[2], 20);
        has_aes = bit(r[2], 25);
        has_avx = bit(r[2], 28);
        has_rdrand = bit(r[2], 30);
    }
    // Leaf 7 exists only when the highest standard leaf is at least 7; otherwise all of its flags
    // stay false.
    if (standard > 6) {
        cpuid(r, 7);
        has_bmi1 = bit(r[1], 3);
        has_avx2 = bit(r[1], 5);
        has_bmi2 = bit(r[1], 8);
        has_mpx = bit(r[1], 14);
        has_avx512_f = bit(r[1], 16);
        has_avx512_dq = bit(r[1], 17);
        has_adx = bit(r[1], 19);
        has_avx512_ifma = bit(r[1], 21);
        has_avx512_pf = bit(r[1], 26);
        has_avx512_er = bit(r[1], 27);
        has_avx512_cd = bit(r[1], 28);
        has_sha = bit(r[1], 29);
        has_avx512_bw = bit(r[1], 30);
        has_avx512_vl = bit(r[1], 31);
        has_prefetchwt1 = bit(r[2], 0);
        has_avx512_vbmi = bit(r[2], 1);
    }
    if (extended > 0x80000000u) {
        cpuid(r, static_cast<int32_t>(0x80000001u));
        has_x64 = bit(r[3], 29);
        has_abm = bit(r[2], 5);
        has_sse4a = bit(r[2], 6);
        has_xop = bit(r[2], 11);
        has_fma4 = bit(r[2], 16);
    }
}

void cpu_info::print_flag(const char* label, bool value) {
    std::cout << label << (value ? "Yes" : "No") << std::endl;
}

void cpu_info::print() const {
    using c = cpu_info;
    print_section(*this, "CPU Vendor:", {{"AMD", &c::is_amd}, {"Intel", &c::is_intel}});
    print_section(
        *this, "OS Features:",
        {{"64-bit", &c::has_64bit}, {"OS AVX", &c::has_os_avx}, {"OS AVX512", &c::has_os_avx512}});
    print_section(*this, "Hardware Features:",
                  {{"MMX", &c::has_mmx},
                   {"x64", &c::has_x64},
                   {"ABM", &c::has_abm},
                   {"RDRAND", &c::has_rdrand},
                   {"BMI1", &c::has_bmi1},
                   {"BMI2", &c::has_bmi2},
                   {"ADX", &c::has_adx},
                   {"MPX", &c::has_mpx},
                   {"PREFETCHWT1", &c::has_prefetchwt1}});
    print_section(*this, "SIMD: 128-bit",
                  {{"SSE", &c::has_sse},
                   {"SSE2", &c::has_sse2},
                   {"SSE3", &c::has_sse3},
                   {"SSSE3", &c::has_ssse3},
                   {"SSE4a", &c::has_sse4a},
                   {"SSE4.1", &c::has_sse41},
                   {"SSE4.2", &c::has_sse42},
                   {"AES-NI", &c::has_aes},
                   {"SHA", &c::has_sha}});
    print_section(*this, "SIMD: 256-bit",
                  {{"AVX", &c::has_avx},
                   {"XOP", &c::has_xop},
                   {"FMA3", &c::has_fma3},
                   {"FMA4", &c::has_fma4},
                   {"AVX2", &c::has_avx2}});
    print_section(*this, "SIMD: 512-bit",
                  {{"AVX512-F", &c::has_avx512_f},
                   {"AVX512-CD", &c::has_avx512_cd},
                   {"AVX512-PF", &c::has_avx512_pf},
                   {"AVX512-ER", &c::has_avx512_er},
                   {"AVX512-VL", &c::has_avx512_vl},
                   {"AVX512-BW", &c::has_avx512_bw},
                   {"AVX512-DQ", &c::has_avx512_dq},
                   {"AVX512-IFMA", &c::has_avx512_ifma},
                   {"AVX512-VBMI", &c::has_avx512_vbmi}});
    std::cout << "Summary:" << std::endl;
    // A feature is reported usable only when the processor declares it and the OS saves its
    // register state.
    print_flag("    Safe to use AVX:     ", has_avx && has_os_avx);
    print_flag("    Safe to use AVX512:  ", has_avx512_f && has_os_avx512);
    std::cout << std::endl;
}

}  // namespace kv
