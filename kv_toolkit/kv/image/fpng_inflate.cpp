#include "kv/image/fpng_inflate.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "kv/image/fpng_tables.h"

namespace fpng::detail {
namespace {

// A decode table has one entry for every 12 bits that may come next in the stream (least
// significant bit first): the symbol whose code they begin with in bits 0-8, its length in
// bits 9-12 (0: no code begins so), and a second symbol whose whole code follows within the
// 12 bits in bits 16-24, with its length in bits 25-31 (0: none).
constexpr uint32_t table_bits = 12;
constexpr uint32_t table_size = 1u << table_bits;

inline uint32_t entry_symbol(uint32_t e) {
    return e & 511;
}
inline uint32_t entry_length(uint32_t e) {
    return (e >> 9) & 15;
}
inline uint32_t entry_second_symbol(uint32_t e) {
    return (e >> 16) & 511;
}
inline uint32_t entry_second_length(uint32_t e) {
    return e >> 25;
}

// Bits enter a 64-bit buffer 32 at a time (little-endian words) whenever 31 or fewer are left
// after a code is taken; a refill fails when fewer than 4 bytes of the source remain.
struct bit_reader {
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t bits = 0;
    uint32_t count = 0;

    bool refill() {
        if (count > 31) return true;
        if (end - pos < 4) return false;
        uint32_t word;
        std::memcpy(&word, pos, 4);
        bits |= uint64_t(word) << count;
        pos += 4;
        count += 32;
        return true;
    }
    uint32_t lookup(const uint32_t* table) const {
        assert(count >= table_bits);
        return table[bits & (table_size - 1)];
    }
    bool skip(uint32_t n) {
        assert(n <= 32 && n <= count);
        bits >>= n;
        count -= n;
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

// Fills table from the code lengths of count symbols (each 0-12). Only a complete prefix
// code, or exactly one code, makes a table.
bool build_table(const uint8_t* lengths, uint32_t count, uint32_t* table) {
    uint32_t used[table_bits + 1] = {};
    for (uint32_t s = 0; s < count; ++s) ++used[lengths[s]];
    used[0] = 0;
    uint32_t space = 0, codes = 0;
    for (uint32_t len = 1; len <= table_bits; ++len) {
        space += used[len] << (table_bits - len);
        codes += used[len];
    }
    if (codes == 0 || (space != table_size && codes != 1)) return false;

    std::fill(table, table + table_size, 0u);
    uint16_t code[max_symbols];
    assign_canonical_codes(lengths, code, int(count));
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t len = lengths[s];
        if (!len) continue;
        for (uint32_t i = code[s]; i < table_size; i += 1u << len) table[i] = s | len << 9;
    }
    return true;
}

// Adds to every literal's entry the symbol whose whole code follows it within the 12 bits.
void add_pairs(uint32_t* table, uint32_t shortest) {
    for (uint32_t i = 0; i < table_size; ++i) {
        const uint32_t e = table[i];
        const uint32_t len = entry_length(e);
        if (!len || entry_symbol(e) >= 256 || table_bits - len < shortest) continue;
        const uint32_t next = table[i >> len];
        const uint32_t next_len = entry_length(next);
        if (next_len && next_len <= table_bits - len)
            table[i] = e | entry_symbol(next) << 16 | next_len << 25;
    }
}

// The dynamic block header after its first 3 bits: the code-length code, then the literal/
// length and distance code lengths. Builds the literal/length table; of the distance code
// only checks that a match's distance of one pixel has the 1-bit code 0.
bool read_block_header(bit_reader& r, uint32_t file_channels, uint32_t* table) {
    uint32_t hlit, hdist, hclen;
    if (!r.take(5, hlit) || !r.take(5, hdist) || !r.take(4, hclen)) return false;
    hlit += 257, hdist += 1, hclen += 4;

    uint8_t code_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t len;
        if (!r.take(3, len)) return false;
        code_lengths[code_length_order[i]] = uint8_t(len);
    }
    if (!build_table(code_lengths, 19, table)) return false;

    uint8_t lengths[288 + 32] = {};
    const uint32_t total = hlit + hdist;
    for (uint32_t i = 0; i < total;) {
        const uint32_t e = r.lookup(table);
        const uint32_t symbol = entry_symbol(e);
        if (!entry_length(e) || !r.skip(entry_length(e))) return false;
        if (symbol < 16) {
            if (symbol > table_bits) return false;
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint32_t extra;
        const uint32_t extra_bits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (!r.take(extra_bits, extra)) return false;
        const uint32_t repeat = extra + (symbol == 18 ? 11 : 3);
        if (symbol == 16 && i == 0) return false;
        if (repeat > total - i) return false;
        const uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }

    // Distances: symbol (channels - 1) is the run's, code 0 of length 1; a second 1-bit code
    // may only be the next symbol's.
    const uint8_t* distance = lengths + hlit;
    uint32_t one_bit = 0;
    for (uint32_t s = 0; s < hdist; ++s) one_bit += distance[s] == 1;
    const uint32_t own = file_channels - 1;
    if (one_bit < 1 || one_bit > 2 || own >= hdist || distance[own] != 1) return false;
    if (one_bit == 2 && (own + 1 >= hdist || distance[own + 1] != 1)) return false;

    if (!build_table(lengths, hlit, table)) return false;
    uint32_t shortest = table_bits;
    for (uint32_t s = 0; s < hlit; ++s)
        if (lengths[s]) shortest = std::min<uint32_t>(shortest, lengths[s]);
    add_pairs(table, shortest);
    return true;
}

// Bytewise a + b modulo 256 in each of the four bytes.
inline uint32_t add_bytes(uint32_t a, uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Writes a pixel of the file's filtered channel values v: as they are in the first row, else
// added to the pixel above. A 3-channel file gives alpha 255.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_pixel(uint8_t* to, const uint8_t* above, uint32_t v) {
    if (!first_row) {
        uint32_t up = 0;
        std::memcpy(&up, above, dc);
        v = add_bytes(v, up);
    }
    if (fc == 3 && dc == 4) v |= 0xFF000000u;
    std::memcpy(to, &v, dc);
}

// One row of the Huffman path after its filter symbol: literal pixels and runs of the last
// pixel's values.
template <uint32_t fc, uint32_t dc, bool first_row>
bool decode_row(bit_reader& r, const uint32_t* table, uint32_t width, uint8_t* row,
                const uint8_t* above) {
    uint32_t last = 0;     // the last pixel's filtered values
    int32_t carried = -1;  // the next pixel's first channel, decoded with the last one's
    for (uint32_t x = 0; x < width;) {
        uint32_t v, got;
        if (carried >= 0) {
            v = uint32_t(carried), got = 1, carried = -1;
        } else {
            const uint32_t e = r.lookup(table);
            const uint32_t symbol = entry_symbol(e), len = entry_length(e);
            if (!len) return false;
            if (symbol >= 256) {
                // A run: base length and extra bits, then the distance code, a single 0 bit.
                const uint32_t index = symbol - 257;
                if (symbol == 256 || index >= 29 || !r.skip(len)) return false;
                const uint32_t extra_bits = length_symbol_extra_bits[index];
                uint32_t field;
                if (!r.take(extra_bits + 1, field) || field >> extra_bits) return false;
                const uint32_t bytes = length_symbol_base[index] + field;
                const uint32_t pixels = bytes / fc;
                if (bytes % fc || pixels > width - x) return false;
                uint8_t* to = row + size_t(x) * dc;
                if (!first_row && last == 0) {
                    std::memcpy(to, above + size_t(x) * dc, size_t(pixels) * dc);
                } else {
                    for (uint32_t k = 0; k < pixels; ++k, to += dc)
                        put_pixel<fc, dc, first_row>(to, above + (to - row), last);
                }
                x += pixels;
                continue;
            }
            const uint32_t second = entry_second_symbol(e), second_len = entry_second_length(e);
            if (second_len && second < 256) {
                v = symbol | second << 8, got = 2;
                if (!r.skip(len + second_len)) return false;
            } else {
                v = symbol, got = 1;
                if (!r.skip(len)) return false;
            }
        }
        while (got < fc) {
            const uint32_t e = r.lookup(table);
            const uint32_t symbol = entry_symbol(e), len = entry_length(e);
            if (!len || symbol >= 256) return false;
            const uint32_t second = entry_second_symbol(e), second_len = entry_second_length(e);
            v |= symbol << (8 * got);
            if (second_len && second < 256 && (got + 1 < fc || x + 1 < width)) {
                if (got + 1 < fc)
                    v |= second << (8 * (got + 1));
                else
                    carried = int32_t(second);
                got += 2;
                if (!r.skip(len + second_len)) return false;
            } else {
                ++got;
                if (!r.skip(len)) return false;
            }
        }
        last = v;
        put_pixel<fc, dc, first_row>(row + size_t(x) * dc, above + size_t(x) * dc, v);
        ++x;
    }
    return true;
}

template <uint32_t fc, uint32_t dc>
bool decode_huffman(bit_reader& r, const uint32_t* table, uint32_t width, uint32_t height,
                    uint8_t* out) {
    const size_t row_bytes = size_t(width) * dc;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t e = r.lookup(table);
        if (!entry_length(e) || entry_symbol(e) != (y ? 2u : 0u) || !r.skip(entry_length(e)))
            return false;
        uint8_t* row = out + y * row_bytes;
        if (!(y ? decode_row<fc, dc, false>(r, table, width, row, row - row_bytes)
                : decode_row<fc, dc, true>(r, table, width, row, row)))
            return false;
    }
    const uint32_t e = r.lookup(table);
    if (!entry_length(e) || entry_symbol(e) != 256) return false;
    r.skip(entry_length(e));  // the stream is complete: a refill past the source changes nothing
    return true;
}

bool inflate_huffman(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                     uint32_t width, uint32_t height, uint32_t fc, uint32_t dc, uint8_t* out) {
    bit_reader r{stream + 2, source_end};
    uint32_t block_type;
    if (!r.refill() || !r.take(3, block_type)) return false;
    std::unique_ptr<uint32_t[]> table(new uint32_t[table_size]);
    if (!read_block_header(r, fc, table.get())) return false;
    bool ok;
    if (fc == 3)
        ok = dc == 3 ? decode_huffman<3, 3>(r, table.get(), width, height, out)
                     : decode_huffman<3, 4>(r, table.get(), width, height, out);
    else
        ok = dc == 3 ? decode_huffman<4, 3>(r, table.get(), width, height, out)
                     : decode_huffman<4, 4>(r, table.get(), width, height, out);
    // The stream ends right after the end code, but for its Adler-32.
    return ok && r.bytes_used(stream) + 4 == length;
}

// Stored blocks: rows of a filter byte 0 and the pixels' channel bytes, blocks splitting them
// anywhere.
bool inflate_stored(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                    uint32_t width, uint32_t height, uint32_t fc, uint32_t dc, uint8_t* out) {
    const uint8_t* p = stream + 2;
    uint8_t* o = out;
    uint8_t* const out_end = out + size_t(width) * height * dc;
    const uint32_t row_length = 1 + width * fc;
    uint32_t row_pos = 0;  // bytes of the current row taken; 0: its filter byte comes next
    uint32_t channel = 0;  // channel of the current pixel, when channels are converted
    for (bool final = false; !final;) {
        if (source_end - p < 5 || (p[0] & 6)) return false;
        final = p[0] & 1;
        const uint32_t len = p[1] | p[2] << 8, complement = p[3] | p[4] << 8;
        if (complement != (~len & 0xFFFF)) return false;
        p += 5;
        if (uint64_t(source_end - p) < len) return false;
        for (const uint8_t* const block_end = p + len; p < block_end;) {
            if (row_pos == 0) {
                assert(channel == 0);
                if (o == out_end || *p++ != 0) return false;
                row_pos = 1;
                continue;
            }
            const uint32_t n = std::min<uint32_t>(uint32_t(block_end - p), row_length - row_pos);
            if (fc == dc) {
                std::memcpy(o, p, n);
                o += n;
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    if (channel < dc) *o++ = p[i];
                    if (++channel == fc) {
                        if (dc > fc) *o++ = 255;
                        channel = 0;
                    }
                }
            }
            p += n;
            row_pos = row_pos + n == row_length ? 0 : row_pos + n;
        }
    }
    return o == out_end && channel == 0 && uint64_t(p - stream) + 4 == length;
}

}  // namespace

bool inflate_image(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                   uint32_t width, uint32_t height, uint32_t file_channels,
                   uint32_t desired_channels, uint8_t* out) {
    assert(uint64_t(source_end - stream) >= uint64_t(length) + 4);
    if (length <= 6 || stream[0] != 0x78 || stream[1] != 0x01) return false;
    const uint32_t block = stream[2];
    if ((block & 6) == 0)
        return inflate_stored(stream, length, source_end, width, height, file_channels,
                              desired_channels, out);
    if ((block & 7) != 5) return false;  // one final block of dynamic codes
    return inflate_huffman(stream, length, source_end, width, height, file_channels,
                           desired_channels, out);
}

}  // namespace fpng::detail
