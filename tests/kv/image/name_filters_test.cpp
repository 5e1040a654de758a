/*
 * Checks the two suffix lists kv::image_name_filters and kv::raw_image_name_filters return: their
 * sizes, ends, some members, their lower-case "*." form, that *.hdr is the only shared pattern,
 * that first calls from two threads get one list object, and which strings is_raw_suffix accepts.
 */
#include <gtest/gtest.h>

#include <future>

#include "kv/image/name_filters.h"

namespace {

TEST(name_filters, lists) {
    const QStringList& readable = kv::image_name_filters();
    const QStringList& raw = kv::raw_image_name_filters();
    // These counts pin both lists, so adding or dropping a suffix in either must update them here.
    EXPECT_EQ(readable.size(), 48);
    EXPECT_EQ(raw.size(), 42);
    EXPECT_EQ(readable.first(), "*.png");
    EXPECT_EQ(readable.last(), "*.xpm");
    EXPECT_EQ(raw.first(), "*.3fr");
    EXPECT_EQ(raw.last(), "*.x3f");
    for (const char* p : {"*.targa", "*.jpe", "*.jfi", "*.wap", "*.g3"})
        EXPECT_TRUE(readable.contains(p)) << p;
    for (const char* p : {"*.rwl", "*.srw"}) {
        EXPECT_FALSE(readable.contains(p));
        EXPECT_FALSE(raw.contains(p));
    }
    QStringList both;
    for (const QString& p : raw)
        if (readable.contains(p)) both << p;
    EXPECT_EQ(both, QStringList{"*.hdr"});
    for (const QString& p : readable + raw) {
        EXPECT_TRUE(p.startsWith("*."));
        EXPECT_EQ(p, p.toLower());
    }
}

// Two threads racing on the first call must get the same address, so the list is built once.
TEST(name_filters, first_calls_from_two_threads_share_one_list) {
    auto a = std::async(std::launch::async, [] { return &kv::image_name_filters(); });
    auto b = std::async(std::launch::async, [] { return &kv::image_name_filters(); });
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(kv::image_name_filters().size(), 48);
}

TEST(name_filters, raw_suffixes) {
    for (const char* s : {"nef", "cr2", "hdr", "x3f", "3fr"})
        EXPECT_TRUE(kv::is_raw_suffix(s)) << s;
    // A bare lower-case suffix is needed: upper case, a "*." pattern, a partial suffix or empty
    // text are refused.
    for (const char* s : {"NEF", "jpg", "", "rwl", "srw", "*.nef", "ne"})
        EXPECT_FALSE(kv::is_raw_suffix(s)) << s;
}

}  // namespace
