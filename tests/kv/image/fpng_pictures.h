#pragma once

#include <cstdint>
#include <random>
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

// Rows given by their filtered values (the differences to the row above): in row k (k < 24),
// single pixels each followed by a run of k + 1 pixels, the last run cut by the row's end;
// channel values near 0 (short codes, several to a lookup) in every other row, any values in
// the others. Then a row equal to the one above, a row of one colour, rows of small and of
// any values, and noise_rows of noise, which keep the rows above them far from the end of
// the file.
picture run_rows(uint32_t width, uint32_t channels, uint32_t noise_rows, std::mt19937& rng);

}  // namespace fpng_fixture
