#include <gtest/gtest.h>

#include <QChar>

#include "kv/foundation/escaped_name.h"

// Controls, line breaks and format characters are escaped whatever else the name holds; the
// other characters of a UTF-8 name stay, and a name that is not UTF-8 shows every byte from 0x80
// up escaped.
TEST(escaped_name, escapes_what_would_break_or_steer_a_line) {
    struct name_case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const name_case cases[] = {
        {"plain", "/in/a b.jpg", "/in/a b.jpg"},
        {"UTF-8 kept", "/in/caf\xc3\xa9 \xe6\x97\xa5.jpg", "/in/caf\xc3\xa9 \xe6\x97\xa5.jpg"},
        {"newline", "/in/x\nCan't process IMPORTANT.png: it did not load as an image.png",
         "/in/x\\x0ACan't process IMPORTANT.png: it did not load as an image.png"},
        {"carriage return", "/in/a\r.jpg", "/in/a\\x0D.jpg"},
        {"escape and tab", "\x1b[2J\t.jpg", "\\x1B[2J\\x09.jpg"},
        {"delete", "a\x7f.jpg", "a\\x7F.jpg"},
        {"C1 next line", "a\xc2\x85.jpg", "a\\xC2\\x85.jpg"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9.jpg",
         "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9.jpg"},
        {"right-to-left override", "/in/photo\xe2\x80\xaegpj.exe",
         "/in/photo\\xE2\\x80\\xAEgpj.exe"},
        {"zero-width space and joiner",
         "a\xe2\x80\x8b"
         "b\xe2\x80\x8d.jpg",
         "a\\xE2\\x80\\x8Bb\\xE2\\x80\\x8D.jpg"},
        {"isolate, byte order mark, soft hyphen", "\xe2\x81\xa6x\xef\xbb\xbfy\xc2\xad",
         "\\xE2\\x81\\xA6x\\xEF\\xBB\\xBFy\\xC2\\xAD"},
        {"language tag", "a\xf3\xa0\x80\x81", "a\\xF3\\xA0\\x80\\x81"},
        {"a profile's description", "\x1b[2J\x1b[31mred\r\nWritten 2 of 2 files.\xe2\x80\xae",
         "\\x1B[2J\\x1B[31mred\\x0D\\x0AWritten 2 of 2 files.\\xE2\\x80\\xAE"},
        {"not UTF-8", "/in/a\xff\xfe.jpg", "/in/a\\xFF\\xFE.jpg"},
        {"UTF-8 and a stray byte", "caf\xc3\xa9\xe9\n", "caf\\xC3\\xA9\\xE9\\x0A"},
        {"overlong slash", "a\xc0\xaf.jpg", "a\\xC0\\xAF.jpg"},
        {"surrogate", "a\xed\xa0\x80.jpg", "a\\xED\\xA0\\x80.jpg"},
        {"cut short", "a\xe2\x80", "a\\xE2\\x80"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::escaped_name(c.name), c.shown);
        // Shown text passes through again unchanged: a piece escaped where it entered its line
        // is not escaped twice by a caller that escapes the line.
        EXPECT_EQ(kv::escaped_name(c.shown), c.shown);
    }
}

namespace {

std::string utf8_of(char32_t point) {
    if (point < 0x80) return std::string(1, char(point));
    if (point < 0x800) return {char(0xC0 | point >> 6), char(0x80 | (point & 0x3F))};
    if (point < 0x10000)
        return {char(0xE0 | point >> 12), char(0x80 | (point >> 6 & 0x3F)),
                char(0x80 | (point & 0x3F))};
    return {char(0xF0 | point >> 18), char(0x80 | (point >> 12 & 0x3F)),
            char(0x80 | (point >> 6 & 0x3F)), char(0x80 | (point & 0x3F))};
}

}  // namespace

// Against Qt's character data, every code point: each control, format character and line or
// paragraph separator is escaped, and every other assigned character stays. (Characters that
// Qt's data does not yet assign may go either way: a newer Unicode's format characters are
// escaped.)
TEST(escaped_name, escapes_every_control_and_format_character_and_nothing_else) {
    int escaped = 0;
    for (char32_t point = 0; point <= 0x10FFFF; ++point) {
        if (point >= 0xD800 && point <= 0xDFFF) continue;  // not a character of UTF-8 text
        const QChar::Category category = QChar::category(uint(point));
        if (category == QChar::Other_NotAssigned) continue;
        const bool steers = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        const std::string text = utf8_of(point);
        const bool shown_escaped = kv::escaped_name(text) != text;
        EXPECT_EQ(shown_escaped, steers) << "U+" << std::hex << std::uint32_t(point);
        escaped += shown_escaped;
    }
    EXPECT_GT(escaped, 65 + 2 + 150);  // the controls, the separators, the format characters
}

// A library's message loses the blanks and line breaks that end it, and only those.
TEST(escaped_name, a_message_loses_the_line_breaks_that_end_it) {
    const std::pair<std::string, std::string> cases[] = {
        {"wrong scanline width\n", "wrong scanline width"},
        {"bad\r\nchunk \t\r\n", "bad\\x0D\\x0Achunk"},
        {"\n\x1b[2J", "\\x0A\\x1B[2J"},
        {" \n", ""},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(kv::escaped_message(message), shown);
}

// A text past its bound is cut there, before a UTF-8 character rather than within it (a cut
// within one would leave the text ill-formed, every byte of it shown in hex), "..." marking the
// cut; a text that is not UTF-8 is cut at the bound. What is kept is escaped as a name is.
TEST(escaped_name, a_text_is_cut_before_a_character_past_its_bound) {
    const std::string e_acute = "\xc3\xa9", sun = "\xe6\x97\xa5";
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"at the bound", std::string(300, 'a'), std::string(300, 'a')},
        {"past it", std::string(301, 'a'), std::string(300, 'a') + "..."},
        {"a two-byte character across it", std::string(299, 'a') + e_acute + "b",
         std::string(299, 'a') + "..."},
        {"a three-byte character ending on it", std::string(297, 'a') + sun + "b",
         std::string(297, 'a') + sun + "..."},
        {"not UTF-8", std::string(299, 'a') + "\xe9\xe9", std::string(299, 'a') + "\\xE9..."},
        {"controls kept and escaped", "\x1b[2J" + std::string(400, 'a'),
         "\\x1B[2J" + std::string(296, 'a') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::escaped_cut(c.text), c.shown);
    }
}
