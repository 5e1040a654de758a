#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fpng_fixtures.h"
#include "kv/image/fpng.h"

namespace {

using namespace fpng_fixture;
using bytes = std::vector<uint8_t>;

// Decodes PNG bytes with FreeImage into rows top-down, R G B (A).
bool decode(const std::vector<uint8_t>& png, picture& out) {
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(png.data()), DWORD(png.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!bitmap) return false;
    out.width = FreeImage_GetWidth(bitmap);
    out.height = FreeImage_GetHeight(bitmap);
    out.channels = FreeImage_GetBPP(bitmap) / 8;
    out.pixels.assign(size_t(out.width) * out.height * out.channels, 0);
    for (uint32_t y = 0; y < out.height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(bitmap, int(out.height - 1 - y));
        for (uint32_t x = 0; x < out.width; ++x) {
            const BYTE* src = row + x * out.channels;
            uint8_t* dst = &out.pixels[(size_t(y) * out.width + x) * out.channels];
            dst[0] = src[FI_RGBA_RED];
            dst[1] = src[FI_RGBA_GREEN];
            dst[2] = src[FI_RGBA_BLUE];
            if (out.channels == 4) dst[3] = src[FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(bitmap);
    return true;
}

using fpng_encoder = freeimage_suite;

}  // namespace

// Every mode, both channel counts, odd sizes and the patterns that take the literal, run
// and stored paths: FreeImage reads back exactly the pixels written.
TEST_F(fpng_encoder, freeimage_reads_back_every_mode) {
    for_each_encoding({{1, 1}, {2, 3}, {7, 5}, {97, 61}, {301, 9}},
                      [](const picture& p, pattern kind, uint32_t flags, const bytes& png) {
                          picture back{};
                          ASSERT_TRUE(decode(png, back));
                          EXPECT_EQ(back.width, p.width);
                          EXPECT_EQ(back.height, p.height);
                          EXPECT_EQ(back.channels, p.channels);
                          EXPECT_TRUE(back.pixels == p.pixels);
                          EXPECT_EQ(encode(p, flags), png);
                          // Only noise and tiny images may fall back to stored blocks.
                          if (kind != pattern::noise && flags < 2 && p.width * p.height >= 64) {
                              EXPECT_LT(png.size(), encode(p, fpng::uncompressed).size());
                          }
                      });
}

TEST_F(fpng_encoder, file_layout) {
    // 1 x 1: too small for the built-in code's stream start, so stored.
    const picture one = make_picture(1, 1, 3, pattern::flat);
    const std::vector<uint8_t> png = encode(one, 0);
    const auto chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "fdEC");
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0x52, 0x24, 0x93, 0xE3, 0x00}));
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    EXPECT_TRUE(chunks[3].data.empty());
    EXPECT_EQ(png.size(), 74 + chunks[2].data.size());
    const uint8_t filtered[4] = {0, 40, 110, 180};
    std::vector<uint8_t> stored = {0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 40, 110, 180};
    const uint32_t adler = fpng::adler32(filtered, 4, 1);
    for (int shift = 24; shift >= 0; shift -= 8) stored.push_back(uint8_t(adler >> shift));
    EXPECT_EQ(chunks[2].data, stored);

    // 16 x 4 of one colour: the built-in start, then row 0 as filter 0 (2 bits), the pixel
    // 40, 110, 180 (10 + 12 + 12 bits) and a run of 45 bytes (12 + 3 + 1 bits); rows 1-3 as
    // filter 2 (4 bits), three zeros (2 bits each) and the same run; end of block (12 bits).
    const picture flat = make_picture(16, 4, 3, pattern::flat);
    const std::vector<uint8_t> z = chunks_of(encode(flat, 0))[2].data;
    const uint32_t bits = 62 * 8 + 7 + (2 + 34 + 16) + 3 * (4 + 6 + 16) + 12;
    ASSERT_EQ(z.size(), (bits + 7) / 8 + 4);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[61], 0x7A);
    std::vector<uint8_t> flat_filtered;
    for (int y = 0; y < 4; ++y) {
        flat_filtered.push_back(y ? 2 : 0);
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) flat_filtered.push_back(y ? 0 : flat.pixels[c]);
    }
    EXPECT_EQ(be32(&z[z.size() - 4]), fpng::adler32(flat_filtered.data(), flat_filtered.size(), 1));

    const picture wide = make_picture(65536, 1, 4, pattern::flat);
    const auto wide_chunks = chunks_of(encode(wide, 0));
    EXPECT_EQ(be32(wide_chunks[0].data.data()), 65536u);
    EXPECT_EQ(wide_chunks[0].data[9], 6);  // RGBA
}

// The two-pass block header: final dynamic block, HLIT at least 257, HDIST 4 or 5.
TEST_F(fpng_encoder, two_pass_block_header) {
    for (uint32_t channels : {3u, 4u}) {
        const picture p = make_picture(64, 32, channels, pattern::runs);
        const auto chunks = chunks_of(encode(p, fpng::two_pass));
        const std::vector<uint8_t>& z = chunks[2].data;
        const uint32_t bits = z[2] | z[3] << 8 | z[4] << 16;
        EXPECT_EQ(bits & 1, 1u);                    // final block
        EXPECT_EQ((bits >> 1) & 3, 2u);             // dynamic codes
        EXPECT_GE(((bits >> 3) & 31) + 257, 257u);  // HLIT
        EXPECT_EQ(((bits >> 8) & 31) + 1, channels == 3 ? 4u : 5u);
        EXPECT_LT(z.size(), encode(p, fpng::uncompressed).size() / 4);
    }
}

// Stored blocks hold at most 65,535 bytes: a filtered size of 65,535 takes one block, 65,536
// two, the second holding one byte.
TEST_F(fpng_encoder, stored_block_boundaries) {
    struct case_t {
        uint32_t width, height, channels;
        std::vector<uint8_t> first_header, second_header;
    };
    const case_t cases[] = {
        {5461, 3, 4, {1, 0xFF, 0xFF, 0x00, 0x00}, {}},
        {1, 16384, 3, {0, 0xFF, 0xFF, 0x00, 0x00}, {1, 0x01, 0x00, 0xFE, 0xFF}},
    };
    for (const auto& c : cases) {
        const picture p = make_picture(c.width, c.height, c.channels, pattern::gradient);
        const std::vector<uint8_t> z = chunks_of(encode(p, fpng::uncompressed))[2].data;
        EXPECT_EQ(std::vector<uint8_t>(z.begin() + 2, z.begin() + 7), c.first_header);
        // Every row starts with filter type 0.
        EXPECT_EQ(z[7], 0);
        EXPECT_EQ(z[7 + c.width * c.channels + 1], 0);
        if (!c.second_header.empty()) {
            const size_t second = 7 + 65535;
            EXPECT_EQ(std::vector<uint8_t>(z.begin() + second, z.begin() + second + 5),
                      c.second_header);
            EXPECT_EQ(z.size(), second + 5 + 1 + 4);
        } else {
            EXPECT_EQ(z.size(), 7 + 65535 + 4u);
        }
    }
}

// Noise does not fit into the room of the built-in code: the file falls back to stored
// blocks, the same file that the uncompressed mode writes.
TEST_F(fpng_encoder, incompressible_image_falls_back_to_stored) {
    for (uint32_t channels : {3u, 4u}) {
        const picture p = make_picture(200, 100, channels, pattern::noise);
        EXPECT_EQ(encode(p, 0), encode(p, fpng::uncompressed));
    }
}

// Refused sizes leave out untouched and create no file; sizes past the encoder's 32-bit
// counters are refused before anything is allocated.
TEST_F(fpng_encoder, refuses_sizes_it_cannot_count) {
    struct case_t {
        uint32_t width, height, channels;
    };
    const case_t cases[] = {
        {4, 4, 1},         {4, 4, 2},         {4, 4, 5},         {0, 4, 3},
        {4, 0, 4},         {16777217, 1, 3},  {1, 16777217, 4},  {65536, 65536, 3},
        {65535, 65535, 4}, {65535, 65535, 3}, {46341, 46341, 3}, {16777216, 256, 4},
    };
    const std::vector<uint8_t> dummy(64, 1);
    const std::string path = testing::TempDir() + "fpng_refused.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
        std::vector<uint8_t> out{9, 8, 7};
        EXPECT_FALSE(fpng::encode_to_memory(dummy.data(), c.width, c.height, c.channels, out, 0));
        EXPECT_EQ(out, (std::vector<uint8_t>{9, 8, 7}));
        std::remove(path.c_str());
        EXPECT_FALSE(
            fpng::encode_to_file(path.c_str(), dummy.data(), c.width, c.height, c.channels, 0));
        EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    }
    // The largest side is accepted.
    const std::vector<uint8_t> row(size_t(16777216) * 3, 0);
    std::vector<uint8_t> out;
    EXPECT_TRUE(fpng::encode_to_memory(row.data(), 16777216, 1, 3, out, 0));
}

TEST_F(fpng_encoder, file_holds_the_memory_encoding) {
    const picture p = make_picture(33, 17, 4, pattern::runs);
    const std::string path = testing::TempDir() + "fpng_file.png";
    ASSERT_TRUE(fpng::encode_to_file(path.c_str(), p.pixels.data(), 33, 17, 4, 1));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(bytes, encode(p, 1));
    EXPECT_FALSE(fpng::encode_to_file((testing::TempDir() + "no/such/dir/x.png").c_str(),
                                      p.pixels.data(), 33, 17, 4, 0));
}
