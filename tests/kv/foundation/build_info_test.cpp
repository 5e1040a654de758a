#include "kv/foundation/build_info.h"

#include <gtest/gtest.h>

namespace {

bool is_revision_id(const std::string& id) {
    return id.size() == 7 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(build_info, registry_holds_the_three_components) {
    const auto components = kv::build_info::components();
    ASSERT_EQ(components.size(), 3u);
    auto it = components.begin();
    for (const char* name : {"application", "kv_infrastructure", "kv_toolkit"}) {
        EXPECT_EQ(it->first, name);
        EXPECT_TRUE(is_revision_id(it->second)) << it->first << " " << it->second;
        ++it;
    }
}

TEST(build_info, application_revision_matches_its_entry) {
    const std::string revision = kv::build_info::application_revision();
    EXPECT_TRUE(is_revision_id(revision)) << revision;
    EXPECT_EQ(revision, kv::build_info::components().at("application"));
}

TEST(build_info, components_text_has_one_line_per_component) {
    const auto components = kv::build_info::components();
    const std::string expected =
        "Component: application\tVersion: " + components.at("application") +
        "\nComponent: kv_infrastructure\tVersion: " + components.at("kv_infrastructure") +
        "\nComponent: kv_toolkit\tVersion: " + components.at("kv_toolkit") + "\n";
    EXPECT_EQ(kv::build_info::components_text(), expected);
}

TEST(build_info, components_returns_a_copy) {
    auto copy = kv::build_info::components();
    copy["application"] = "changed";
    copy["extra"] = "1234567";
    const auto again = kv::build_info::components();
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again.at("application"), kv::build_info::application_revision());
    EXPECT_EQ(kv::build_info::components_text().find("changed"), std::string::npos);
}
