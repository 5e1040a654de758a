// Instruction-set probes. Each probe is built for its own instruction set while the code
// around it is not; this file is built without optimisation and the probes read volatile
// inputs, so no probe's result can be worked out at build time.
#include <immintrin.h>
#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <iostream>

#include "kv/foundation/cpu.h"

namespace kv {

namespace {

// The restart point shared by the probes and the trap handler. Saved with the signal mask
// and restored on the jump back, so SIGILL is unblocked again and every faulting probe, not
// only the first, reaches the handler.
sigjmp_buf restart_point;

using probe_fn = bool (*)(unsigned char* scratch);

// sigsetjmp returns 0 when called directly, so the probe runs. If the probe traps, on_sigill jumps
// back here with 1, and the probe counts as failed. The restart point is set again for every
// probe, because each jump must land in a frame that still exists.
bool run_probe(probe_fn probe, unsigned char* scratch) {
    if (sigsetjmp(restart_point, 1) == 0) return probe(scratch);
    return false;  // the handler jumped back
}

// memcpy reads the scratch bytes without alignment or aliasing requirements.
int32_t first_int(const unsigned char* scratch) {
    int32_t value;
    std::memcpy(&value, scratch, sizeof value);
    return value;
}

float first_float(const unsigned char* scratch) {
    float value;
    std::memcpy(&value, scratch, sizeof value);
    return value;
}

// Broadcasts lane 0 to all four lanes with SHUFPS; lane 0 must then read back as 1.0.
__attribute__((target("sse"), noinline)) bool probe_sse(unsigned char* scratch) {
    volatile float one = 1.0f;
    __m128 v = _mm_set_ss(one);
    _mm_storeu_ps(reinterpret_cast<float*>(scratch), _mm_shuffle_ps(v, v, 0));
    return first_float(scratch) == 1.0f;
}

__attribute__((target("sse2"), noinline)) bool probe_sse2(unsigned char* scratch) {
    volatile int one = 1;
    __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(one), 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch), v);
    return first_int(scratch) == 1;
}

// MOVSHDUP copies the odd lanes over the even ones; since every lane is 1.0, lane 0 stays 1.0.
__attribute__((target("sse3"), noinline)) bool probe_sse3(unsigned char* scratch) {
    volatile float one = 1.0f;
    __m128 v = _mm_set1_ps(one);
    _mm_storeu_ps(reinterpret_cast<float*>(scratch), _mm_movehdup_ps(v));
    return first_float(scratch) == 1.0f;
}

// Horizontal subtraction of equal neighbours gives zeros, so the first two 16-bit results read as
// the int 0.
__attribute__((target("ssse3"), noinline)) bool probe_ssse3(unsigned char* scratch) {
    volatile short one = 1;
    __m128i v = _mm_set1_epi16(one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch), _mm_hsub_epi16(v, v));
    return first_int(scratch) == 0;
}

// Broadcast 42 (PSHUFD) and read the lowest lane back with PEXTRD.
__attribute__((target("sse4.1"), noinline)) bool probe_sse41(unsigned char*) {
    volatile int forty_two = 42;
    __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(forty_two), 0);
    return _mm_extract_epi32(v, 0) == 42;
}

// Signed 64-bit greater-than (PCMPGTQ) of lanes of 2 against lanes of 1.
__attribute__((target("sse4.2"), noinline)) bool probe_sse42(unsigned char* scratch) {
    volatile long long two = 2, one = 1;
    __m128i v = _mm_cmpgt_epi64(_mm_set1_epi64x(two), _mm_set1_epi64x(one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch), v);
    // 2 > 1 sets every bit of the 64-bit lane, so its low 32 bits read 0xFFFFFFFF.
    return static_cast<uint32_t>(first_int(scratch)) == 0xFFFFFFFFu;
}

__attribute__((target("avx"), noinline)) bool probe_avx(unsigned char* scratch) {
    volatile float one_in = 1.0f;
    float one = one_in;
    _mm256_storeu_ps(reinterpret_cast<float*>(scratch), _mm256_broadcast_ss(&one));
    return first_float(scratch) == 1.0f;
}

__attribute__((target("avx2"), noinline)) bool probe_avx2(unsigned char* scratch) {
    volatile int minus_one = -1;
    __m256i v = _mm256_broadcastd_epi32(_mm_cvtsi32_si128(minus_one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch), _mm256_abs_epi32(v));
    // VPABSD of -1 gives 1 in every lane.
    return first_int(scratch) == 1;
}

__attribute__((target("avx512f"), noinline)) bool probe_avx512_f(unsigned char* scratch) {
    volatile int value = -123456789;
    _mm512_storeu_si512(scratch, _mm512_abs_epi32(_mm512_set1_epi32(value)));
    return first_int(scratch) == 123456789;
}

__attribute__((target("avx512f,avx512bw"), noinline)) bool probe_avx512_bw(unsigned char* scratch) {
    volatile char value = -42;
    _mm512_storeu_si512(scratch, _mm512_abs_epi8(_mm512_set1_epi8(value)));
    // VPABSB of -42 gives 42 in each byte.
    return scratch[0] == 42;
}

__attribute__((target("avx512f,avx512cd"), noinline)) bool probe_avx512_cd(unsigned char* scratch) {
    volatile int value = 0x0FFFFFFF;
    _mm512_storeu_si512(scratch, _mm512_lzcnt_epi32(_mm512_set1_epi32(value)));
    // 0x0FFFFFFF has its top 4 bits clear, so the leading-zero count is 4.
    return first_int(scratch) == 4;
}

__attribute__((target("avx512f,avx512dq"), noinline)) bool probe_avx512_dq(unsigned char* scratch) {
    volatile int one = 1;
    _mm512_storeu_si512(scratch, _mm512_broadcast_i32x2(_mm_set1_epi32(one)));
    return first_int(scratch) == 1;
}

__attribute__((target("avx512f,avx512ifma"), noinline)) bool probe_avx512_ifma(
    unsigned char* scratch) {
    volatile long long one = 1;
    __m512i v = _mm512_set1_epi64(one);
    // 1 plus the high 52 bits of the 104-bit product 1 x 1, every lane selected.
    _mm512_storeu_si512(scratch, _mm512_mask_madd52hi_epu64(v, 0xFF, v, v));
    return first_int(scratch) == 1;
}

__attribute__((target("avx512f,avx512vbmi"), noinline)) bool probe_avx512_vbmi(
    unsigned char* scratch) {
    volatile char two = 2, one = 1;
    __m512i table = _mm512_set1_epi8(two);
    __m512i index = _mm512_set1_epi8(one);
    _mm512_storeu_si512(scratch, _mm512_permutexvar_epi8(index, table));
    // Every index byte is 1, so each output byte is table byte 1, which is 2; the first four bytes
    // read 0x02020202.
    return static_cast<uint32_t>(first_int(scratch)) == 0x02020202u;
}

__attribute__((target("avx512f,avx512vl"), noinline)) bool probe_avx512_vl(unsigned char* scratch) {
    volatile double thousand = 1000.0;
    _mm_storeu_pd(reinterpret_cast<double*>(scratch),
                  _mm_maskz_getexp_pd(0x3, _mm_set1_pd(thousand)));
    double first;
    std::memcpy(&first, scratch, sizeof first);
    // getexp gives floor(log2 |x|); 1000 lies between 2^9 and 2^10, so the result is 9.0. The mask
    // 0x3 keeps both lanes.
    return first == 9.0;
}

__attribute__((target("avx512f,avx512vpopcntdq"), noinline)) bool probe_avx512_vpopcntdq(
    unsigned char* scratch) {
    volatile int value = 0xFF;
    _mm512_storeu_si512(scratch, _mm512_popcnt_epi64(_mm512_set1_epi32(value)));
    // Each 64-bit lane holds two 0xFF dwords, so 16 bits are set; the lane's low dword reads 16
    // because its upper half is 0.
    return first_int(scratch) == 16;
}

// The memory operand is the first four values the earlier probes left in the scratch area.
__attribute__((target("avx512f,avx5124fmaps"), noinline)) bool probe_avx512_4fmaps(
    unsigned char* scratch) {
    volatile float one = 1.0f, two = 2.0f, three = 3.0f, four = 4.0f, five = 5.0f;
    __m512 sum = _mm512_set1_ps(one);
    sum = _mm512_4fmadd_ps(sum, _mm512_set1_ps(two), _mm512_set1_ps(three), _mm512_set1_ps(four),
                           _mm512_set1_ps(five), reinterpret_cast<__m128*>(scratch));
    // The sum overwrites the scratch area, and the 4VNNIW probe that follows reads its memory
    // operand from it.
    _mm512_storeu_ps(scratch, sum);
    return first_float(scratch) == 1.0f;
}

__attribute__((target("avx512f,avx5124vnniw"), noinline)) bool probe_avx512_4vnniw(
    unsigned char* scratch) {
    volatile short one = 1, two = 2, three = 3, four = 4, five = 5;
    __m512i sum = _mm512_set1_epi16(one);
    sum = _mm512_4dpwssd_epi32(sum, _mm512_set1_epi16(two), _mm512_set1_epi16(three),
                               _mm512_set1_epi16(four), _mm512_set1_epi16(five),
                               reinterpret_cast<__m128i*>(scratch));
    _mm512_storeu_si512(scratch, sum);
    return first_int(scratch) == 0x47901;
}

}  // namespace

// The constructor, and so every probe, runs once, on the first call; later calls return the same
// record.
const simd_support& simd_support::instance() {
    static const simd_support support;
    return support;
}

void simd_support::on_sigill(int signal) {
    std::cout << "SIGNAL " << signal << std::endl;
    ::signal(SIGILL, on_sigill);
    // Returns to the latest sigsetjmp in run_probe with value 1, restoring the signal mask saved
    // there, so SIGILL is unblocked for the next probe.
    siglongjmp(restart_point, 1);
}

simd_support::simd_support() {
    // cpu_info::host() supplies the OS register-state flags; a probe of a set whose state the OS
    // does not save is skipped rather than run.
    const cpu_info& host = cpu_info::host();
    const bool os_avx = host.has_os_avx;
    const bool os_avx512 = host.has_os_avx512;

    // The previous SIGILL disposition is kept and put back after the last probe.
    auto previous = ::signal(SIGILL, on_sigill);

    // The probes run in this order and share one scratch area, so each one overwrites the results
    // of the probes before it.
    sse = run_probe(probe_sse, scratch);
    sse2 = run_probe(probe_sse2, scratch);
    sse3 = run_probe(probe_sse3, scratch);
    ssse3 = run_probe(probe_ssse3, scratch);
    sse41 = run_probe(probe_sse41, scratch);
    sse42 = run_probe(probe_sse42, scratch);
    // Without OS support for AVX state, the AVX and AVX2 probes are not run and both flags stay
    // false.
    if (os_avx) {
        avx = run_probe(probe_avx, scratch);
        avx2 = run_probe(probe_avx2, scratch);
    }
    if (os_avx512) {
        avx512_f = run_probe(probe_avx512_f, scratch);
        avx512_bw = run_probe(probe_avx512_bw, scratch);
        avx512_cd = run_probe(probe_avx512_cd, scratch);
        avx512_dq = run_probe(probe_avx512_dq, scratch);
        // ER and PF have no probe; both take cpu_info's declared ER flag.
        avx512_er = host.has_avx512_er;  // no instruction: the declared flag
        avx512_ifma = run_probe(probe_avx512_ifma, scratch);
        avx512_er = host.has_avx512_er;  // PF repeats the ER copy and takes its value
        avx512_pf = avx512_er;
        avx512_vbmi = run_probe(probe_avx512_vbmi, scratch);
        avx512_vl = run_probe(probe_avx512_vl, scratch);
        avx512_vpopcntdq = run_probe(probe_avx512_vpopcntdq, scratch);
        avx512_4fmaps = run_probe(probe_avx512_4fmaps, scratch);
        avx512_4vnniw = run_probe(probe_avx512_4vnniw, scratch);
    }

    ::signal(SIGILL, previous);
}

void store_non_temporal(int* destination, int value) {
    _mm_stream_si32(destination, value);
}

}  // namespace kv
