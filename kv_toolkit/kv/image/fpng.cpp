/*
 * Encodes 8-bit RGB or RGBA pixels as a PNG in memory or in a file. encode_to_memory refuses sizes
 * it cannot code, filters the rows, and lets a deflate coder write the zlib stream after room left
 * for the head; if the coder fails or stored output was asked for, stored blocks of unfiltered
 * rows are written instead. The head and tail go in last, since the IDAT length and CRC depend on
 * the stream.
 */
#include "kv/image/fpng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kv/image/fpng_deflate.h"

namespace fpng {
namespace {

// 8 signature bytes, 25 of IHDR (length, type, 13 data bytes, CRC), 17 of fdEC and 8 of IDAT
// length and type: 58.
constexpr uint32_t head_bytes = 58;  // signature, IHDR, fdEC and the IDAT chunk's head
constexpr uint32_t tail_bytes = 16;  // IDAT CRC and the IEND chunk
constexpr uint32_t max_side = 1u << 24;
constexpr uint32_t stored_block_max = 65535;
// PNG limits a chunk's length to 2^31 - 1 bytes.
constexpr uint64_t max_chunk_bytes = 0x7FFFFFFF;

// Size of a zlib stream of stored blocks: 2 header bytes, 5 more each block, 4 of Adler-32; e.g.
// 100,000 filtered bytes make 2 blocks and 100,016 bytes.
uint64_t stored_stream_bytes(uint64_t filtered_bytes) {
    const uint64_t blocks = (filtered_bytes + stored_block_max - 1) / stored_block_max;
    return 2 + filtered_bytes + 5 * blocks + 4;
}

// Every size inside an encoding is a 32-bit count, and the whole zlib stream must fit into
// one IDAT chunk even when stored: images past that are refused before anything is touched.
bool accepted(uint32_t width, uint32_t height, uint32_t channels) {
    if (channels != 3 && channels != 4) return false;
    if (!width || !height || width > max_side || height > max_side) return false;
    if (uint64_t(width) * height > 0xFFFFFFFFu) return false;
    const uint64_t filtered = (uint64_t(width) * channels + 1) * height;
    // (width + 1) * height, the most entries of the two-pass coder's step list (a pixel or run
    // each, plus a filter byte each row), must fit 32 bits too.
    if (uint64_t(width + 1) * height > 0xFFFFFFFFu) return false;
    // Stored blocks add about 5 bytes per 65,535, so the filtered rows must stay a little under
    // 2^31 bytes.
    return stored_stream_bytes(filtered) <= max_chunk_bytes;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Rows of filter type 0 (row 0, or every row when stored) and type 2, Up.
void filter_image(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
                  bool up, uint8_t* filtered) {
    const size_t line = size_t(width) * channels;
    for (uint32_t y = 0; y < height; ++y, filtered += line + 1) {
        const uint8_t* row = pixels + y * line;
        if (y == 0 || !up) {
            filtered[0] = 0;
            std::memcpy(filtered + 1, row, line);
            continue;
        }
        filtered[0] = 2;
        const uint8_t* above = row - line;
        // Up stores each byte less the one above, modulo 256: 10 under 250 gives 16.
        for (size_t i = 0; i < line; ++i) filtered[1 + i] = uint8_t(row[i] - above[i]);
    }
}

// zlib header, stored blocks of at most 65,535 bytes, Adler-32; returns the stream length.
uint32_t store_uncompressed(const uint8_t* filtered, uint32_t filtered_bytes, uint8_t* out) {
    // 0x78 0x01 is a zlib header (deflate, 32 KiB window) whose 16-bit value is a multiple of 31,
    // as zlib requires.
    uint8_t* p = out;
    *p++ = 0x78;
    *p++ = 0x01;
    for (uint32_t done = 0; done < filtered_bytes;) {
        // Each block: a byte with BFINAL set only on the last and type 0 (stored), then LEN and
        // its one's complement NLEN, little-endian, then the bytes.
        const uint32_t n = std::min(filtered_bytes - done, stored_block_max);
        *p++ = done + n == filtered_bytes ? 1 : 0;
        p[0] = uint8_t(n), p[1] = uint8_t(n >> 8), p[2] = uint8_t(~n), p[3] = uint8_t(~n >> 8);
        p += 4;
        std::memcpy(p, filtered + done, n);
        p += n;
        done += n;
    }
    put_be32(p, adler32(filtered, filtered_bytes));
    return uint32_t(p + 4 - out);
}

void write_head(uint8_t* out, uint32_t width, uint32_t height, uint32_t channels,
                uint32_t stream_bytes) {
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uint8_t private_chunk[17] = {
        0, 0, 0, 5, 'f', 'd', 'E', 'C', 0x52, 0x24, 0x93, 0xE3, 0x00, 0xE5, 0xAB, 0x62, 0x99};
    std::memcpy(out, signature, 8);
    put_be32(out + 8, 13);
    std::memcpy(out + 12, "IHDR", 4);
    put_be32(out + 16, width);
    put_be32(out + 20, height);
    out[24] = 8;
    out[25] = channels == 3 ? 2 : 6;
    out[26] = out[27] = out[28] = 0;
    // IHDR's CRC covers its type and 13 data bytes, the 17 bytes from offset 12.
    put_be32(out + 29, crc32(out + 12, 17));
    std::memcpy(out + 33, private_chunk, 17);
    put_be32(out + 50, stream_bytes);
    std::memcpy(out + 54, "IDAT", 4);
}

}  // namespace

bool encode_to_memory(const void* pixels, uint32_t width, uint32_t height, uint32_t channels,
                      std::vector<uint8_t>& out, uint32_t flags) {
    // Refusal comes before out is touched, so a refused image leaves it as it was.
    if (!accepted(width, height, channels)) return false;
    const auto* src = static_cast<const uint8_t*>(pixels);
    const uint32_t filtered_bytes = (width * channels + 1) * height;
    // 7 spare bytes let the compressors read every pixel as one 32-bit word.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[size_t(filtered_bytes) + 7]());
    const bool stored = flags & uncompressed;
    filter_image(src, width, height, channels, !stored, filtered.get());

    uint32_t stream_bytes = 0;
    if (!stored) {
        // Head plus filtered size plus a few bytes, rounded down to 8: 1,000 filtered bytes give
        // 1,064, leaving 1,006 for the stream.
        out.resize((size_t(filtered_bytes) + 65) & ~size_t(7));
        uint8_t* room = out.data() + head_bytes;
        const uint32_t room_bytes = uint32_t(out.size() - head_bytes);
        stream_bytes = (flags & two_pass) ? detail::compress_two_pass(filtered.get(), width, height,
                                                                      channels, room, room_bytes)
                                          : detail::compress_one_pass(filtered.get(), width, height,
                                                                      channels, room, room_bytes);
    }
    // A coder returns 0 when its stream did not fit the room given.
    if (!stream_bytes) {
        // Stored output uses unfiltered rows, so the Up rows are redone as filter 0.
        if (!stored) filter_image(src, width, height, channels, false, filtered.get());
        out.resize(head_bytes + stored_stream_bytes(filtered_bytes));
        stream_bytes = store_uncompressed(filtered.get(), filtered_bytes, out.data() + head_bytes);
    }

    out.resize(size_t(head_bytes) + stream_bytes + tail_bytes);
    write_head(out.data(), width, height, channels, stream_bytes);
    uint8_t* tail = out.data() + head_bytes + stream_bytes;
    // The IDAT CRC covers its type and data, from offset 54.
    put_be32(tail, crc32(out.data() + 54, size_t(stream_bytes) + 4));
    static constexpr uint8_t end_chunk[12] = {0,   0,   0,    0,    'I',  'E',
                                              'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::memcpy(tail + 4, end_chunk, 12);
    return true;
}

bool encode_to_file(const char* path, const void* pixels, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t flags) {
    std::vector<uint8_t> bytes;
    if (!encode_to_memory(pixels, width, height, channels, bytes, flags)) return false;
    // Encoding comes first, so a refused image creates no file; a failed write or close still
    // leaves what was written.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace fpng
