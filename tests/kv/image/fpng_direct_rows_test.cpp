#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fpng_fixtures.h"
#include "kv/image/fpng.h"
#include "kv/image/fpng_inflate.h"

// The PNG reader's direct rows (written in the stream's byte order where the file's channels
// are the desired ones) against its general row decoder.
namespace {

using namespace fpng_fixture;
using bytes = std::vector<uint8_t>;
using fpng::detail::row_decoder;

struct inflated {
    bool ok;
    bytes pixels;
    uint32_t direct_rows;
};

// The file's image data inflated as decode_memory does it, by the chosen row decoders.
inflated inflate(const bytes& png, uint32_t desired, row_decoder rows) {
    uint32_t width, height, channels;
    EXPECT_EQ(fpng::read_info(png.data(), uint32_t(png.size()), width, height, channels), 0);
    size_t at = 8;
    for (const chunk& c : chunks_of(png)) {
        if (c.type == "IDAT") break;
        at += 12 + c.data.size();
    }
    inflated result{false, bytes(size_t(width) * height * desired), 0};
    result.ok = fpng::detail::inflate_image(&png[at + 8], be32(&png[at]), png.data() + png.size(),
                                            width, height, channels, desired, result.pixels.data(),
                                            rows, &result.direct_rows);
    return result;
}

}  // namespace

// Runs of every length from 1 to 24 pixels and longer, at a row's end, literals that run on
// into the next row, and rows near the end of the stream (decoded by the general rows), with
// both built-in codes and codes made for the image: the direct rows write the general rows'
// bytes, and every row above the noise is a direct one.
TEST(fpng_direct_rows, write_the_general_decoders_bytes) {
    uint32_t coded = 0;
    for (uint32_t channels : {3u, 4u})
        for (uint32_t width : {1u, 2u, 3u, 5u, 6u, 16u, 17u, 40u, 61u, 90u})
            for (uint32_t flags : {0u, uint32_t(fpng::two_pass)}) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, width " << width << ", flags " << flags);
                std::mt19937 rng(width * 8 + channels + flags);
                const uint32_t noise_rows = std::max(2u, 100 / (width * channels) + 1);
                const picture p = run_rows(width, channels, noise_rows, rng);
                const bytes png = encode(p, flags);
                // Narrow noise may be written in stored blocks, which have no coded rows.
                const bool stored = (chunks_of(png)[2].data[2] & 6) == 0;
                coded += !stored;
                for (uint32_t desired : {3u, 4u}) {
                    SCOPED_TRACE(testing::Message() << "desired " << desired);
                    const inflated general = inflate(png, desired, row_decoder::general);
                    const inflated fastest = inflate(png, desired, row_decoder::fastest);
                    ASSERT_TRUE(general.ok);
                    ASSERT_TRUE(fastest.ok);
                    EXPECT_TRUE(general.pixels == with_channels(p, desired));
                    EXPECT_TRUE(fastest.pixels == general.pixels);
                    EXPECT_EQ(general.direct_rows, 0u);
                    if (desired == channels && !stored) {
                        EXPECT_GE(fastest.direct_rows, p.height - noise_rows);
                    } else {
                        EXPECT_EQ(fastest.direct_rows, 0u);
                    }
                }
            }
    EXPECT_GE(coded, 36u) << "of 40 files";
}

// A hand-made stream of 8-pixel rows in the built-in code, its second row changed per case and
// followed by rows of noise: the direct rows take what the general rows take, refuse what
// they refuse, and a refused stream leaves the general rows' bytes in the output.
TEST(fpng_direct_rows, refuse_what_the_general_decoder_refuses) {
    enum kind { pixel, literals, run, run_bytes, run_distance_1, run_distance_1_odd, end_code };
    struct step {
        kind k;
        uint32_t value;  // pixels of a run, bytes of literals or of run_bytes
    };
    struct case_t {
        const char* name;
        std::vector<step> row;
        bool ok;
    };
    const case_t cases[] = {
        {"a pixel and a run of 7", {{pixel, 0}, {run, 7}}, true},
        {"a run at the row's start", {{run, 8}}, false},
        {"runs of 1, 3 and 1",
         {{pixel, 0}, {run, 1}, {pixel, 0}, {run, 3}, {pixel, 0}, {run, 1}},
         true},
        {"runs of 2, 2 and 1",
         {{pixel, 0}, {run, 2}, {pixel, 0}, {run, 2}, {pixel, 0}, {run, 1}},
         true},
        {"a run of a part of a pixel", {{pixel, 0}, {run_bytes, 11}}, false},
        {"a run past the row's end", {{pixel, 0}, {run, 8}}, false},
        {"a run at another distance", {{pixel, 0}, {run_distance_1, 7}}, false},
        {"a run of one pixel at another distance", {{pixel, 0}, {run_distance_1, 1}}, false},
        // 16 (20) bytes: its distance bit taken as one more extra bit would make 6 pixels.
        {"a run of a part of a pixel at another distance",
         {{pixel, 0}, {run_distance_1_odd, 0}},
         false},
        {"a run inside a pixel", {{pixel, 0}, {literals, 1}, {run, 1}}, false},
        {"the end code inside the image", {{pixel, 0}, {end_code, 0}}, false},
    };
    for (uint32_t channels : {3u, 4u})
        for (const case_t& c : cases) {
            SCOPED_TRACE(testing::Message() << channels << " channels: " << c.name);
            std::mt19937 rng(channels);
            const auto any_pixel = [&] {
                bytes v(channels);
                for (uint8_t& b : v) b = uint8_t(rng());
                return v;
            };
            const uint32_t width = 8, height = 10;
            crafted_stream s(channels);
            s.symbol(0);
            for (uint32_t x = 0; x < width; ++x) s.literals(any_pixel());
            s.symbol(2);
            for (const step& st : c.row) {
                if (st.k == pixel) s.literals(any_pixel());
                if (st.k == literals) s.literals(bytes(st.value, 9));
                if (st.k == run) s.run(st.value * channels);
                if (st.k == run_bytes) s.run(st.value);
                if (st.k == run_distance_1) s.run(st.value * channels, 1);
                if (st.k == run_distance_1_odd) s.run(channels == 3 ? 16 : 20, 1);
                if (st.k == end_code) s.symbol(256);
            }
            for (uint32_t y = 2; y < height; ++y) {
                s.symbol(2);
                for (uint32_t x = 0; x < width; ++x) s.literals(any_pixel());
            }
            s.symbol(256);
            const bytes png = file_with_stream(width, height, channels == 3 ? 2 : 6, s.finish());
            const inflated general = inflate(png, channels, row_decoder::general);
            const inflated fastest = inflate(png, channels, row_decoder::fastest);
            EXPECT_EQ(general.ok, c.ok);
            EXPECT_EQ(fastest.ok, c.ok);
            EXPECT_TRUE(fastest.pixels == general.pixels);
            // The first row and, with a good stream, the second are direct ones.
            EXPECT_EQ(fastest.direct_rows >= 2, c.ok);
            EXPECT_GE(fastest.direct_rows, 1u);
        }
}
