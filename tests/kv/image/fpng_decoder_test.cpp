#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fpng_fixtures.h"
#include "kv/image/fpng.h"

namespace {

using namespace fpng_fixture;
using bytes = std::vector<uint8_t>;

struct decoded {
    int result;
    bytes pixels;
    uint32_t width, height, channels;
};

decoded decode(const bytes& png, uint32_t desired) {
    decoded d{};
    d.result = fpng::decode_memory(png.data(), uint32_t(png.size()), d.pixels, d.width, d.height,
                                   d.channels, desired);
    return d;
}

int info(const bytes& png) {
    uint32_t w, h, c;
    return fpng::read_info(png.data(), uint32_t(png.size()), w, h, c);
}

using fpng_decoder = freeimage_suite;

}  // namespace

// Every mode of the writer, both channel counts, odd sizes, the literal, run and stored paths
// (400 x 70 noise is stored in three blocks), decoded with 3 and 4 desired channels.
TEST_F(fpng_decoder, reads_back_what_the_encoder_writes) {
    for_each_encoding({{1, 1}, {2, 3}, {7, 5}, {97, 61}, {400, 70}},
                      [](const picture& p, pattern, uint32_t, const bytes& png) {
                          for (uint32_t desired : {3u, 4u}) {
                              SCOPED_TRACE(testing::Message() << "desired " << desired);
                              const decoded d = decode(png, desired);
                              ASSERT_EQ(d.result, fpng::decode_ok);
                              EXPECT_EQ(d.width, p.width);
                              EXPECT_EQ(d.height, p.height);
                              EXPECT_EQ(d.channels, p.channels);
                              EXPECT_TRUE(d.pixels == with_channels(p, desired));
                          }
                      });
    const bytes stored = chunks_of(encode(make_picture(400, 70, 4, pattern::noise), 0))[2].data;
    EXPECT_EQ(stored[2], 0) << "the first of several stored blocks";
}

// A hand-made stream in the built-in code, 4 x 2 pixels of 3 channels: one step changed at a
// time turns a file the decoder takes into one it answers "not ours".
TEST_F(fpng_decoder, huffman_stream_rules) {
    enum kind { symbol, run, run_distance_1, stray_byte };
    struct step {
        kind k;
        uint32_t value;
    };
    // Row 0: (10, 20, 30), a run of two, (1, 2, 3); row 1 (Up): (0, 0, 0) copying the pixel
    // above, (5, 5, 5) and a run of two more.
    const std::vector<step> good = {
        {symbol, 0}, {symbol, 10}, {symbol, 20}, {symbol, 30}, {run, 6},     {symbol, 1},
        {symbol, 2}, {symbol, 3},  {symbol, 2},  {symbol, 0},  {symbol, 0},  {symbol, 0},
        {symbol, 5}, {symbol, 5},  {symbol, 5},  {run, 6},     {symbol, 256}};
    const bytes expected = {10, 20, 30, 10, 20, 30, 10, 20, 30, 1, 2, 3,
                            10, 20, 30, 15, 25, 35, 15, 25, 35, 6, 7, 8};
    struct case_t {
        const char* name;
        size_t at;  // the first step replaced
        std::vector<step> with;
        int result;
        size_t replaced = 1;  // steps
    };
    // A run at a row's start would copy the filter byte and the bytes before it, which deflate
    // does and the writer never asks for; in row 0 it reaches before the stream's start.
    const case_t cases[] = {
        {"as written", 0, {{symbol, 0}}, fpng::decode_ok},
        {"first row filtered", 0, {{symbol, 2}}, fpng::decode_not_ours},
        {"later row unfiltered", 8, {{symbol, 0}}, fpng::decode_not_ours},
        {"run at the first row's start", 1, {{run, 3}}, fpng::decode_not_ours, 3},
        {"run at a later row's start", 9, {{run, 3}}, fpng::decode_not_ours, 3},
        {"run of 11 bytes, not whole pixels", 4, {{run, 11}}, fpng::decode_not_ours},
        {"run past the row's end", 4, {{run, 12}}, fpng::decode_not_ours},
        {"run at another distance", 4, {{run_distance_1, 6}}, fpng::decode_not_ours},
        {"end of block inside the image", 5, {{symbol, 256}}, fpng::decode_not_ours},
        {"a length symbol as a channel", 6, {{run, 3}}, fpng::decode_not_ours},
        {"no end of block after the last row", 16, {{symbol, 0}}, fpng::decode_not_ours},
        {"bytes between the end code and the checksum",
         16,
         {{symbol, 256}, {stray_byte, 1}},
         fpng::decode_not_ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<step> steps = good;
        steps.erase(steps.begin() + long(c.at), steps.begin() + long(c.at + c.replaced));
        steps.insert(steps.begin() + long(c.at), c.with.begin(), c.with.end());
        crafted_stream s(3);
        uint32_t stray = 0;
        for (const step& st : steps) {
            if (st.k == symbol) s.symbol(st.value);
            if (st.k == run || st.k == run_distance_1) s.run(st.value, st.k == run_distance_1);
            if (st.k == stray_byte) stray = st.value;
        }
        const bytes png = file_with_stream(4, 2, 2, s.finish(stray));
        EXPECT_EQ(info(png), fpng::decode_ok);
        const decoded d = decode(png, 3);
        EXPECT_EQ(d.result, c.result);
        if (c.result == fpng::decode_ok) {
            EXPECT_EQ(d.pixels, expected);
        }
        // After a failed stream the output keeps its full size.
        EXPECT_EQ(d.pixels.size(), 24u);
    }
}

// Well-formed PNG files of other kinds: "not ours", by the chunk walk or by the stream.
TEST_F(fpng_decoder, other_png_files_are_not_ours) {
    using chunks = std::vector<chunk>;
    const picture p = make_picture(9, 4, 3, pattern::gradient);
    const chunks dynamic = chunks_of(encode(p, 0));
    const chunks stored = chunks_of(encode(p, fpng::uncompressed));
    const chunk text{"tEXt", {'a', 0, 'b'}};
    struct case_t {
        const char* name;
        const chunks& from;
        std::function<void(chunks&)> change;
        int info, result;
    };
    const case_t cases[] = {
        {"no private chunk", dynamic, [](chunks& c) { c.erase(c.begin() + 1); }, 1, 1},
        {"private chunk after the image data", dynamic, [](chunks& c) { std::swap(c[1], c[2]); }, 1,
         1},
        {"private chunk twice", dynamic, [](chunks& c) { c.insert(c.begin() + 1, c[1]); }, 1, 1},
        {"private chunk of other bytes", dynamic, [](chunks& c) { c[1].data[4] = 1; }, 1, 1},
        {"two image-data chunks", dynamic,
         [](chunks& c) {
             chunk second{"IDAT", bytes(c[2].data.begin() + 10, c[2].data.end())};
             c[2].data.resize(10);
             c.insert(c.begin() + 3, second);
         },
         1, 1},
        {"a palette", dynamic,
         [](chunks& c) {
             c.insert(c.begin() + 2, chunk{"PLTE", {0, 0, 0}});
         },
         1, 1},
        {"interlaced", dynamic, [](chunks& c) { c[0].data[12] = 1; }, 1, 1},
        {"16 bits a sample", dynamic, [](chunks& c) { c[0].data[8] = 16; }, 1, 1},
        {"grey pixels", dynamic, [](chunks& c) { c[0].data[9] = 0; }, 1, 1},
        {"fixed Huffman codes", dynamic, [](chunks& c) { c[2].data[2] = (c[2].data[2] & ~7) | 3; },
         0, 1},
        {"a block that is not the last", dynamic, [](chunks& c) { c[2].data[2] &= ~1; }, 0, 1},
        {"another zlib header", dynamic, [](chunks& c) { c[2].data[1] = 0x9C; }, 0, 1},
        {"stored row with filter Sub", stored, [](chunks& c) { c[2].data[7] = 1; }, 0, 1},
        {"stored block length and complement apart", stored, [](chunks& c) { c[2].data[5] ^= 1; },
         0, 1},
        {"ancillary chunks anywhere", dynamic,
         [&](chunks& c) {
             c.insert(c.begin() + 3, text);
             c.insert(c.begin() + 1, text);
         },
         0, 0},
        {"nothing after the end chunk is read", stored,
         [](chunks& c) {
             c.push_back(chunk{"IDAT", {1, 2, 3, 4, 5, 6, 7}});
         },
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chunks changed = c.from;
        c.change(changed);
        const bytes png = file_of(changed);
        EXPECT_EQ(info(png), c.info);
        EXPECT_EQ(decode(png, 4).result, c.result);
    }

    // FreeImage's own PNG of the same pixels.
    FIBITMAP* bitmap = FreeImage_Allocate(9, 4, 24);
    FIMEMORY* memory = FreeImage_OpenMemory();
    ASSERT_TRUE(FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    const bytes by_freeimage(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    EXPECT_EQ(decode(by_freeimage, 3).result, fpng::decode_not_ours);
}

// Damaged files and refused arguments get their own codes; width and height are told as
// soon as the header is read.
TEST_F(fpng_decoder, damaged_files_and_arguments) {
    const picture p = make_picture(5, 3, 4, pattern::runs);
    const bytes good = encode(p, 0);
    const size_t idat_crc = good.size() - 16;

    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        const bytes prefix(good.begin(), good.begin() + long(size));
        const int expected = size < 58 ? fpng::decode_not_png : fpng::decode_bad_chunks;
        EXPECT_EQ(info(prefix), expected);
        if (size) {
            EXPECT_EQ(decode(prefix, 4).result, expected);
        }
    }

    struct flip {
        size_t at;
        int result;
    };
    std::vector<flip> flips = {{0, 3},
                               {7, 3},
                               {11, 3},
                               {46, 4},
                               {good.size() - 1, 4},
                               {good.size() - 8, 4},
                               {idat_crc, 0},
                               {idat_crc + 3, 0}};
    for (size_t at = 12; at <= 32; ++at) flips.push_back({at, 4});
    for (const flip& f : flips) {
        SCOPED_TRACE(f.at);
        bytes changed = good;
        changed[f.at] ^= 0x20;
        EXPECT_EQ(decode(changed, 4).result, f.result);
    }

    // A chunk whose length would wrap a 32-bit end past the data, a type byte that is no
    // letter, a tiny image-data chunk.
    bytes wrapping = good;
    wrapping[33] = 0xFF, wrapping[34] = 0xFF, wrapping[35] = 0xFF, wrapping[36] = 0xF8;
    EXPECT_EQ(decode(wrapping, 4).result, fpng::decode_bad_chunks);
    bytes digit = good;
    digit[39] = '1';
    EXPECT_EQ(decode(digit, 4).result, fpng::decode_bad_chunks);
    const bytes tiny = file_with_stream(5, 3, 6, {0x78, 0x01, 1, 0, 0, 0xFF});
    EXPECT_EQ(decode(tiny, 4).result, fpng::decode_short_image_data);

    struct size_case {
        uint32_t width, height, desired;
        int info, result;
    };
    const size_case sizes[] = {{0, 3, 4, 5, 5},         {5, 0, 4, 5, 5},
                               {16777217, 1, 3, 5, 5},  {1, 16777217, 3, 5, 5},
                               {32768, 32769, 3, 5, 5}, {32768, 32768, 4, 0, 6},
                               {16777216, 64, 4, 0, 6}, {5, 3, 1, 0, 2},
                               {5, 3, 2, 0, 2},         {5, 3, 5, 0, 2}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.desired);
        std::vector<chunk> chunks = chunks_of(good);
        chunks[0].data = header(c.width, c.height, 6);
        const bytes png = file_of(chunks);
        EXPECT_EQ(info(png), c.info);
        const decoded d = decode(png, c.desired);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.pixels.empty());
        if (c.result != fpng::decode_bad_arguments) {
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
        }
    }

    std::vector<uint8_t> out{1, 2, 3};
    uint32_t w = 7, h = 7, c = 7;
    EXPECT_EQ(fpng::decode_memory(nullptr, 100, out, w, h, c, 4), fpng::decode_bad_arguments);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(w + h + c, 0u);
    EXPECT_EQ(fpng::decode_memory(good.data(), 0, out, w, h, c, 4), fpng::decode_bad_arguments);
    bytes bad_end = good;
    bad_end[bad_end.size() - 2] ^= 1;  // the end chunk's CRC
    EXPECT_EQ(fpng::decode_memory(bad_end.data(), uint32_t(bad_end.size()), out, w, h, c, 3),
              fpng::decode_bad_crc);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(c, 4u);
}

TEST_F(fpng_decoder, files) {
    QTemporaryDir dir;
    const picture p = make_picture(13, 7, 3, pattern::runs);
    const bytes png = encode(p, fpng::two_pass);
    const auto write = [&](const char* name, const bytes& content) {
        const std::string path = QDir(dir.path()).filePath(name).toStdString();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    };
    struct case_t {
        std::string path;
        int result;
    };
    const case_t cases[] = {
        {write("good.png", png), fpng::decode_ok},
        {write("empty.png", {}), fpng::decode_bad_arguments},
        {write("cut.png", bytes(png.begin(), png.end() - 5)), fpng::decode_bad_chunks},
        {dir.path().toStdString() + "/missing.png", fpng::decode_file_not_opened},
        {dir.path().toStdString(), fpng::decode_file_not_opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> out;
        uint32_t w, h, ch;
        EXPECT_EQ(fpng::decode_file(c.path.c_str(), out, w, h, ch, 4), c.result);
        if (c.result == fpng::decode_ok) {
            EXPECT_EQ(out, with_channels(p, 4));
        }
    }
}

// Inputs the fuzzer found to break the decoder's invariants: each is answered with a code.
TEST_F(fpng_decoder, fuzzer_findings) {
    struct case_t {
        const char* file;
        int result;
    };
    const case_t cases[] = {
        // A stream that runs to the source's end: lookups then had fewer than 12 bits.
        {"fuzz_lookup_past_source.png", fpng::decode_not_ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KV_TEST_DATA_DIR "/fpng/") + c.file;
        for (uint32_t desired : {3u, 4u}) {
            std::vector<uint8_t> out;
            uint32_t w, h, ch;
            EXPECT_EQ(fpng::decode_file(path.c_str(), out, w, h, ch, desired), c.result);
        }
    }
}

// A valid file of the reader's kind but for a run at the start of its second row (1 x 2
// pixels): deflate copies the filter byte and the row above's last bytes, which the reader
// does not, so it leaves the file to the general reader. libpng decodes what deflate says.
TEST_F(fpng_decoder, run_at_a_rows_start_is_left_to_the_general_reader) {
    const std::string path = KV_TEST_DATA_DIR "/fpng/run_at_row_start.png";
    for (uint32_t desired : {3u, 4u}) {
        SCOPED_TRACE(desired);
        std::vector<uint8_t> out;
        uint32_t w, h, ch;
        EXPECT_EQ(fpng::decode_file(path.c_str(), out, w, h, ch, desired), fpng::decode_not_ours);
    }
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, path.c_str(), 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(FreeImage_GetWidth(bitmap), 1u);
    ASSERT_EQ(FreeImage_GetHeight(bitmap), 2u);
    ASSERT_EQ(FreeImage_GetBPP(bitmap), 24u);
    // FreeImage keeps rows bottom up and pixels as blue, green, red.
    const BYTE* top = FreeImage_GetScanLine(bitmap, 1);
    const BYTE* second = FreeImage_GetScanLine(bitmap, 0);
    EXPECT_EQ(bytes(top, top + 3), bytes({30, 20, 10}));
    EXPECT_EQ(bytes(second, second + 3), bytes({32, 50, 30}));
    FreeImage_Unload(bitmap);
}
