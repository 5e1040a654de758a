/*
 * Checks CPU feature detection against what the Linux kernel lists in /proc/cpuinfo.
 * kv::cpu_info::host() is compared flag by flag, with the AVX families counted only when the
 * matching OS-support flag is also set. Its printed report is checked line by line on a hand-set
 * copy. The SIGILL-catching probes of kv::simd_support run in a helper process started through
 * popen. Its output is parsed and compared both with the kernel's flags and with the number of
 * fault lines it printed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kv/foundation/cpu.h"

namespace {

// The flags and vendor the kernel reports for the first processor.
struct proc_cpuinfo {
    // Flags from the first "flags" line, in the kernel's names, for example pni for SSE3 and lm
    // for 64-bit long mode.
    std::set<std::string> flags;
    // First word after the colon on the first vendor_id line.
    std::string vendor;
    // Each line has the form "key<blanks>: value", and the key is the text before the first space
    // or tab. So a "vmx flags" line gives the key "vmx" and is ignored. Lines without a colon are
    // skipped. The empty() checks keep only the first processor's entries. An unreadable file
    // leaves flags empty.
    proc_cpuinfo() {
        std::ifstream in("/proc/cpuinfo");
        for (std::string line; std::getline(in, line);) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, line.find_first_of(" \t"));
            std::istringstream value(line.substr(colon + 1));
            if (key == "flags" && flags.empty()) {
                for (std::string flag; value >> flag;) flags.insert(flag);
            } else if (key == "vendor_id" && vendor.empty()) {
                value >> vendor;
            }
        }
    }
    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
};

// Parsed once, on first use, then shared by every test.
const proc_cpuinfo& kernel() {
    static const proc_cpuinfo info;
    return info;
}

// print() writes to stdout, so the report is captured from there.
std::string captured_report(const kv::cpu_info& info) {
    testing::internal::CaptureStdout();
    info.print();
    return testing::internal::GetCapturedStdout();
}

struct run_result {
    std::string out;
    // Stays -1 when popen fails, so the status assertion fails.
    int status = -1;
};

// Starts the helper named by KV_CPU_PROBE_HELPER, reads its stdout to end of file and keeps
// pclose's wait status. That status is 0 only when the helper exited normally with code 0. A
// helper killed by an unhandled SIGILL gives a non-zero status.
run_result run_helper() {
    run_result r;
    FILE* pipe = popen(KV_CPU_PROBE_HELPER, "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    r.status = pclose(pipe);
    return r;
}

}  // namespace

TEST(cpu_info, agrees_with_the_kernel) {
    // Empty flags mean /proc/cpuinfo gave nothing, and every comparison below would be
    // meaningless.
    ASSERT_FALSE(kernel().flags.empty());
    const kv::cpu_info& host = kv::cpu_info::host();
    // host() must return the same record on every call.
    EXPECT_EQ(&host, &kv::cpu_info::host());
    EXPECT_EQ(kv::cpu_info::vendor(), kernel().vendor);
    EXPECT_EQ(host.is_intel, kernel().vendor == "GenuineIntel");
    EXPECT_EQ(host.is_amd, kernel().vendor == "AuthenticAMD");
    EXPECT_TRUE(host.has_64bit);

    // The kernel hides the AVX families when it does not save their register state. (abm and
    // sse4a are left out: virtual machines show CPUID bits the kernel's list may leave out.)
    struct case_t {
        const char* kernel_flag;
        bool kv::cpu_info::*flag;
        bool kv::cpu_info::*needs_os;
    };
    const case_t cases[] = {
        {"mmx", &kv::cpu_info::has_mmx, nullptr},
        {"lm", &kv::cpu_info::has_x64, nullptr},
        {"rdrand", &kv::cpu_info::has_rdrand, nullptr},
        {"bmi1", &kv::cpu_info::has_bmi1, nullptr},
        {"bmi2", &kv::cpu_info::has_bmi2, nullptr},
        {"adx", &kv::cpu_info::has_adx, nullptr},
        {"sse", &kv::cpu_info::has_sse, nullptr},
        {"sse2", &kv::cpu_info::has_sse2, nullptr},
        {"pni", &kv::cpu_info::has_sse3, nullptr},
        {"ssse3", &kv::cpu_info::has_ssse3, nullptr},
        {"sse4_1", &kv::cpu_info::has_sse41, nullptr},
        {"sse4_2", &kv::cpu_info::has_sse42, nullptr},
        {"aes", &kv::cpu_info::has_aes, nullptr},
        {"sha_ni", &kv::cpu_info::has_sha, nullptr},
        {"xop", &kv::cpu_info::has_xop, nullptr},
        {"fma4", &kv::cpu_info::has_fma4, nullptr},
        {"avx", &kv::cpu_info::has_avx, &kv::cpu_info::has_os_avx},
        {"fma", &kv::cpu_info::has_fma3, &kv::cpu_info::has_os_avx},
        {"avx2", &kv::cpu_info::has_avx2, &kv::cpu_info::has_os_avx},
        {"avx512f", &kv::cpu_info::has_avx512_f, &kv::cpu_info::has_os_avx512},
        {"avx512cd", &kv::cpu_info::has_avx512_cd, &kv::cpu_info::has_os_avx512},
        {"avx512pf", &kv::cpu_info::has_avx512_pf, &kv::cpu_info::has_os_avx512},
        {"avx512er", &kv::cpu_info::has_avx512_er, &kv::cpu_info::has_os_avx512},
        {"avx512vl", &kv::cpu_info::has_avx512_vl, &kv::cpu_info::has_os_avx512},
        {"avx512bw", &kv::cpu_info::has_avx512_bw, &kv::cpu_info::has_os_avx512},
        {"avx512dq", &kv::cpu_info::has_avx512_dq, &kv::cpu_info::has_os_avx512},
        {"avx512ifma", &kv::cpu_info::has_avx512_ifma, &kv::cpu_info::has_os_avx512},
        {"avx512vbmi", &kv::cpu_info::has_avx512_vbmi, &kv::cpu_info::has_os_avx512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel_flag);
        // Example: has_avx set but has_os_avx clear gives false, which matches the kernel leaving
        // "avx" out of its list.
        bool declared = host.*c.flag && (!c.needs_os || host.*c.needs_os);
        EXPECT_EQ(declared, kernel().has(c.kernel_flag));
    }
}

TEST(cpu_info, report_lists_every_flag_in_its_order) {
    // A copy, so setting flags here leaves the shared host record unchanged.
    kv::cpu_info info = kv::cpu_info::host();
    // Every flag off, then a pattern that shows the report's own order.
    for (bool* flag = &info.is_amd; flag <= &info.has_avx512_vbmi; ++flag) *flag = false;
    // The flags switched on sit in different report sections, so each "Yes" below shows which line
    // that member feeds.
    info.is_intel = true;
    info.has_64bit = true;
    info.has_mpx = true;
    info.has_sse4a = true;
    info.has_avx512_cd = true;
    info.has_avx = true;
    info.has_os_avx = true;
    info.has_avx2 = true;
    info.has_avx512_f = true;  // without OS AVX512: not safe to use
    // AVX is reported safe with has_avx and has_os_avx both set. AVX512 is not, although AVX512-F
    // reads Yes, because has_os_avx512 is still clear.
    EXPECT_EQ(captured_report(info),
              "CPU Vendor:\n"
              "    AMD         = No\n"
              "    Intel       = Yes\n"
              "\n"
              "OS Features:\n"
              "    64-bit      = Yes\n"
              "    OS AVX      = Yes\n"
              "    OS AVX512   = No\n"
              "\n"
              "Hardware Features:\n"
              "    MMX         = No\n"
              "    x64         = No\n"
              "    ABM         = No\n"
              "    RDRAND      = No\n"
              "    BMI1        = No\n"
              "    BMI2        = No\n"
              "    ADX         = No\n"
              "    MPX         = Yes\n"
              "    PREFETCHWT1 = No\n"
              "\n"
              "SIMD: 128-bit\n"
              "    SSE         = No\n"
              "    SSE2        = No\n"
              "    SSE3        = No\n"
              "    SSSE3       = No\n"
              "    SSE4a       = Yes\n"
              "    SSE4.1      = No\n"
              "    SSE4.2      = No\n"
              "    AES-NI      = No\n"
              "    SHA         = No\n"
              "\n"
              "SIMD: 256-bit\n"
              "    AVX         = Yes\n"
              "    XOP         = No\n"
              "    FMA3        = No\n"
              "    FMA4        = No\n"
              "    AVX2        = Yes\n"
              "\n"
              "SIMD: 512-bit\n"
              "    AVX512-F    = Yes\n"
              "    AVX512-CD   = Yes\n"
              "    AVX512-PF   = No\n"
              "    AVX512-ER   = No\n"
              "    AVX512-VL   = No\n"
              "    AVX512-BW   = No\n"
              "    AVX512-DQ   = No\n"
              "    AVX512-IFMA = No\n"
              "    AVX512-VBMI = No\n"
              "\n"
              "Summary:\n"
              "    Safe to use AVX:     Yes\n"
              "    Safe to use AVX512:  No\n"
              "\n");

    // Swapping the two OS flags flips both summary lines while the hardware flags stay set.
    info.has_os_avx = false;
    info.has_os_avx512 = true;
    std::string report = captured_report(info);
    EXPECT_NE(report.find("    Safe to use AVX:     No\n    Safe to use AVX512:  Yes\n"),
              std::string::npos)
        << report;
}

// The probes run in a helper process: a faulting probe must print its line and the process
// must go on to the next probe and to its end.
TEST(simd_support, probes_survive_faults_and_agree_with_the_kernel) {
    run_result r = run_helper();
    // A non-zero status means popen failed or the helper did not exit cleanly, for example because
    // a probe's fault was not caught. The output is printed to help diagnose it.
    ASSERT_EQ(r.status, 0) << r.out;

    std::istringstream in(r.out);
    std::string line;
    int signal_lines = 0;
    // Before the marker the helper prints only the probes' fault lines. Signal 4 is SIGILL on
    // Linux. Each such line is counted.
    while (std::getline(in, line) && line != "probed") {
        EXPECT_EQ(line, "SIGNAL 4");
        ++signal_lines;
    }
    // Output that ends without the marker means the probing never finished.
    ASSERT_EQ(line, "probed") << r.out;
    std::map<std::string, std::string> value;
    while (std::getline(in, line)) {
        // Each later line has the form "name value". Splitting at the last space keeps multi-word
        // names such as "same record" whole.
        auto blank = line.rfind(' ');
        value[line.substr(0, blank)] = line.substr(blank + 1);
    }
    // A second instance() call must return the same record without probing again.
    EXPECT_EQ(value["same record"], "1");
    // After probing, the SIGILL disposition must be back to the default.
    EXPECT_EQ(value["handler restored"], "1");

    const kv::cpu_info& host = kv::cpu_info::host();
    struct case_t {
        const char* flag;
        const char* kernel_flag;
        bool probed;
    };
    // The third field says whether the helper runs that probe at all. SSE-family probes always
    // run, AVX probes only with OS AVX support, and AVX-512 probes only with OS AVX-512 support.
    const case_t cases[] = {
        {"sse", "sse", true},
        {"sse2", "sse2", true},
        {"sse3", "pni", true},
        {"ssse3", "ssse3", true},
        {"sse41", "sse4_1", true},
        {"sse42", "sse4_2", true},
        {"avx", "avx", host.has_os_avx},
        {"avx2", "avx2", host.has_os_avx},
        {"avx512_f", "avx512f", host.has_os_avx512},
        {"avx512_bw", "avx512bw", host.has_os_avx512},
        {"avx512_cd", "avx512cd", host.has_os_avx512},
        {"avx512_dq", "avx512dq", host.has_os_avx512},
        {"avx512_ifma", "avx512ifma", host.has_os_avx512},
        {"avx512_vbmi", "avx512vbmi", host.has_os_avx512},
        {"avx512_vl", "avx512vl", host.has_os_avx512},
        {"avx512_vpopcntdq", "avx512_vpopcntdq", host.has_os_avx512},
        {"avx512_4fmaps", "avx512_4fmaps", host.has_os_avx512},
        {"avx512_4vnniw", "avx512_4vnniw", host.has_os_avx512},
    };
    // Every probe that ran on a missing set wrote exactly one line.
    int missing = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        bool present = kernel().has(c.kernel_flag);
        // A set reads 1 only when it was probed and the kernel lists it. For example, with
        // has_os_avx clear, avx reads 0 even if the kernel lists it.
        EXPECT_EQ(value[c.flag], c.probed && present ? "1" : "0");
        // A probed set that the kernel does not list is expected to fault once and print exactly
        // one SIGNAL line.
        if (c.probed && !present) ++missing;
    }
    EXPECT_EQ(signal_lines, missing) << r.out;

    // ER and PF are copied, never probed.
    bool er = host.has_os_avx512 && host.has_avx512_er;
    // ER's expected value comes from the host record, since ER is not probed. PF must carry the
    // same value as ER.
    EXPECT_EQ(value["avx512_er"], er ? "1" : "0");
    EXPECT_EQ(value["avx512_pf"], value["avx512_er"]);
}

TEST(store_non_temporal, stores_the_value) {
    int target = 0;
    // Only the value read back on the same thread right after the call is checked.
    kv::store_non_temporal(&target, -77);
    EXPECT_EQ(target, -77);
}
