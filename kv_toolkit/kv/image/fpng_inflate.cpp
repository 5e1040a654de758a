#include "kv/image/fpng_inflate.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "kv/image/fpng_inflate_rows.h"
#include "kv/image/fpng_tables.h"

namespace fpng::detail {
namespace {

// A code table's entry names the symbol whose code the next 12 bits begin with in bits 0-8
// and the code's length in bits 9-12 (0: no code begins so; the symbol is then 511).
constexpr uint32_t no_code = 511;

inline uint32_t entry_symbol(uint32_t e) {
    return e & 511;
}
inline uint32_t entry_length(uint32_t e) {
    return (e >> 9) & 15;
}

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

    std::fill(table, table + table_size, no_code);
    uint16_t code[max_symbols];
    assign_canonical_codes(lengths, code, int(count));
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t len = lengths[s];
        if (!len) continue;
        for (uint32_t i = code[s]; i < table_size; i += 1u << len) table[i] = s | len << 9;
    }
    return true;
}

// The entry of a symbol other than a literal whose code of the given bits begins index.
uint32_t other_symbol_entry(uint32_t symbol, uint32_t bits, uint32_t index) {
    if (!bits) return 255u << 23;
    if (symbol - 257 >= 29) return bits << 8 | (symbol - 256) << 23;
    const uint32_t extra_bits = length_symbol_extra_bits[symbol - 257];
    const uint32_t base = length_symbol_base[symbol - 257];
    const uint32_t field = bits + extra_bits + 1;  // with the distance code's bit
    const uint32_t extra = (index >> bits) & ((2u << extra_bits) - 1);
    if (field <= table_bits && !(extra >> extra_bits))
        return 1u << 31 | (base + extra) << 8 | field;  // a whole run
    return (symbol - 256) << 23 | (base - 3) << 15 | extra_bits << 12 | bits << 8;
}

// The literal/length table (fpng_bit_reader.h) from its code table: each literal's entry
// takes the literals whose whole codes follow within the 12 bits, up to three.
void build_literal_table(const uint32_t* codes, uint32_t* table) {
    for (uint32_t i = 0; i < table_size; ++i) {
        const uint32_t e = codes[i];
        uint32_t bits = entry_length(e), symbol = entry_symbol(e);
        if (symbol >= 256 || !bits) {
            table[i] = other_symbol_entry(symbol, bits, i);
            continue;
        }
        uint32_t literals = symbol, count = 1;
        for (; count < 3; ++count) {
            const uint32_t next = codes[i >> bits];
            const uint32_t next_bits = entry_length(next);
            if (entry_symbol(next) >= 256 || !next_bits || bits + next_bits > table_bits) break;
            literals |= entry_symbol(next) << (8 * count);
            bits += next_bits;
        }
        table[i] = bits | count << 6 | literals << 8;
    }
}

// The dynamic block header after its first 3 bits: the code-length code, then the literal/
// length and distance code lengths. Builds the literal table; of the distance code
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

    std::unique_ptr<uint32_t[]> codes(new uint32_t[table_size]);
    if (!build_table(lengths, hlit, codes.get())) return false;
    build_literal_table(codes.get(), table);
    return true;
}

bool inflate_huffman(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                     uint32_t width, uint32_t height, uint32_t fc, uint32_t dc, uint8_t* out,
                     row_decoder rows, uint32_t* direct_rows) {
    bit_reader r{stream + 2, source_end};
    uint32_t block_type;
    if (!r.refill() || !r.take(3, block_type)) return false;  // final, dynamic
    std::unique_ptr<uint32_t[]> table(new uint32_t[table_size]);
    if (!read_block_header(r, fc, table.get())) return false;
    const huffman_state start{r, table.get()};
    huffman_state s = start;
    bool ok = decode_rows(s, width, height, fc, dc, out, rows, direct_rows);
    if (!ok && rows != row_decoder::general) {
        // What a failure leaves in out is the general decoder's, as it would have left it.
        std::memset(out, 0, size_t(width) * height * dc);
        s = start;
        ok = decode_rows(s, width, height, fc, dc, out, row_decoder::general, nullptr);
    }
    // The stream ends right after the end code, but for its Adler-32.
    return ok && s.r.bytes_used(stream) + 4 == length;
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
                   uint32_t desired_channels, uint8_t* out, row_decoder rows,
                   uint32_t* direct_rows) {
    assert(uint64_t(source_end - stream) >= uint64_t(length) + 4);
    if (length <= 6 || stream[0] != 0x78 || stream[1] != 0x01) return false;
    const uint32_t block = stream[2];
    if ((block & 6) == 0)
        return inflate_stored(stream, length, source_end, width, height, file_channels,
                              desired_channels, out);
    if ((block & 7) != 5) return false;  // one final block of dynamic codes
    return inflate_huffman(stream, length, source_end, width, height, file_channels,
                           desired_channels, out, rows, direct_rows);
}

}  // namespace fpng::detail
