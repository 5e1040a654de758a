/*
 * Checks fpng's crc32 and adler32 against fixed results and against a byte-by-byte reference. It
 * also checks that each can resume by taking an earlier result as its third argument, so two
 * pieces give the checksum of the whole.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kv/image/fpng.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> random_bytes(size_t n, uint8_t max = 255) {
    // A fixed seed makes every call return the same bytes, so failures repeat.
    std::mt19937 rng(7);
    std::vector<uint8_t> v(n);
    // max + 1u is unsigned, so a max of 255 gives a modulus of 256 instead of wrapping to 0.
    for (auto& b : v) b = uint8_t(rng() % (max + 1u));
    return v;
}

}  // namespace

TEST(fpng_checksum, crc32_known_vectors) {
    struct case_t {
        std::vector<uint8_t> data;
        uint32_t crc;
    };
    const case_t cases[] = {
        {{}, 0},
        {bytes_of("123456789"), 0xCBF43926},
        {bytes_of("The quick brown fox jumps over the lazy dog"), 0x414FA339},
        {bytes_of("IEND"), 0xAE426082},
        {{'f', 'd', 'E', 'C', 0x52, 0x24, 0x93, 0xE3, 0x00}, 0xE5AB6299},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.end()));
        // In the empty case, seed 0 must come back unchanged as 0.
        EXPECT_EQ(fpng::crc32(c.data.data(), c.data.size(), 0), c.crc);
    }
}

TEST(fpng_checksum, crc32_continues_across_pieces) {
    const auto data = random_bytes(10007);
    const uint32_t whole = fpng::crc32(data.data(), data.size(), 0);
    // Cuts of 0 and the full size leave one piece empty, which must pass the running CRC through
    // unchanged.
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5001), data.size()}) {
        SCOPED_TRACE(cut);
        const uint32_t first = fpng::crc32(data.data(), cut, 0);
        EXPECT_EQ(fpng::crc32(data.data() + cut, data.size() - cut, first), whole);
    }
}

TEST(fpng_checksum, adler32_known_vectors) {
    EXPECT_EQ(fpng::adler32("Wikipedia", 9, 1), 0x11E60398u);
    EXPECT_EQ(fpng::adler32("123456789", 9, 1), 0x091E01DEu);
    // With a null pointer the result is 1, the starting sum, whatever the seed.
    EXPECT_EQ(fpng::adler32(nullptr, 100, 0x1234), 1u);
    EXPECT_EQ(fpng::adler32("x", 0, 0x12345678), 0x12345678u);
    // One million zeros: sum 1 stays, the second sum is 1,000,000 mod 65,521.
    const std::vector<uint8_t> zeros(1000000, 0);
    EXPECT_EQ(fpng::adler32(zeros.data(), zeros.size(), 1), (17185u << 16) | 1u);
}

// Long runs of large bytes test the delayed reduction of both sums.
TEST(fpng_checksum, adler32_matches_its_definition_on_long_input) {
    for (const auto& data : {std::vector<uint8_t>(100003, 0xFF), random_bytes(70001)}) {
        uint32_t s1 = 1, s2 = 0;
        // Reducing after every byte cannot overflow, so this loop serves as the reference.
        for (uint8_t b : data) s1 = (s1 + b) % 65521, s2 = (s2 + s1) % 65521;
        EXPECT_EQ(fpng::adler32(data.data(), data.size(), 1), (s2 << 16) | s1);
        const size_t cut = 5553;
        // The second call resumes from both sums packed in the first piece's result.
        const uint32_t first = fpng::adler32(data.data(), cut, 1);
        EXPECT_EQ(fpng::adler32(data.data() + cut, data.size() - cut, first), (s2 << 16) | s1);
    }
}
