#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pictures (fpng_pictures.cpp) and PNG chunk lists for the tests of the toolkit's PNG codec.
namespace fpng_fixture {

struct picture {
    uint32_t width, height, channels;
    std::vector<uint8_t> pixels;  // rows top-down, R G B (A)
};

// runs: rows of equal-pixel runs of random length 1-200; stripes: every row the same, so
// filtered rows below the first are all zero.
enum class pattern { noise, flat, gradient, runs, stripes };

picture make_picture(uint32_t width, uint32_t height, uint32_t channels, pattern kind);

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
