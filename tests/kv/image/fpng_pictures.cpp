#include <cstring>
#include <random>
#include <vector>

#include "fpng_pictures.h"

namespace fpng_fixture {

namespace {

// Rows of filtered pixels (the differences to the row above), summed into a picture.
picture from_filtered(uint32_t width, uint32_t channels,
                      const std::vector<std::vector<uint8_t>>& rows) {
    picture p{width, uint32_t(rows.size()), channels, {}};
    const size_t row_bytes = size_t(width) * channels;
    for (const std::vector<uint8_t>& row : rows)
        for (size_t i = 0; i < row_bytes; ++i)
            p.pixels.push_back(
                uint8_t(row[i] +
                        (p.pixels.size() < row_bytes ? 0 : p.pixels[p.pixels.size() - row_bytes])));
    return p;
}

}  // namespace

picture make_picture(uint32_t width, uint32_t height, uint32_t channels, pattern kind) {
    picture p{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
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
                        px[c] = uint8_t(40 + 70 * c);
                        break;
                    case pattern::gradient:
                        px[c] = uint8_t(x * 3 + y * 5 + c * 50);
                        break;
                    case pattern::stripes:
                        px[c] = uint8_t(x / 3 * 17 + c);
                        break;
                    case pattern::runs:
                        break;
                }
            }
            if (kind == pattern::runs) {
                if (!run_left) {
                    run_left = 1 + rng() % 200;
                    for (uint32_t c = 0; c < channels; ++c) run_pixel[c] = uint8_t(rng() % 4 * 60);
                }
                --run_left;
                std::memcpy(px, run_pixel, channels);
            }
        }
    return p;
}

picture run_rows(uint32_t width, uint32_t channels, uint32_t noise_rows, std::mt19937& rng) {
    const size_t row_bytes = size_t(width) * channels;
    const auto value = [&](bool small) { return uint8_t(small ? rng() % 5 - 2 : rng()); };
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t run = 1; run <= 24; ++run) {
        std::vector<uint8_t> row;
        std::vector<uint8_t> pixel(channels, 0);
        while (row.size() < row_bytes) {
            const std::vector<uint8_t> before = pixel;
            while (pixel == before)
                for (uint8_t& v : pixel) v = value(run % 2);
            for (uint32_t k = 0; k <= run && row.size() < row_bytes; ++k)
                row.insert(row.end(), pixel.begin(), pixel.end());
        }
        rows.push_back(row);
    }
    rows.emplace_back(row_bytes, 0);
    std::vector<uint8_t> one_colour;
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < channels; ++c) one_colour.push_back(uint8_t(40 * c + 7));
    rows.push_back(one_colour);
    for (bool small : {true, false, true}) {
        std::vector<uint8_t> row(row_bytes);
        for (uint8_t& v : row) v = value(small);
        rows.push_back(row);
    }
    for (uint32_t k = 0; k < noise_rows; ++k) {
        std::vector<uint8_t> row(row_bytes);
        for (uint8_t& v : row) v = uint8_t(rng());
        rows.push_back(row);
    }
    return from_filtered(width, channels, rows);
}

}  // namespace fpng_fixture
