#include "kv/foundation/escaped_name.h"

namespace kv {

namespace {

unsigned byte_at(const std::string& text, size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
}

// The length of the well-formed UTF-8 sequence at i, or 0: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
size_t sequence_at(const std::string& text, size_t i) {
    const unsigned lead = byte_at(text, i);
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0) return 0;
    // The second byte's range narrows where the lead alone would allow the forbidden forms.
    const unsigned second = byte_at(text, i + 1);
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte_at(text, i + k) & 0xC0) != 0x80) return 0;
    return length;
}

bool well_formed(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequence_at(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Whether the character at i, length bytes of well-formed UTF-8, breaks or steers a line.
bool control(const std::string& text, size_t i, size_t length) {
    const unsigned lead = byte_at(text, i), second = byte_at(text, i + 1);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    if (length == 2) return lead == 0xC2 && second <= 0x9F;  // U+0080 to U+009F
    // U+2028 and U+2029
    return length == 3 && lead == 0xE2 && second == 0x80 &&
           (byte_at(text, i + 2) == 0xA8 || byte_at(text, i + 2) == 0xA9);
}

// The code point of the length bytes of well-formed UTF-8 at i.
char32_t code_point(const std::string& text, size_t i, size_t length) {
    static const unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = byte_at(text, i) & lead_bits[length];
    for (size_t k = 1; k < length; ++k) point = point << 6 | (byte_at(text, i + k) & 0x3F);
    return point;
}

}  // namespace

std::string escaped_name(const std::string& name) {
    return escaped_name(name, nullptr);
}

std::string escaped_name(const std::string& name, bool (*also)(char32_t)) {
    static const char digits[] = "0123456789ABCDEF";
    const bool utf8 = well_formed(name);
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8 ? sequence_at(name, i) : 1;
        const bool escaped = control(name, i, length) || (!utf8 && byte_at(name, i) >= 0x80) ||
                             (utf8 && also && also(code_point(name, i, length)));
        for (size_t k = 0; k < length; ++k, ++i) {
            const unsigned byte = byte_at(name, i);
            if (!escaped) {
                shown += char(byte);
                continue;
            }
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
    }
    return shown;
}

}  // namespace kv
