#include "kv/image/fpng_inflate_rows.h"

#include <emmintrin.h>

#include <cstring>

namespace fpng::detail {
namespace {

// The four bytes at p.
inline __m128i load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}

// Writes a pixel of the file's filtered channel values v: as they are in the first row, else
// added to the pixel above. A 3-channel file gives alpha 255. Pixels go through registers
// whole: a 3-byte pixel is read as 4 bytes (the row above is followed by this one) and
// written as 2 and 1.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_pixel(uint8_t* to, const uint8_t* above, uint32_t v) {
    if (!first_row)
        v = uint32_t(_mm_cvtsi128_si32(_mm_add_epi8(_mm_cvtsi32_si128(int(v)), load4(above))));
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
    const __m128i p = _mm_cvtsi32_si128(int(dc == 4 ? pixel : pixel & 0xFFFFFF));
    if (dc == 4) return _mm_shuffle_epi32(p, 0);
    const __m128i two = _mm_or_si128(p, _mm_slli_si128(p, 3));
    const __m128i four = _mm_or_si128(two, _mm_slli_si128(two, 6));
    return _mm_or_si128(four, _mm_slli_si128(four, 12));
}

// bytes of the repeated values at to (added to the bytes above after the first row), 16 bytes
// a step and at least one step: up to 15 bytes past them are written too, which the row's
// later pixels or rows overwrite.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_repeated(uint8_t* to, const uint8_t* above, __m128i values, size_t bytes) {
    const __m128i alpha = _mm_set1_epi32(fc == 3 && dc == 4 ? int32_t(0xFF000000u) : 0);
    constexpr size_t step = dc == 4 ? 16 : 15;  // whole pixels
    size_t done = 0;
    do {
        __m128i v = values;
        if (!first_row)
            v = _mm_add_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + done)));
        if (fc == 3 && dc == 4) v = _mm_or_si128(v, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), v);
        done += step;
    } while (done < bytes);
}

// count pixels of the last pixel's values at to (added to the pixels above after the first
// row); near out's end, pixel by pixel.
template <uint32_t fc, uint32_t dc, bool first_row>
inline void put_run(uint8_t* to, const uint8_t* above, uint32_t last, uint32_t count,
                    const uint8_t* out_end) {
    const size_t bytes = size_t(count) * dc;
    if (size_t(out_end - to) < bytes + 16) {
        for (uint32_t k = 0; k < count; ++k, to += dc, above += dc)
            put_pixel<fc, dc, first_row>(to, above, last);
        return;
    }
    put_repeated<fc, dc, first_row>(to, above, repeated<dc>(last), bytes);
}

// The bytes of the run whose entry is e, a match at a distance of one pixel; bits are the
// stream's next bits from its code on. 0 for the end code, a symbol without a length or a
// code, or another distance.
inline uint32_t run_bytes(uint32_t e, uint64_t bits) {
    if (is_whole_run(e)) return (e >> 8) & 511;
    const uint32_t index = symbol_above_255(e) - 1;  // of the length symbols 257-285
    if (index >= 29) return 0;
    const uint32_t extra_bits = (e >> 12) & 7;
    const uint32_t extra = uint32_t(bits >> code_length(e)) & ((2u << extra_bits) - 1);
    return extra >> extra_bits ? 0 : ((e >> 15) & 255) + 3 + extra;
}

// The bits of a run's code, extra bits and distance code.
inline uint32_t run_field(uint32_t e) {
    return is_whole_run(e) ? e & 63 : code_length(e) + ((e >> 12) & 7) + 1;
}

// A run at x of the row: the last pixel's values repeated. e is the length symbol's entry,
// not yet taken. Returns the pixels written, 0 on failure.
template <uint32_t fc, uint32_t dc, bool first_row>
inline uint32_t decode_run(bit_reader& r, uint32_t e, uint32_t last, uint32_t x, uint32_t width,
                           uint8_t* row, const uint8_t* above, const uint8_t* out_end) {
    const uint32_t bytes = run_bytes(e, r.bits);
    const uint32_t pixels = fc == 3 ? bytes * 0xAAABu >> 17 : bytes >> 2;
    // No run, a part of a pixel, past the row's end, at the row's start (deflate would copy
    // the filter byte and the row above's end); or the source ends.
    if (!bytes || pixels * fc != bytes || pixels > width - x || !x || !r.skip(run_field(e)))
        return 0;
    put_run<fc, dc, first_row>(row + size_t(x) * dc, above + size_t(x) * dc, last, pixels, out_end);
    return pixels;
}

// One row's pixels, each fc literals or part of a run. Literals come from the queue, up to
// three a lookup; the stream is read in its order all the same.
template <uint32_t fc, uint32_t dc, bool first_row>
__attribute__((noinline)) bool decode_row(huffman_state& state, uint32_t width, uint8_t* row,
                                          const uint8_t* above, const uint8_t* out_end) {
    bit_reader r = state.r;  // locals stay in registers
    const uint32_t* const table = state.table;
    uint64_t queue = state.queue;
    uint32_t queued = state.queued;
    uint32_t last = 0;  // the last pixel's filtered values, once the row has one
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

// The direct rows: the file's channels are the desired ones, so a row holds the stream's
// bytes in their order (with the bytes above added after the first row), and the row above
// ends where the row starts.

// Literals at byte p of the row, as 4 bytes: those past the literals are overwritten by what
// follows.
template <bool first_row>
inline void put_literals(uint8_t* row, uint32_t row_bytes, uint32_t p, uint32_t literals) {
    __m128i v = _mm_cvtsi32_si128(int(literals));
    if (!first_row) v = _mm_add_epi8(v, load4(row + p - row_bytes));
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(row + p, &bytes, 4);
}

// The filtered values of the pixel that ends at byte p of the row, p > 0.
template <uint32_t fc, bool first_row>
inline uint32_t filtered_before(const uint8_t* row, uint32_t row_bytes, uint32_t p) {
    __m128i v = load4(row + p - fc);
    if (!first_row) v = _mm_sub_epi8(v, load4(row + p - fc - row_bytes));
    return uint32_t(_mm_cvtsi128_si32(v)) & (fc == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
}

// One row's pixels, as decode_row does them: the same stream is taken and the same bytes
// written. The row's next 16 bytes lie within out, and the source holds 8 bytes more at every
// refill of the row.
template <uint32_t fc, bool first_row>
__attribute__((noinline)) bool decode_row_direct(huffman_state& state, uint32_t width,
                                                 uint8_t* row) {
    bit_reader r = state.r;  // locals stay in registers
    const uint32_t* const table = state.table;
    const uint32_t row_bytes = width * fc;
    uint32_t e = uint32_t(state.queue) << 8 | state.queued << 6;  // the queue as an entry
    put_literals<first_row>(row, row_bytes, 0, e >> 8);
    uint32_t p = state.queued;  // bytes of the row decoded
    while (p < row_bytes) {
        // The refill overlaps the lookup, as in decode_row.
        e = r.lookup(table);
        r.refill_ahead();
        if (literal_count(e)) {
            put_literals<first_row>(row, row_bytes, p, e >> 8);
            p += literal_count(e);
            r.drop(e & 63);
            continue;
        }
        const uint32_t bytes = run_bytes(e, r.bits);
        // No run, a part of a pixel, not at a pixel's start, at the row's start, past the
        // row's end.
        if (!bytes || bytes % fc || p % fc || !p || bytes > row_bytes - p) return false;
        r.drop(run_field(e));
        const uint32_t last = filtered_before<fc, first_row>(row, row_bytes, p);
        put_repeated<fc, fc, first_row>(row + p, first_row ? row : row + p - row_bytes,
                                        repeated<fc>(last), bytes);
        p += bytes;
        e = 0;
    }
    // Literals past the row's end are the next row's.
    const uint32_t extra = p - row_bytes;
    state.r = r;
    state.queue = (e >> 8) >> (8 * (literal_count(e) - extra));
    state.queued = extra;
    return true;
}

// Rows of a filter symbol (0, then 2) and pixels, then the end code.
template <uint32_t fc, uint32_t dc>
bool decode_block_rows(huffman_state& s, uint32_t width, uint32_t height, uint8_t* out,
                       row_decoder rows, uint32_t* direct_rows) {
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
        // A direct row takes at most 12 bits for each of its bytes and the 2 literals that may
        // follow it (a run at most 18 for 3 or more bytes), and a refill reads 8 bytes from at
        // most 8 bytes past the last bit taken.
        const bool direct = fc == dc && rows == row_decoder::fastest &&
                            size_t(out_end - row) >= row_bytes + 16 &&
                            uint64_t(s.r.end - s.r.pos) >= row_bytes + row_bytes / 2 + 24;
        if (direct) {
            if (!(y ? decode_row_direct<fc, false>(s, width, row)
                    : decode_row_direct<fc, true>(s, width, row)))
                return false;
            if (direct_rows) ++*direct_rows;
            continue;
        }
        if (!(y ? decode_row<fc, dc, false>(s, width, row, row - row_bytes, out_end)
                : decode_row<fc, dc, true>(s, width, row, row, out_end)))
            return false;
    }
    const uint32_t e = s.r.lookup(s.table);
    const bool end_code = !(e & 0xFF) && !symbol_above_255(e) && code_length(e);
    if (s.queued || !end_code) return false;
    s.r.skip(code_length(e));  // the stream is complete: a refill past the source changes nothing
    return true;
}

}  // namespace

bool decode_rows(huffman_state& s, uint32_t width, uint32_t height, uint32_t fc, uint32_t dc,
                 uint8_t* out, row_decoder rows, uint32_t* direct_rows) {
    if (fc == 3)
        return dc == 3 ? decode_block_rows<3, 3>(s, width, height, out, rows, direct_rows)
                       : decode_block_rows<3, 4>(s, width, height, out, rows, direct_rows);
    return dc == 3 ? decode_block_rows<4, 3>(s, width, height, out, rows, direct_rows)
                   : decode_block_rows<4, 4>(s, width, height, out, rows, direct_rows);
}

}  // namespace fpng::detail
