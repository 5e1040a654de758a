#include <gtest/gtest.h>

#include "batch_output_name.h"

TEST(batch_output_name, keywords_in_their_order) {
    struct expansion_case {
        const char* suffix;
        int w, h, quality;
        const char* expanded;
    };
    const expansion_case cases[] = {
        {"_<size>", 1500, 1125, 60, "_1500x1125"},
        {"_<size>_q<quality>", 1500, 1000, 60, "_1500x1000_q60"},
        {"<x><x>", 1500, 1000, 60, "15001500"},
        {"-<width>-<height>-<y>-<longedge>", 800, 1200, 90, "-800-1200-1200-1200"},
        {"<Size><SIZE><size", 10, 20, 60, "<Size><SIZE><size"},  // other cases stay as typed
        {"", 10, 20, 60, ""},
        {"_\xc3\xa4<x>", 7, 9, 60,
         "_\xc3\xa4"
         "7"},
        // The search goes on behind the inserted text, and "<size>" goes first: a keyword
        // that the keywords before it spell is not expanded again.
        {"<<x>>", 5, 6, 60, "<5>"},
        {"<<size>x>", 5, 6, 60, "<5x6x>"},
        {"<x<y>>", 5, 6, 60, "<x6>"},
        {"<quality><quality>", 1, 1, -3, "-3-3"},
    };
    for (const expansion_case& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(expand_suffix(c.suffix, c.w, c.h, c.quality), c.expanded);
    }
}

TEST(batch_output_name, only_names_that_stay_in_their_folder) {
    struct name_case {
        std::string expanded;
        bool stays;
    };
    const name_case cases[] = {
        {"_1500x1125", true},
        {"", true},
        {" a\\b:c\xc3\xa4", true},
        {"/../", false},
        {"_a/b", false},
        {std::string("_a\nb"), false},
        {std::string("_a\tb"), false},
        {std::string("_a\x7f"), false},
        {std::string("_a\xc2\x85"), false},  // U+0085, a control character of Latin-1
        {std::string("_a\0b", 4), false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.expanded);
        EXPECT_EQ(suffix_stays_in_folder(c.expanded), c.stays);
    }
}
