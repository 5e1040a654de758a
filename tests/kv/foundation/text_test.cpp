/*
 * Tests splitting on one separator character, both the copying split and the callback form
 * for_each_split, together with int-to-decimal conversion. A positive limit caps the number of
 * splits and leaves the rest whole in the last piece. Zero or a negative limit means no cap, and a
 * limit above the separator count changes nothing. Empty text gives split one empty piece, but
 * for_each_split makes no calls for it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "kv/foundation/text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Copies out each piece. Before that it checks that the piece is an unowned view that lies wholly
// inside text's bytes.
std::vector<std::string> pieces_of(const std::string& text, char separator, int limit) {
    std::vector<std::string> pieces;
    kv::for_each_split(
        text, separator,
        [&](kv::array<char>& piece) {
            EXPECT_FALSE(piece.owned);
            EXPECT_GE(piece.data, text.data());
            EXPECT_LE(piece.data + piece.size, text.data() + text.size());
            pieces.emplace_back(piece.data, piece.size);
        },
        limit);
    return pieces;
}

using list = std::vector<std::string>;

}  // namespace

TEST(split, pieces_table) {
    struct case_t {
        std::string text;
        int limit;
        list out;
    };
    // With limit 1, "a:b:c" is split only at its first colon, which gives "a" and "b:c".
    const case_t cases[] = {
        {"a:b:c", 1, {"a", "b:c"}},
        {"a:b:c", 0, {"a", "b", "c"}},
        {"a::b", 0, {"a", "", "b"}},
        {"a:", 0, {"a", ""}},
        {":a", 0, {"", "a"}},
        {"abc", 0, {"abc"}},
        {"", 0, {""}},
        {"a:b:c", -1, {"a", "b", "c"}},
        {"a:b:c", 5, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " limit " + std::to_string(c.limit));
        EXPECT_EQ(kv::split(c.text, ':', c.limit), c.out);
    }
}

TEST(for_each_split, pieces_table) {
    struct case_t {
        std::string text;
        int limit;
        list out;
    };
    // Here empty text yields no pieces, while a trailing separator still yields a final empty
    // piece.
    const case_t cases[] = {
        {"", 0, {}},
        {"a;b;", 0, {"a", "b", ""}},
        {"x;y;z", 1, {"x", "y;z"}},
        {";;", 0, {"", "", ""}},
        {"abc", 0, {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " limit " + std::to_string(c.limit));
        EXPECT_EQ(pieces_of(c.text, ';', c.limit), c.out);
    }
}

// The callback swaps in its own heap buffer and marks the piece owned. The test expects
// for_each_split to free that buffer once the callback returns.
TEST(for_each_split, owned_piece_is_released_after_the_callback) {
    // Under AddressSanitizer a wrong release shows as a mismatch, a missing one as a block
    // that is still addressable afterwards.
    std::vector<std::string> seen;
    std::vector<const char*> blocks;
    kv::for_each_split(
        "ab;cd", ';',
        [&](kv::array<char>& piece) {
            seen.emplace_back(piece.data, piece.size);
            // The block comes from new[], so a release with anything but delete[] shows up under
            // AddressSanitizer.
            char* own = new char[piece.size + 1];
            std::memcpy(own, piece.data, piece.size);
            piece.data = own;
            piece.owned = true;
            blocks.push_back(own);
        },
        0);
    EXPECT_EQ(seen, (list{"ab", "cd"}));
    ASSERT_EQ(blocks.size(), 2u);
#if defined(__SANITIZE_ADDRESS__)
    // A freed block is poisoned under AddressSanitizer, so this proves each swapped-in buffer was
    // released.
    for (const char* block : blocks) EXPECT_TRUE(__asan_address_is_poisoned(block));
#endif
}

TEST(for_each_split, empty_callback_throws_only_when_there_is_a_piece) {
    // The nullptr becomes an empty std::function, and calling it throws. Empty text makes no call,
    // so nothing throws.
    EXPECT_THROW(kv::for_each_split("a", ';', nullptr, 0), std::bad_function_call);
    EXPECT_NO_THROW(kv::for_each_split("", ';', nullptr, 0));
}

TEST(to_string, decimal_text_table) {
    const std::pair<int, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {-100, "-100"},
        {1005, "1005"},
        {123456, "123456"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    // INT_MIN is the case whose magnitude is larger than INT_MAX.
    for (const auto& c : cases) EXPECT_EQ(kv::to_string<int>(c.first), c.second);
    // A long conversion leaves nothing behind for a shorter one.
    EXPECT_EQ(kv::to_string<int>(INT_MIN), "-2147483648");
    EXPECT_EQ(kv::to_string<int>(5), "5");
}
