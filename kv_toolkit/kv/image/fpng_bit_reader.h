#pragma once

// The PNG reader's bit reader and the layout of its literal/length decode table, shared by the
// block header's reader and the row decoders.

#include <cassert>
#include <cstdint>
#include <cstring>

namespace fpng::detail {

// Decode tables have one entry for every 12 bits that may come next in the stream (least
// significant bit first).
constexpr uint32_t table_bits = 12;
constexpr uint32_t table_size = 1u << table_bits;

// An entry of the literal/length table holds either
// - up to three literals whose codes follow one another within the 12 bits: the bits of
//   their codes in bits 0-5, their count, 1-3, in bits 6-7, the literals from bit 8 on, the
//   first in the low byte;
// - a whole run, a length symbol whose code, extra bits and distance code (the single bit 0)
//   all lie within the 12 bits: those bits in bits 0-5, the run's bytes in bits 8-16, bit 31
//   set;
// - or any other symbol, bits 0-7 clear: its code's length in bits 8-11 (0: no code begins
//   so), for a length symbol its number of extra bits in bits 12-14 and its base length less
//   3 in bits 15-22, and the symbol less 256 in bits 23-30 (255: no code).
inline uint32_t literal_count(uint32_t e) {
    return (e >> 6) & 3;
}
inline bool is_whole_run(uint32_t e) {
    return e >> 31;
}
inline uint32_t code_length(uint32_t e) {
    return (e >> 8) & 15;
}
inline uint32_t symbol_above_255(uint32_t e) {
    return (e >> 23) & 255;
}

// Bits enter a 64-bit buffer, whole bytes above those it holds, so that at least 56 are held
// after every refill while 8 bytes of the source remain, and all that remain after that.
// Taking a code or field refills; a refill fails when fewer than 24 bits are then held, so
// that after one refill a code of up to 12 bits can be taken and the next one looked up.
struct bit_reader {
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t bits = 0;
    uint32_t count = 0;

    bool refill() {
        if (end - pos >= 8) {
            refill_ahead();
            return true;
        }
        for (; count <= 56 && pos < end; count += 8) bits |= uint64_t(*pos++) << count;
        return count >= 2 * table_bits;
    }
    // A refill where the source is known to hold 8 bytes more.
    void refill_ahead() {
        assert(end - pos >= 8);
        uint64_t word;
        std::memcpy(&word, pos, 8);  // little-endian, as on every platform we build for
        bits |= word << count;
        pos += (63 - count) >> 3;
        count |= 56;
    }
    uint32_t lookup(const uint32_t* table) const {
        assert(count >= table_bits);
        return table[bits & (table_size - 1)];
    }
    void drop(uint32_t n) {
        assert(n <= 32 && n <= count);
        bits >>= n;
        count -= n;
    }
    bool skip(uint32_t n) {
        drop(n);
        return refill();
    }
    bool take(uint32_t n, uint32_t& value) {
        assert(n <= 32 && n <= count);
        value = uint32_t(bits & ((uint64_t(1) << n) - 1));
        return skip(n);
    }
    // Stream bytes up to and including the one that holds the last bit taken.
    uint64_t bytes_used(const uint8_t* start) const {
        return (uint64_t(pos - start) * 8 - count + 7) / 8;
    }
};

}  // namespace fpng::detail
