#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fpng_pictures.h"
#include "kv/image/fpng_tables.h"

// Encodings and PNG chunk lists for the tests of the toolkit's PNG codec.
namespace fpng_fixture {

// Tests that read PNG files with FreeImage too.
class freeimage_suite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FreeImage_Initialise(FALSE); }
    static void TearDownTestSuite() { FreeImage_DeInitialise(); }
};

// Every pattern's picture of each size, with 3 and 4 channels, encoded in every mode (flags
// 0-3): check(picture, its pattern, flags, file), under a trace that names them.
using encoding_check =
    std::function<void(const picture&, pattern, uint32_t, const std::vector<uint8_t>&)>;
void for_each_encoding(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                       const encoding_check& check);

// The encoder's file; the test fails when it refuses.
std::vector<uint8_t> encode(const picture& p, uint32_t flags);

uint32_t be32(const uint8_t* p);

struct chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// The file's chunks; each chunk's CRC is checked on the way.
std::vector<chunk> chunks_of(const std::vector<uint8_t>& png);

// The signature and the chunks, each with its length and a correct CRC.
std::vector<uint8_t> file_of(const std::vector<chunk>& chunks);

// The picture's pixels with desired channels: alpha 255 added, or alpha dropped.
std::vector<uint8_t> with_channels(const picture& p, uint32_t desired);

// A header chunk's data: 8 bits a sample, colour_type 2 (RGB) or 6 (RGBA).
std::vector<uint8_t> header(uint32_t width, uint32_t height, uint8_t colour_type);

// A file of the header, the private chunk, stream as its image data and the end chunk.
std::vector<uint8_t> file_with_stream(uint32_t width, uint32_t height, uint8_t colour_type,
                                      const std::vector<uint8_t>& stream);

// An image-data stream in the writer's built-in code for 3 or 4 channels, written step by
// step.
class crafted_stream {
public:
    explicit crafted_stream(uint32_t channels);
    void symbol(uint32_t s);
    void literals(const std::vector<uint8_t>& values);
    // A match of run_bytes at the distance code distance_bit (0: one pixel).
    void run(uint32_t run_bytes, uint32_t distance_bit = 0);
    // Pads to a byte; then stray_bytes and a checksum the decoder does not read.
    std::vector<uint8_t> finish(uint32_t stray_bytes = 0);

private:
    void put(uint32_t value, uint32_t length);
    const fpng::detail::builtin_code& code_;
    std::vector<uint8_t> out_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

}  // namespace fpng_fixture
