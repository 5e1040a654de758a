/*
 * Checks kv::int_setting against the shared map that kv::int_settings() returns. A name missing
 * from the map gives the caller's fallback and adds no entry, and a stored value wins only for its
 * exact name: case and trailing spaces count. Lookups from several threads agree. Each test clears
 * the map first, because it is shared by the whole process and outlives every test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kv/foundation/int_settings.h"

TEST(int_setting, absent_name_gives_the_fallback_and_adds_nothing) {
    kv::int_settings().clear();
    EXPECT_EQ(kv::int_setting("custom_core_count", 8), 8);
    EXPECT_EQ(kv::int_setting("", -3), -3);
    EXPECT_TRUE(kv::int_settings().empty());
}

TEST(int_setting, stored_value_wins_for_its_exact_name) {
    kv::int_settings().clear();
    kv::int_settings()["custom_core_count"] = 3;
    kv::int_settings()[""] = 0;
    EXPECT_EQ(kv::int_setting("custom_core_count", 8), 3);
    EXPECT_EQ(kv::int_setting("", 5), 0);
    EXPECT_EQ(kv::int_setting("Custom_core_count", 8), 8);
    EXPECT_EQ(kv::int_setting("custom_core_count ", 8), 8);
    kv::int_settings().clear();
}

TEST(int_setting, lookups_from_many_threads) {
    kv::int_settings().clear();
    kv::int_settings()["custom_core_count"] = 6;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 1000; ++n) {
                if (kv::int_setting("custom_core_count", 1) != 6) ++wrong;
                // Each thread looks up its own missing name and passes its own index as the
                // fallback, so a fallback that crossed threads would count as wrong.
                if (kv::int_setting("absent " + std::to_string(i), i) != i) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    // A size of 1 shows that the eight threads' lookups of names like "absent 3" stored nothing.
    EXPECT_EQ(kv::int_settings().size(), 1u);
    kv::int_settings().clear();
}
