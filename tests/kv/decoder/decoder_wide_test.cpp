// A bitmap whose 1,024 rows pass 2 GB: a read of the decoder's memory moves some 2 GB at most.
// Takes some 7 GB and a minute or more (the first touch of its pages) while it runs: the test
// runs alone.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/decoder/isolated_decode.h"
#include "kv/image/size_limit.h"

namespace {

constexpr std::uint32_t wide = 140000, rows = 1024, rows_a_strip = 16;

// Image row y, pixel x: red tells the row, green the column's place in a run of 7.
float red_of(std::uint32_t y) {
    return float(y) / rows;
}
float green_of(std::uint32_t x) {
    return float(x % 7) / 8;
}

void put16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xffff));
    put16(out, std::uint16_t(v >> 16));
}

// A 32-bit float RGBA TIFF of wide x rows, its strips of 16 rows deflated: 2.3 GB of pixels in
// some tens of megabytes.
QByteArray wide_float_tiff() {
    const std::uint32_t strips = rows / rows_a_strip, entries = 12;
    const std::uint32_t ifd = 8, arrays = ifd + 2 + entries * 12 + 4;
    const std::uint32_t bps_at = arrays, format_at = bps_at + 8, offsets_at = format_at + 8;
    const std::uint32_t counts_at = offsets_at + 4 * strips, data_at = counts_at + 4 * strips;

    std::vector<QByteArray> packed;
    std::vector<float> raw(std::size_t(wide) * 4 * rows_a_strip);
    std::vector<unsigned char> out(compressBound(uLong(raw.size() * sizeof(float))));
    for (std::uint32_t s = 0; s < strips; ++s) {
        float* p = raw.data();
        for (std::uint32_t y = s * rows_a_strip; y < (s + 1) * rows_a_strip; ++y)
            for (std::uint32_t x = 0; x < wide; ++x, p += 4) {
                p[0] = red_of(y);
                p[1] = green_of(x);
                p[2] = 0.5f;
                p[3] = 1.0f;
            }
        uLongf size = uLongf(out.size());
        if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      uLong(raw.size() * sizeof(float)), Z_BEST_SPEED) != Z_OK)
            return {};
        packed.emplace_back(reinterpret_cast<const char*>(out.data()), int(size));
    }

    QByteArray file("II");
    put16(file, 42);
    put32(file, ifd);
    put16(file, std::uint16_t(entries));
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                           std::uint32_t value) {
        put16(file, tag);
        put16(file, type);
        put32(file, count);
        put32(file, value);
    };
    constexpr std::uint16_t short_type = 3, long_type = 4;
    entry(256, long_type, 1, wide);
    entry(257, long_type, 1, rows);
    entry(258, short_type, 4, bps_at);
    entry(259, short_type, 1, 8);  // deflate
    entry(262, short_type, 1, 2);  // RGB
    entry(273, long_type, strips, offsets_at);
    entry(277, short_type, 1, 4);
    entry(278, long_type, 1, rows_a_strip);
    entry(279, long_type, strips, counts_at);
    entry(284, short_type, 1, 1);
    entry(338, short_type, 1, 2);  // unassociated alpha
    entry(339, short_type, 4, format_at);
    put32(file, 0);
    for (int i = 0; i < 4; ++i) put16(file, 32);
    for (int i = 0; i < 4; ++i) put16(file, 3);  // IEEE float
    std::uint32_t at = data_at;
    for (const QByteArray& strip : packed) {
        put32(file, at);
        at += std::uint32_t(strip.size());
    }
    for (const QByteArray& strip : packed) put32(file, std::uint32_t(strip.size()));
    for (const QByteArray& strip : packed) file += strip;
    return file;
}

struct loaded {
    std::uint64_t checksum = 0;
    std::string failure;
};

// The file through the decoder, rows top-down as the program asks; the pixels' checksum (each
// word weighed by its place), after a look at the rows at either end and past 2 GB.
loaded decoded(const QByteArray& file) {
    kv::decoder::decode_request request;
    request.format = FIF_TIFF;
    request.flipped = true;
    request.max_pixels = kv::max_image_pixels;
    request.max_bitmap_bytes = kv::max_bitmap_bytes();
    kv::decoder::isolated_result result = kv::decoder::decode_isolated(file, request);
    loaded seen;
    seen.failure = result.failure;
    FIBITMAP* bitmap = result.bitmap.get();
    if (!bitmap) return seen;
    EXPECT_EQ(FreeImage_GetImageType(bitmap), FIT_RGBAF);
    EXPECT_EQ(FreeImage_GetWidth(bitmap), wide);
    EXPECT_EQ(FreeImage_GetHeight(bitmap), rows);
    for (const std::uint32_t y : {0u, 1u, 900u, 1023u})
        for (const std::uint32_t x : {0u, 1u, 77777u, wide - 1}) {
            const auto* pixel =
                reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(bitmap, int(y))) + x;
            EXPECT_EQ(pixel->red, red_of(y)) << x << "," << y;
            EXPECT_EQ(pixel->green, green_of(x)) << x << "," << y;
            EXPECT_EQ(pixel->alpha, 1.0f) << x << "," << y;
        }
    const std::uint64_t pitch = FreeImage_GetPitch(bitmap);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const auto* words =
            reinterpret_cast<const std::uint64_t*>(FreeImage_GetScanLine(bitmap, int(y)));
        for (std::uint64_t i = 0; i < pitch / 8; ++i)
            seen.checksum += words[i] * ((std::uint64_t(y) * pitch / 8 + i) | 1);
    }
    return seen;
}

}  // namespace

// 140000 x 1024 float RGBA is within the limits (143 million pixels); its rows read from the
// decoder's memory come out as those it copies into the shared memory.
TEST(decoder_wide, rows_past_two_gigabytes_are_read_whole) {
    const QByteArray file = wide_float_tiff();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_LT(file.size(), 64 << 20);

    unsetenv("KV_DECODER_REMOTE_READS");
    const loaded read = decoded(file);
    ASSERT_EQ(read.failure, "");
    ASSERT_NE(read.checksum, 0u);

    // Every read of the decoder's memory refused: the decoder copies the pixels.
    setenv("KV_DECODER_REMOTE_READS", "0", 1);
    const loaded copied = decoded(file);
    unsetenv("KV_DECODER_REMOTE_READS");
    ASSERT_EQ(copied.failure, "");
    EXPECT_EQ(read.checksum, copied.checksum);
}
