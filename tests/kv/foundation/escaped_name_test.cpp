#include <gtest/gtest.h>

#include "kv/foundation/escaped_name.h"

// Controls and line breaks are escaped whatever else the name holds; the other characters of a
// UTF-8 name stay, and a name that is not UTF-8 shows every byte from 0x80 up escaped.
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
        {"not UTF-8", "/in/a\xff\xfe.jpg", "/in/a\\xFF\\xFE.jpg"},
        {"UTF-8 and a stray byte", "caf\xc3\xa9\xe9\n", "caf\\xC3\\xA9\\xE9\\x0A"},
        {"overlong slash", "a\xc0\xaf.jpg", "a\\xC0\\xAF.jpg"},
        {"surrogate", "a\xed\xa0\x80.jpg", "a\\xED\\xA0\\x80.jpg"},
        {"cut short", "a\xe2\x80", "a\\xE2\\x80"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::escaped_name(c.name), c.shown);
    }
}
