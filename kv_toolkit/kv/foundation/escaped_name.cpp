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

// The code point of the length bytes of well-formed UTF-8 at i.
char32_t code_point(const std::string& text, size_t i, size_t length) {
    static const unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = byte_at(text, i) & lead_bits[length];
    for (size_t k = 1; k < length; ++k) point = point << 6 | (byte_at(text, i + k) & 0x3F);
    return point;
}

// The Unicode format characters (general category Cf) as of Unicode 15, first and last of each
// run.
constexpr char32_t format_runs[][2] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Whether the character breaks or steers a line: a control (C0, DEL, C1), a line or paragraph
// separator, a format character.
bool steers(char32_t point) {
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029)
        return true;
    for (const auto& run : format_runs)
        if (point >= run[0] && point <= run[1]) return true;
    return false;
}

}  // namespace

std::string escaped_name(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    const bool utf8 = well_formed(name);
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8 ? sequence_at(name, i) : 1;
        const bool escaped = utf8 ? steers(code_point(name, i, length))
                                  : byte_at(name, i) < 0x20 || byte_at(name, i) >= 0x7F;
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

std::string escaped_message(const std::string& message) {
    const size_t end = message.find_last_not_of(" \t\r\n");
    return escaped_name(message.substr(0, end == std::string::npos ? 0 : end + 1));
}

std::string escaped_cut(const std::string& text, size_t most_bytes) {
    if (text.size() <= most_bytes) return escaped_name(text);
    size_t cut = most_bytes;
    // Cut within a character, well-formed UTF-8 would show its every byte in hex.
    if (well_formed(text))
        while (cut > 0 && (byte_at(text, cut) & 0xC0) == 0x80) --cut;
    return escaped_name(text.substr(0, cut)) + "...";
}

}  // namespace kv
