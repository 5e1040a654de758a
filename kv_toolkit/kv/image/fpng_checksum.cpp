/*
 * Computes the CRC-32 of PNG and zlib four bytes a step with tables built at compile time, and
 * zlib's Adler-32 with its modulo taken once per block.
 */
#include <array>
#include <cstring>

#include "kv/image/fpng.h"

namespace fpng {
namespace {

using crc_tables = std::array<std::array<uint32_t, 256>, 4>;

// Slice-by-4: table 0 is the byte-wise table of the reflected polynomial, table k advances
// a byte that stands k bytes further back.
constexpr crc_tables make_crc_tables() {
    crc_tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr crc_tables crc_table = make_crc_tables();

}  // namespace

uint32_t crc32(const void* data, size_t length, uint32_t previous) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Inverting at start and end lets a CRC continue: crc32(b, n, crc32(a, m)) is the CRC of a
    // then b.
    uint32_t c = ~previous;
    for (; length >= 4; length -= 4, p += 4) {
        c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        // The first byte read, in the low byte, is three bytes further back than the last, so it
        // takes table 3.
        c = crc_table[3][c & 0xFF] ^ crc_table[2][(c >> 8) & 0xFF] ^
            crc_table[1][(c >> 16) & 0xFF] ^ crc_table[0][c >> 24];
    }
    for (; length; --length) c = crc_table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t adler32(const void* data, size_t length, uint32_t previous) {
    if (!data) return 1;
    constexpr uint32_t modulus = 65521;
    // 5552 is the longest run of bytes after which the sums still fit into 32 bits.
    constexpr size_t block_max = 5552;
    const auto* p = static_cast<const uint8_t*>(data);
    // previous packs s2 high and s1 low, so chaining works as for crc32; the start value 1 gives
    // s1 = 1, s2 = 0.
    uint32_t s1 = previous & 0xFFFF, s2 = previous >> 16;
    while (length) {
        size_t block = length < block_max ? length : block_max;
        length -= block;
        for (; block >= 8; block -= 8, p += 8) {
            s1 += p[0], s2 += s1;
            s1 += p[1], s2 += s1;
            s1 += p[2], s2 += s1;
            s1 += p[3], s2 += s1;
            s1 += p[4], s2 += s1;
            s1 += p[5], s2 += s1;
            s1 += p[6], s2 += s1;
            s1 += p[7], s2 += s1;
        }
        for (; block; --block) s1 += *p++, s2 += s1;
        s1 %= modulus;
        s2 %= modulus;
    }
    return (s2 << 16) | s1;
}

}  // namespace fpng
