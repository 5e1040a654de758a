#pragma once

#include <cstdint>
#include <vector>

// Pictures for the tests and the fuzzing seeds of the toolkit's PNG codec.
namespace fpng_fixture {

struct picture {
    uint32_t width, height, channels;
    std::vector<uint8_t> pixels;  // rows top-down, R G B (A)
};

// runs: rows of equal-pixel runs of random length 1-200; stripes: every row the same, so
// filtered rows below the first are all zero.
enum class pattern { noise, flat, gradient, runs, stripes };

picture make_picture(uint32_t width, uint32_t height, uint32_t channels, pattern kind);

}  // namespace fpng_fixture
