#include "kv/image/fpng_deflate.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "kv/image/fpng.h"
#include "kv/image/fpng_huffman.h"
#include "kv/image/fpng_tables.h"

namespace fpng::detail {
namespace {

// Codes enter a 64-bit accumulator above the bits it holds; after every coded step the whole
// accumulator is stored as 8 bytes (little-endian, as on every platform we build for) and the
// complete bytes are shifted out.
struct bit_writer {
    uint8_t* out;
    uint32_t pos;
    uint32_t size;
    uint64_t bits = 0;
    uint32_t count = 0;

    void put(uint32_t value, uint32_t length) {
        assert(length >= 1 && length <= 16 && value < (1u << length));
        bits |= uint64_t(value) << count;
        count += length;
        assert(count <= 64);
    }
    bool store() {
        if (size - pos < 8) return false;
        std::memcpy(out + pos, &bits, 8);
        const uint32_t whole = count & ~7u;
        assert(whole < 64);
        pos += whole >> 3;
        bits >>= whole;
        count &= 7;
        return true;
    }
    // Header bits leave byte by byte.
    bool put_bytewise(uint32_t value, uint32_t length) {
        put(value, length);
        while (count >= 8) {
            if (pos >= size) return false;
            out[pos++] = uint8_t(bits);
            bits >>= 8;
            count -= 8;
        }
        return true;
    }
    // End of block code already put: pad to a byte, then the Adler-32, high byte first.
    bool finish(uint32_t adler) {
        if (!store()) return false;
        pos += (count + 7) >> 3;
        bits = 0;
        count = 0;
        if (size - pos < 4) return false;
        for (int shift = 24; shift >= 0; shift -= 8) out[pos++] = uint8_t(adler >> shift);
        return true;
    }
};

struct code_view {
    const uint8_t* length;
    const uint16_t* code;
};

inline uint32_t load_pixel(const uint8_t* p, uint32_t channels) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return channels == 3 ? v & 0xFFFFFF : v;
}

inline void put_literal(bit_writer& w, code_view c, uint32_t byte) {
    w.put(c.code[byte], c.length[byte]);
}

// A pixel's channel bytes as literals; an RGBA pixel stores once more after its third code
// when the accumulator runs full.
template <uint32_t channels>
inline bool put_pixel(bit_writer& w, code_view c, uint32_t pixel) {
    put_literal(w, c, pixel & 0xFF);
    put_literal(w, c, (pixel >> 8) & 0xFF);
    put_literal(w, c, (pixel >> 16) & 0xFF);
    if (channels == 4) {
        if (w.count > 48 && !w.store()) return false;
        put_literal(w, c, pixel >> 24);
    }
    return true;
}

// A run of bytes at a distance of one pixel: length code, extra bits and the distance code,
// a single 0 bit, as one field above the extra bits.
inline void put_run(bit_writer& w, code_view c, uint32_t run_bytes) {
    const uint32_t symbol = length_codes.symbol[run_bytes];
    const uint32_t extra = length_codes.extra_bits[run_bytes];
    w.put(c.code[symbol], c.length[symbol]);
    w.put((run_bytes - 3) & ((1u << extra) - 1), extra + 1);
}

inline uint32_t run_bits(code_view c, uint32_t run_bytes) {
    const uint32_t symbol = length_codes.symbol[run_bytes];
    return c.length[symbol] + length_codes.extra_bits[run_bytes] + 1;
}

inline uint32_t literal_bits(code_view c, uint32_t pixel) {
    return c.length[pixel & 0xFF] + c.length[(pixel >> 8) & 0xFF] + c.length[(pixel >> 16) & 0xFF] +
           c.length[pixel >> 24];
}

// Runs stop at the row's end and at 255 (RGB) or 252 (RGBA) bytes, a whole number of pixels.
constexpr uint32_t max_run_bytes(uint32_t channels) {
    return channels == 3 ? 255 : 252;
}

// Walks one filtered row: the filter byte and first pixel as literals, then each pixel either
// as literals or as part of a run of pixels equal to the previous one.
template <uint32_t channels, typename Filter, typename Pixel, typename Run>
inline bool walk_row(const uint8_t* row, uint32_t width, Filter&& on_filter, Pixel&& on_pixel,
                     Run&& on_run) {
    if (!on_filter(row[0])) return false;
    const uint8_t* p = row + 1;
    const uint8_t* const end = p + width * channels;
    uint32_t previous = load_pixel(p, channels);
    if (!on_pixel(previous)) return false;
    for (p += channels; p < end;) {
        const uint32_t pixel = load_pixel(p, channels);
        if (pixel != previous) {
            if (!on_pixel(pixel)) return false;
            previous = pixel;
            p += channels;
            continue;
        }
        const uint8_t* const start = p;
        const uint8_t* const limit =
            uint32_t(end - start) < max_run_bytes(channels) ? end : start + max_run_bytes(channels);
        for (p += channels; p < limit && load_pixel(p, channels) == previous;) p += channels;
        if (!on_run(uint32_t(p - start), previous)) return false;
    }
    return true;
}

template <uint32_t channels>
uint32_t one_pass(const uint8_t* filtered, uint32_t width, uint32_t height, uint8_t* out,
                  uint32_t room) {
    const builtin_code& builtin = channels == 3 ? rgb_code : rgba_code;
    if (room < (channels == 3 ? 62u : 61u)) return 0;
    std::memcpy(out, builtin.start, builtin.start_bytes);
    bit_writer w{out, builtin.start_bytes, room, builtin.start_bits, builtin.start_bit_count};
    const code_view c{builtin.length.data(), builtin.code.data()};

    auto on_filter = [&](uint32_t byte) {
        put_literal(w, c, byte);
        return w.store();
    };
    auto on_pixel = [&](uint32_t pixel) { return put_pixel<channels>(w, c, pixel) && w.store(); };
    auto on_run = [&](uint32_t run_bytes, uint32_t pixel) {
        // A lone RGBA pixel is a match only when that is not dearer than its literals.
        if (channels == 4 && run_bytes == 4 && run_bits(c, 4) > literal_bits(c, pixel))
            return on_pixel(pixel);
        put_run(w, c, run_bytes);
        return w.store();
    };
    const uint32_t row_bytes = width * channels + 1;
    for (uint32_t y = 0; y < height; ++y)
        if (!walk_row<channels>(filtered + size_t(y) * row_bytes, width, on_filter, on_pixel,
                                on_run))
            return 0;
    put_literal(w, c, 256);
    if (!w.finish(fpng::adler32(filtered, size_t(row_bytes) * height))) return 0;
    return w.pos;
}

// Run-length codes the sequence of code lengths with the code-length symbols 16, 17 and 18.
struct length_packer {
    uint8_t packed[286 + 30];  // one entry per length at most
    uint32_t packed_count = 0;
    uint32_t counts[19] = {};
    int previous = 0xFF;
    uint32_t zero_run = 0, repeat_run = 0;

    void emit(uint8_t symbol) { packed[packed_count++] = symbol, ++counts[symbol]; }
    void flush_repeats() {
        if (!repeat_run) return;
        if (repeat_run < 3) {
            while (repeat_run) emit(uint8_t(previous)), --repeat_run;
            return;
        }
        emit(16);
        packed[packed_count++] = uint8_t(repeat_run - 3);
        repeat_run = 0;
    }
    void flush_zeros() {
        if (!zero_run) return;
        if (zero_run < 3) {
            while (zero_run) emit(0), --zero_run;
            return;
        }
        emit(zero_run <= 10 ? 17 : 18);
        packed[packed_count++] = uint8_t(zero_run - (zero_run <= 10 ? 3 : 11));
        zero_run = 0;
    }
    void add(int length) {
        if (length == 0) {
            flush_repeats();
            if (++zero_run == 138) flush_zeros();
        } else {
            flush_zeros();
            if (length != previous) {
                flush_repeats();
                emit(uint8_t(length));
            } else if (++repeat_run == 6) {
                flush_repeats();
            }
        }
        previous = length;
    }
    void end() {
        if (repeat_run)
            flush_repeats();
        else
            flush_zeros();
    }
};

// The dynamic block header after the final bit: type, table sizes and the coded lengths.
bool write_block_header(bit_writer& w, const huffman_table& literal,
                        const huffman_table& distance) {
    uint32_t hlit = 286;
    while (hlit > 257 && !literal.length[hlit - 1]) --hlit;
    uint32_t hdist = 30;
    while (hdist > 1 && !distance.length[hdist - 1]) --hdist;

    length_packer packer;
    for (uint32_t s = 0; s < hlit; ++s) packer.add(literal.length[s]);
    for (uint32_t s = 0; s < hdist; ++s) packer.add(distance.length[s]);
    packer.end();

    huffman_table lengths_code{};
    for (int s = 0; s < 19; ++s) lengths_code.frequency[s] = uint16_t(packer.counts[s]);
    build_code(lengths_code, 19, 7);

    uint32_t hclen = 19;
    while (hclen > 4 && !lengths_code.length[code_length_order[hclen - 1]]) --hclen;

    bool ok = w.put_bytewise(2, 2) && w.put_bytewise(hlit - 257, 5) &&
              w.put_bytewise(hdist - 1, 5) && w.put_bytewise(hclen - 4, 4);
    for (uint32_t i = 0; ok && i < hclen; ++i)
        ok = w.put_bytewise(lengths_code.length[code_length_order[i]], 3);
    for (uint32_t i = 0; ok && i < packer.packed_count; ++i) {
        const uint32_t symbol = packer.packed[i];
        ok = w.put_bytewise(lengths_code.code[symbol], lengths_code.length[symbol]);
        if (ok && symbol >= 16) {
            const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
            ok = w.put_bytewise(packer.packed[++i], extra);
        }
    }
    return ok;
}

// Step list entries: low byte 0 = a literal pixel in the bytes above, 1 = a filter byte in
// bits 8-15, 2 or more = a run of (low byte + 1) bytes.
template <uint32_t channels>
using step = std::conditional_t<channels == 3, uint32_t, uint64_t>;

template <uint32_t channels>
uint32_t two_pass(const uint8_t* filtered, uint32_t width, uint32_t height, uint8_t* out,
                  uint32_t room) {
    using step_t = step<channels>;
    const size_t step_capacity = size_t(width + 1) * height;
    std::unique_ptr<step_t[]> steps(new step_t[step_capacity]);
    size_t step_count = 0;
    uint32_t counts[max_symbols] = {};

    auto on_filter = [&](uint32_t byte) {
        ++counts[byte];
        steps[step_count++] = step_t(1 | byte << 8);
        return true;
    };
    auto on_pixel = [&](uint32_t pixel) {
        for (uint32_t k = 0; k < channels; ++k) ++counts[(pixel >> (8 * k)) & 0xFF];
        steps[step_count++] = step_t(pixel) << 8;
        return true;
    };
    auto on_run = [&](uint32_t run_bytes, uint32_t) {
        ++counts[length_codes.symbol[run_bytes]];
        steps[step_count++] = step_t(run_bytes - 1);
        return true;
    };
    const uint32_t row_bytes = width * channels + 1;
    for (uint32_t y = 0; y < height; ++y)
        walk_row<channels>(filtered + size_t(y) * row_bytes, width, on_filter, on_pixel, on_run);
    assert(step_count <= step_capacity);
    counts[256] = 1;

    auto tables = std::make_unique<huffman_table[]>(2);
    huffman_table& literal = tables[0];
    huffman_table& distance = tables[1];
    scale_frequencies(counts, literal);
    build_code(literal, 288, 12);
    for (int s = 0; s < 32; ++s) distance.frequency[s] = 0;
    const uint32_t distance_symbol = channels == 3 ? 2 : 3;  // distance 3 or 4 bytes
    distance.frequency[distance_symbol] = distance.frequency[distance_symbol + 1] = 1;
    build_code(distance, 32, 12);
    assert(distance.length[distance_symbol] == 1 && distance.code[distance_symbol] == 0);

    bit_writer w{out, 0, room};
    if (room < 2) return 0;
    out[w.pos++] = 0x78;
    out[w.pos++] = 0x01;
    if (!w.put_bytewise(1, 1) || !write_block_header(w, literal, distance)) return 0;

    const code_view c{literal.length, literal.code};
    for (size_t i = 0; i < step_count; ++i) {
        const step_t s = steps[i];
        const uint32_t kind = uint32_t(s & 0xFF);
        if (kind == 0) {
            if (!put_pixel<channels>(w, c, uint32_t(s >> 8))) return 0;
        } else if (kind == 1) {
            put_literal(w, c, uint32_t(s >> 8) & 0xFF);
        } else {
            put_run(w, c, kind + 1);
        }
        if (!w.store()) return 0;
    }
    put_literal(w, c, 256);
    if (!w.finish(fpng::adler32(filtered, size_t(row_bytes) * height))) return 0;
    return w.pos;
}

}  // namespace

uint32_t compress_one_pass(const uint8_t* filtered, uint32_t width, uint32_t height,
                           uint32_t channels, uint8_t* out, uint32_t room) {
    return channels == 3 ? one_pass<3>(filtered, width, height, out, room)
                         : one_pass<4>(filtered, width, height, out, room);
}

uint32_t compress_two_pass(const uint8_t* filtered, uint32_t width, uint32_t height,
                           uint32_t channels, uint8_t* out, uint32_t room) {
    return channels == 3 ? two_pass<3>(filtered, width, height, out, room)
                         : two_pass<4>(filtered, width, height, out, room);
}

}  // namespace fpng::detail
