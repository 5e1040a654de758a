#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fpng_pictures.h"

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

}  // namespace fpng_fixture
