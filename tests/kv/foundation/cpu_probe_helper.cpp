// Runs the instruction-set probes in a process of its own and prints what they found:
// the probes' own "SIGNAL 4" lines, a marker, the flags and whether the SIGILL handler
// was put back.
#include <signal.h>

#include <iostream>

#include "kv/foundation/cpu.h"

int main() {
    const kv::simd_support& probed = kv::simd_support::instance();
    std::cout << "probed" << std::endl;
    const kv::simd_support& again = kv::simd_support::instance();  // writes nothing
    const kv::simd_support& s = probed;
    std::cout << "same record " << (&again == &probed) << "\n"
              << "sse " << s.sse << "\nsse2 " << s.sse2 << "\nsse3 " << s.sse3 << "\nssse3 "
              << s.ssse3 << "\nsse41 " << s.sse41 << "\nsse42 " << s.sse42 << "\navx " << s.avx
              << "\navx2 " << s.avx2 << "\navx512_f " << s.avx512_f << "\navx512_bw " << s.avx512_bw
              << "\navx512_cd " << s.avx512_cd << "\navx512_dq " << s.avx512_dq << "\navx512_er "
              << s.avx512_er << "\navx512_ifma " << s.avx512_ifma << "\navx512_pf " << s.avx512_pf
              << "\navx512_vbmi " << s.avx512_vbmi << "\navx512_vl " << s.avx512_vl
              << "\navx512_vpopcntdq " << s.avx512_vpopcntdq << "\navx512_4fmaps "
              << s.avx512_4fmaps << "\navx512_4vnniw " << s.avx512_4vnniw << "\n";
    struct sigaction current {};
    sigaction(SIGILL, nullptr, &current);
    std::cout << "handler restored " << (current.sa_handler == SIG_DFL) << std::endl;
    return 0;
}
