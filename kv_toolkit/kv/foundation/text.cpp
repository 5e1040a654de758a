/*
 * Splits text at a separator, either into views handed to a callback or into owned strings, and
 * formats an int through a two-digit table. The views point into the caller's string, carry no
 * terminator, and are handed out one at a time. to_string<int> builds its digits in a shared
 * file-level buffer before copying them into the returned string.
 */
#include "kv/foundation/text.h"

#include <cstdint>

namespace kv {

namespace {

// Frees the piece only when it says it owns its data; for_each_split always passes unowned views
// into the text.
void hand_out(array<char>& piece, const std::function<void(array<char>&)>& callback) {
    callback(piece);
    if (piece.owned) delete[] piece.data;
}

// The two characters at 2 * k spell k: for 42 they are entries 84 and 85, "42".
const char digit_pairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// A sign, 10 digits and a terminator need 12 of the 16 bytes.
char number_buffer[16];

}  // namespace

void for_each_split(const std::string& text, char separator,
                    std::function<void(array<char>&)> callback, int max_splits) {
    // An empty text produces no callback at all, whereas split returns one empty piece.
    if (text.empty()) return;
    char* base = const_cast<char*>(text.data());
    const int length = static_cast<int>(text.size());
    int start = 0;
    int cuts = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] != separator) continue;
        array<char> piece{base + start, i - start, false};
        hand_out(piece, callback);
        ++cuts;
        start = i + 1;
        // max_splits <= 0 means no limit; with 1, "a,b,c" gives "a" and "b,c".
        if (max_splits > 0 && cuts >= max_splits) break;
    }
    // The last piece is always handed out, even when empty: "a," gives "a" and "".
    array<char> last{base + start, length - start, false};
    hand_out(last, callback);
}

std::vector<std::string> split(const std::string& text, char separator, int max_splits) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        pieces.emplace_back();
        return pieces;
    }
    size_t start = 0;
    int cuts = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        pieces.emplace_back(text, start, i - start);
        ++cuts;
        start = i + 1;
        if (max_splits > 0 && cuts >= max_splits) break;
    }
    pieces.emplace_back(text, start);
    return pieces;
}

template <>
std::string to_string<int>(const int& value) {
    if (value == 0) return "0";
    // Negating in 64 bits keeps INT_MIN in range, where negating the int would overflow.
    uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
    int digits = 1;
    for (uint64_t m = magnitude; m >= 10; m /= 10) ++digits;
    char* first = number_buffer;
    if (value < 0) *first++ = '-';
    char* out = first + digits;
    *out = '\0';
    // Digits are written from the right, two at a time: 1234 writes "34", then the second loop
    // writes the 2 and the 1 singly.
    while (magnitude >= 100) {
        const int pair = int(magnitude % 100) * 2;
        *--out = digit_pairs[pair + 1];
        *--out = digit_pairs[pair];
        magnitude /= 100;
    }
    while (magnitude > 0) {
        *--out = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    return std::string(number_buffer);
}

}  // namespace kv
