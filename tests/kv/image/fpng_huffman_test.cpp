/*
 * Tests of the Huffman code builder and the frequency scaler. build_code is compared with a table
 * of expected lengths and bit-reversed codes, then checked on skewed input for the length limit,
 * completeness by the Kraft sum, prefix-freedom and repeatability. scale_frequencies is checked to
 * keep every used symbol nonzero and every unused one zero, with totals that stay below 65536.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kv/image/fpng_huffman.h"

using fpng::detail::huffman_table;

namespace {

// Lengths and codes of the first symbol_count symbols, copied out so whole vectors can be
// compared.
struct built {
    std::vector<int> length;
    std::vector<int> code;
};

built build(const std::vector<uint16_t>& frequency, int symbol_count, int limit) {
    auto table = std::make_unique<huffman_table>();
    // Every slot up to max_symbols is filled; frequencies past the given ones are zero, and
    // lengths and codes start as junk, so any entry that build_code leaves untouched shows up as
    // 99 or 999.
    for (int s = 0; s < fpng::detail::max_symbols; ++s) {
        table->frequency[s] = s < int(frequency.size()) ? frequency[s] : 0;
        table->length[s] = 99;  // must be cleared
        table->code[s] = 999;
    }
    fpng::detail::build_code(*table, symbol_count, limit);
    built b;
    for (int s = 0; s < symbol_count; ++s) {
        b.length.push_back(table->length[s]);
        b.code.push_back(table->code[s]);
    }
    return b;
}

// Kraft sum scaled by 2^limit: equal to 2^limit for a complete code.
uint64_t kraft(const std::vector<int>& length, int limit) {
    // A length of 0 marks an unused symbol and adds nothing; a length len adds 2^(limit - len).
    // With limit 12, two codes of length 1 give 2048 + 2048 = 4096 = 2^12.
    uint64_t sum = 0;
    for (int len : length)
        if (len) sum += uint64_t(1) << (limit - len);
    return sum;
}

}  // namespace

TEST(fpng_huffman, lengths_and_codes_table) {
    struct case_t {
        const char* name;
        std::vector<uint16_t> frequency;
        int symbol_count;
        int limit;
        std::vector<int> length;
        std::vector<int> code;  // bit-reversed; empty: not checked
    };
    // With powers 1, 2, 4 … 32768, each merge joins the running sum with the next power, so the
    // unlimited lengths run 15, 15, 14 … 1; a limit of 12 flattens the deepest ones.
    std::vector<uint16_t> powers, equal256(256, 5);
    for (int i = 0; i < 16; ++i) powers.push_back(uint16_t(1u << i));
    const case_t cases[] = {
        {"none", {0, 0, 0, 0}, 4, 12, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"one", {0, 0, 9, 0}, 4, 12, {0, 0, 1, 0}, {0, 0, 0, 0}},
        {"two equal", {0, 0, 1, 1}, 4, 12, {0, 0, 1, 1}, {0, 0, 0, 1}},
        // Deflate's example: B 0, A 10, C 110, D 111, stored bit-reversed.
        {"canonical", {2, 4, 1, 1}, 4, 12, {2, 1, 3, 3}, {1, 0, 3, 7}},
        {"equal 256", equal256, 256, 12, std::vector<int>(256, 8), {}},
        {"powers unlimited",
         powers,
         16,
         16,
         {15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {}},
        {"powers limited",
         powers,
         16,
         12,
         {12, 12, 12, 12, 12, 12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const built b = build(c.frequency, c.symbol_count, c.limit);
        EXPECT_EQ(b.length, c.length);
        if (!c.code.empty()) {
            EXPECT_EQ(b.code, c.code);
        }
        // Cases with all lengths zero have no code to complete, and a lone used symbol gets length
        // 1, so its sum is only half of 2^limit (2048 of 4096); both are exempt.
        if (kraft(c.length, c.limit) > 0 && c.name != std::string("one")) {
            EXPECT_EQ(kraft(b.length, c.limit), uint64_t(1) << c.limit);
        }
    }
}

// Skewed frequencies over all 288 symbols: the limit holds, the code stays complete and
// prefix-free, and the same input gives the same code.
TEST(fpng_huffman, limited_code_is_complete_and_prefix_free) {
    std::vector<uint16_t> frequency(288);
    uint32_t x = 1;
    // A linear congruential sequence gives each symbol a frequency of 1 to 3, the same on every
    // run; two dominant symbols then push the rare ones far deeper than the limits allow.
    for (auto& f : frequency) x = x * 1103515245u + 12345u, f = uint16_t(1 + (x >> 16) % 3);
    frequency[0] = 30000;
    frequency[1] = 20000;
    for (int limit : {9, 12}) {
        SCOPED_TRACE(limit);
        const built b = build(frequency, 288, limit);
        EXPECT_EQ(kraft(b.length, limit), uint64_t(1) << limit);
        for (int len : b.length) EXPECT_TRUE(len >= 1 && len <= limit);
        for (size_t i = 0; i < b.code.size(); ++i)
            for (size_t j = 0; j < b.code.size(); ++j) {
                // Only a code no longer than the other can be its prefix. The codes are stored
                // bit-reversed, with the first bit lowest, so masking j's code to i's length keeps
                // j's first bits.
                if (i == j || b.length[i] > b.length[j]) continue;
                const uint32_t mask = (1u << b.length[i]) - 1;
                ASSERT_NE(b.code[i], b.code[j] & mask) << i << " is a prefix of " << j;
            }
        // Building again from the same input must give the same codes.
        EXPECT_EQ(build(frequency, 288, limit).code, b.code);
    }
}

TEST(fpng_huffman, scaling_keeps_used_symbols_and_fits_16_bits) {
    struct case_t {
        std::vector<uint32_t> counts;  // rest 0
        uint32_t first;
        uint32_t total;
    };
    // One count of 10^9 beside 287 ones: symbol 0 shrinks to 32767 while each 1 stays 1, so the
    // total is 32767 + 287 = 33054.
    std::vector<uint32_t> big(288, 1);
    big[0] = 1000000000;
    std::vector<uint32_t> even(288, 0);
    // Two equal counts of 6 are scaled up to 32767 each, for a total of 65534; the all-zero case
    // must stay all zero.
    even[10] = even[20] = 6;
    const case_t cases[] = {
        {big, 32767, 33054},
        {even, 0, 65534},
        {std::vector<uint32_t>(288, 0), 0, 0},
    };
    for (const auto& c : cases) {
        auto table = std::make_unique<huffman_table>();
        fpng::detail::scale_frequencies(c.counts.data(), *table);
        uint32_t total = 0;
        for (int s = 0; s < 288; ++s) {
            total += table->frequency[s];
            EXPECT_EQ(table->frequency[s] != 0, c.counts[s] != 0) << s;
        }
        EXPECT_EQ(table->frequency[0], c.first);
        EXPECT_EQ(total, c.total);
    }
}
