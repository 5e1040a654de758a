#pragma once

#include <cstdint>
#include <string>

namespace kv {

// What the processor and the operating system declare, read through CPUID and XCR0.
struct cpu_info {
    // The host's record, built on first use.
    static const cpu_info& host();
    static void report_host();

    cpu_info();
    void detect();
    // Writes the report to standard output.
    void print() const;

    static void print_flag(const char* label, bool value);
    // CPUID with that leaf and sub-leaf 0: EAX, EBX, ECX, EDX.
    static void cpuid(int32_t out[4], int32_t leaf);
    // EDX:EAX of that extended control register.
    static uint64_t xgetbv(uint32_t index);
    static bool os_64bit();
    // The OS saves the SSE and AVX register state.
    static bool os_avx();
    // ... and the opmask and 512-bit register state.
    static bool os_avx512();
    // "GenuineIntel", "AuthenticAMD", ...
    static std::string vendor();

    bool is_amd = false;
    bool is_intel = false;
    bool has_64bit = false;
    bool has_os_avx = false;
    bool has_os_avx512 = false;
    bool has_mmx = false;
    bool has_x64 = false;
    bool has_abm = false;
    bool has_rdrand = false;
    bool has_bmi1 = false;
    bool has_bmi2 = false;
    bool has_adx = false;
    bool has_prefetchwt1 = false;
    bool has_mpx = false;
    bool has_sse = false;
    bool has_sse2 = false;
    bool has_sse3 = false;
    bool has_ssse3 = false;
    bool has_sse41 = false;
    bool has_sse42 = false;
    bool has_sse4a = false;
    bool has_aes = false;
    bool has_sha = false;
    bool has_avx = false;
    bool has_xop = false;
    bool has_fma3 = false;
    bool has_fma4 = false;
    bool has_avx2 = false;
    bool has_avx512_f = false;
    bool has_avx512_pf = false;
    bool has_avx512_er = false;
    bool has_avx512_cd = false;
    bool has_avx512_vl = false;
    bool has_avx512_bw = false;
    bool has_avx512_dq = false;
    bool has_avx512_ifma = false;
    bool has_avx512_vbmi = false;
};

// What really executes: each flag is set by running a small probe of its instruction set
// under a trap for illegal instructions. A probe that faults prints "SIGNAL 4" and leaves its
// flag false. Vectorised code picks its AVX2 form by instance().avx2, else the SSE2 form.
struct simd_support {
    // Probes on the first call, once per process.
    static const simd_support& instance();

    simd_support();
    [[noreturn]] static void on_sigill(int signal);

    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;
    bool avx512_f = false;
    bool avx512_bw = false;
    bool avx512_cd = false;
    bool avx512_dq = false;
    bool avx512_er = false;  // copied from cpu_info
    bool avx512_ifma = false;
    bool avx512_pf = false;  // copied from avx512_er
    bool avx512_vbmi = false;
    bool avx512_vl = false;
    bool avx512_vpopcntdq = false;
    bool avx512_4fmaps = false;
    bool avx512_4vnniw = false;
    // The probes' results go here; the 4FMAPS and 4VNNIW probes also read their memory
    // operand from it.
    unsigned char scratch[64];
};

// One non-temporal 32-bit store (MOVNTI), bypassing the caches.
void store_non_temporal(int* destination, int value);

}  // namespace kv
