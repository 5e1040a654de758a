#include "kv/image/fpng_inflate.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "kv/image/fpng_tables.h"

namespace fpng::detail {
namespace {

// Decode tables have one entry for every 12 bits that may come next in the stream (least
// significant bit first). A code table's entry names the symbol whose code those bits begin
// with in bits 0-8 and the code's length in bits 9-12 (0: no code begins so; the symbol is
// then 511). The literal/length code is decoded through a table built from its code table,
// whose entries yield either up to three literals whose codes follow one another within the
// 12 bits (their code bits in bits 0-5, their count, 1-3, in bits 6-7, the literals from bit
// 8 on, first in the low byte), or one other symbol (its code's length in bits 0-5, count 0,
// the symbol from bit 8 on).
constexpr uint32_t table_bits = 12;
constexpr uint32_t table_size = 1u << table_bits;
constexpr uint32_t no_code = 511;

inline uint32_t entry_symbol(uint32_t e) {
    return e & 511;
}
inline uint32_t entry_length(uint32_t e) {
    return (e >> 9) & 15;
}
inline uint32_t literal_count(uint32_t e) {
    return (e >> 6) & 3;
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
            uint64_t word;
            std::memcpy(&word, pos, 8);  // little-endian, as on every platform we build for
            bits |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
            return true;
        }
        for (; count <= 56 && pos < end; count += 8) bits |= uint64_t(*pos++) << count;
        return count >= 2 * table_bits;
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

// The literal/length table from its code table: each literal's entry takes the literals
// whose whole codes follow within the 12 bits, up to three.
void build_literal_table(const uint32_t* codes, uint32_t* table) {
    for (uint32_t i = 0; i < table_size; ++i) {
        const uint32_t e = codes[i];
        uint32_t bits = entry_length(e), symbol = entry_symbol(e);
        if (symbol >= 256 || !bits) {
            table[i] = bits | symbol << 8;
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

// Bytewise a + b modulo 256 in each of the four bytes.
inline uint32_t add_bytes(uint32_t a, uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Writes a pixel of the file's filtered channel values v: as they are in the first row, else
// added to the pixel above. A 3-channel file gives alpha 255. Pixels go through registers
// whole: a 3-byte pixel is read as 4 bytes (the row above is followed by this one) and
// written as 2 and 1.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_pixel(uint8_t* to, const uint8_t* above, uint32_t v) {
    if (!first_row) {
        uint32_t up;
        std::memcpy(&up, above, 4);
        v = add_bytes(v, up);
    }
    if (fc == 3 && dc == 4) v |= 0xFF000000u;
    if (dc == 4) {
        std::memcpy(to, &v, 4);
    } else {
        const uint16_t low = uint16_t(v);
        std::memcpy(to, &low, 2);
        to[2] = uint8_t(v >> 16);
    }
}

// 16 bytes of the pixel's values repeated from byte 0 on (5 pixels and a byte of 3 channels,
// 4 pixels of 4).
template <uint32_t dc>
inline __m128i repeated(uint32_t pixel) {
    if (dc == 4) return _mm_set1_epi32(int32_t(pixel));
    const uint64_t p = pixel & 0xFFFFFF;
    const uint64_t q = (p >> 16) | ((p & 0xFFFF) << 8);  // the same pixels from byte 8 on
    return _mm_set_epi64x(int64_t(q | q << 24 | q << 48), int64_t(p | p << 24 | p << 48));
}

// count pixels of the last pixel's values at to (added to the pixels above after the first
// row), 16 bytes a step; the last step may write up to 15 bytes past them, which the row's
// later pixels or rows overwrite. Near out's end, pixel by pixel.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_run(uint8_t* to, const uint8_t* above, uint32_t last, uint32_t count,
                    const uint8_t* out_end) {
    const size_t bytes = size_t(count) * dc;
    if (size_t(out_end - to) < bytes + 16) {
        for (uint32_t k = 0; k < count; ++k, to += dc, above += dc)
            put_pixel<fc, dc, first_row>(to, above, last);
        return;
    }
    const __m128i values = repeated<dc>(last);
    const __m128i alpha = _mm_set1_epi32(fc == 3 && dc == 4 ? int32_t(0xFF000000u) : 0);
    constexpr size_t step = dc == 4 ? 16 : 15;  // whole pixels
    for (size_t done = 0; done < bytes; done += step) {
        __m128i v = values;
        if (!first_row)
            v = _mm_add_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + done)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), _mm_or_si128(v, alpha));
    }
}

// A run at x of the row: the last pixel's values repeated, a match at a distance of one pixel.
// e is the length symbol's entry, not yet taken. Returns the pixels written, 0 on failure.
template <uint32_t fc, uint32_t dc, bool first_row>
inline uint32_t decode_run(bit_reader& r, uint32_t e, uint32_t last, uint32_t x, uint32_t width,
                           uint8_t* row, const uint8_t* above, const uint8_t* out_end) {
    const uint32_t length = e & 63, index = (e >> 8) - 257;
    const uint32_t known = std::min(index, 28u);
    // The code, its extra bits and the distance code, the single bit 0, as one field.
    const uint32_t extra_bits = length_symbol_extra_bits[known];
    const uint32_t field_bits = length + extra_bits + 1;
    const uint32_t extra = uint32_t(r.bits >> length) & ((2u << extra_bits) - 1);
    const uint32_t bytes = length_symbol_base[known] + extra;
    const uint32_t pixels = fc == 3 ? bytes * 0xAAABu >> 17 : bytes >> 2;
    // No code, the end code or a symbol without a length, another distance, a part of a
    // pixel, past the row's end; or the source ends.
    if (!length || index >= 29 || extra >> extra_bits || pixels * fc != bytes ||
        pixels > width - x || !r.skip(field_bits))
        return 0;
    put_run<fc, dc, first_row>(row + size_t(x) * dc, above + size_t(x) * dc, last, pixels, out_end);
    return pixels;
}

// The Huffman path's state between rows: literals decoded ahead, the next in the low byte.
struct huffman_state {
    bit_reader r;
    const uint32_t* table;
    uint64_t queue = 0;
    uint32_t queued = 0;
};

// One row's pixels, each fc literals or part of a run. Literals come from the queue, up to
// three a lookup; the stream is read in its order all the same.
template <uint32_t fc, uint32_t dc, bool first_row>
__attribute__((noinline)) bool decode_row(huffman_state& state, uint32_t width, uint8_t* row,
                                          const uint8_t* above, const uint8_t* out_end) {
    bit_reader r = state.r;  // locals stay in registers
    const uint32_t* const table = state.table;
    uint64_t queue = state.queue;
    uint32_t queued = state.queued;
    uint32_t last = 0;  // the last pixel's filtered values
    for (uint32_t x = 0; x < width;) {
        // The refill overlaps the lookup, which needs only 12 of the 24 bits held already.
        const uint32_t e = r.lookup(table);
        if (!r.refill()) return false;
        if (!literal_count(e)) {
            // Runs start at a pixel's first channel; the end code has no place here.
            const uint32_t pixels =
                queued ? 0
                       : decode_run<fc, dc, first_row>(r, e, last, x, width, row, above, out_end);
            if (!pixels) return false;
            x += pixels;
            continue;
        }
        queue |= uint64_t(e >> 8) << (8 * queued);
        queued += literal_count(e);
        r.drop(e & 63);
        // Whether the pixel is complete follows the code lengths: no branch on it. The pixel
        // at x is written either way, and again once it is complete.
        const uint32_t complete = queued >= fc, keep = complete - 1;
        const uint32_t v = uint32_t(queue) & (fc == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
        put_pixel<fc, dc, first_row>(row + size_t(x) * dc, above + size_t(x) * dc, v);
        last = (v & ~keep) | (last & keep);
        queue >>= 8 * fc * complete;
        queued -= fc * complete;
        x += complete;
    }
    state.r = r;
    state.queue = queue;
    state.queued = queued;
    return true;
}

// Rows of a filter symbol (0, then 2) and pixels, then the end code.
template <uint32_t fc, uint32_t dc>
bool decode_huffman(huffman_state& s, uint32_t width, uint32_t height, uint8_t* out) {
    const size_t row_bytes = size_t(width) * dc;
    const uint8_t* const out_end = out + row_bytes * height;
    for (uint32_t y = 0; y < height; ++y) {
        if (!s.queued) {
            const uint32_t e = s.r.lookup(s.table);
            if (!literal_count(e)) return false;
            s.queue = e >> 8, s.queued = literal_count(e);
            if (!s.r.skip(e & 63)) return false;
        }
        if ((s.queue & 0xFF) != (y ? 2u : 0u)) return false;
        s.queue >>= 8, --s.queued;
        uint8_t* row = out + y * row_bytes;
        if (!(y ? decode_row<fc, dc, false>(s, width, row, row - row_bytes, out_end)
                : decode_row<fc, dc, true>(s, width, row, row, out_end)))
            return false;
    }
    const uint32_t e = s.r.lookup(s.table);
    if (s.queued || e >> 8 != 256 || !(e & 63)) return false;
    s.r.skip(e & 63);  // the stream is complete: a refill past the source changes nothing
    return true;
}

bool inflate_huffman(const uint8_t* stream, uint32_t length, const uint8_t* source_end,
                     uint32_t width, uint32_t height, uint32_t fc, uint32_t dc, uint8_t* out) {
    bit_reader r{stream + 2, source_end};
    uint32_t block_type;
    if (!r.refill() || !r.take(3, block_type)) return false;  // final, dynamic
    std::unique_ptr<uint32_t[]> table(new uint32_t[table_size]);
    if (!read_block_header(r, fc, table.get())) return false;
    huffman_state s{r, table.get()};
    bool ok;
    if (fc == 3)
        ok = dc == 3 ? decode_huffman<3, 3>(s, width, height, out)
                     : decode_huffman<3, 4>(s, width, height, out);
    else
        ok = dc == 3 ? decode_huffman<4, 3>(s, width, height, out)
                     : decode_huffman<4, 4>(s, width, height, out);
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
