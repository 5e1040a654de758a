/*
 * Builds repeatable test pictures. A Mersenne twister is seeded from the size and channel count,
 * so a given size always gives the same noise and runs. Pixels are filled row by row, top down,
 * with each channel set according to the pattern.
 */
#include <cstring>
#include <random>

#include "fpng_pictures.h"

namespace fpng_fixture {

picture make_picture(uint32_t width, uint32_t height, uint32_t channels, pattern kind) {
    picture p{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    // For example, a 7x3 picture with 3 channels is seeded with 7*31 + 3*7 + 3 = 241.
    std::mt19937 rng(width * 31 + height * 7 + channels);
    uint8_t run_pixel[4] = {};
    uint32_t run_left = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = &p.pixels[(size_t(y) * width + x) * channels];
            for (uint32_t c = 0; c < channels; ++c) {
                switch (kind) {
                    case pattern::noise:
                        px[c] = uint8_t(rng());
                        break;
                    case pattern::flat:
                        // Channels get 40, 110, 180 and 250; at most 4 channels keeps this within
                        // a byte.
                        px[c] = uint8_t(40 + 70 * c);
                        break;
                    case pattern::gradient:
                        px[c] = uint8_t(x * 3 + y * 5 + c * 50);
                        break;
                    case pattern::stripes:
                        // x / 3 makes stripes 3 pixels wide, and with no y term every row is the
                        // same.
                        px[c] = uint8_t(x / 3 * 17 + c);
                        break;
                    case pattern::runs:
                        break;
                }
            }
            if (kind == pattern::runs) {
                if (!run_left) {
                    // run_left carries across row ends, so a run of 1 to 200 pixels can wrap onto
                    // the next row; each channel takes one of 0, 60, 120 or 180.
                    run_left = 1 + rng() % 200;
                    for (uint32_t c = 0; c < channels; ++c) run_pixel[c] = uint8_t(rng() % 4 * 60);
                }
                --run_left;
                std::memcpy(px, run_pixel, channels);
            }
        }
    return p;
}

}  // namespace fpng_fixture
