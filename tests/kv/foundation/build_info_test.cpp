/*
 * Checks the build-information registry. It should hold three named components with revision
 * strings, expose the application revision from that registry, and render a text form with one
 * tab-separated line per component. Callers get copies they can change without affecting the
 * registry.
 */
#include "kv/foundation/build_info.h"

#include <gtest/gtest.h>

using components_t = std::map<std::string, std::string>;

TEST(build_info, registry_holds_the_three_components) {
    EXPECT_EQ(kv::build_info::components(), (components_t{{"application", "01fdfa7"},
                                                          {"kv_infrastructure", "4fd2c94"},
                                                          {"kv_toolkit", "40b674c"}}));
}

TEST(build_info, application_revision_matches_its_entry) {
    const std::string revision = kv::build_info::application_revision();
    EXPECT_EQ(revision, "01fdfa7");
    EXPECT_EQ(revision, kv::build_info::components().at("application"));
}

TEST(build_info, components_text_has_one_line_per_component) {
    // The lines follow the map's sorted key order. Each line is "Component: name", a tab, then
    // "Version: revision".
    EXPECT_EQ(kv::build_info::components_text(),
              "Component: application\tVersion: 01fdfa7\n"
              "Component: kv_infrastructure\tVersion: 4fd2c94\n"
              "Component: kv_toolkit\tVersion: 40b674c\n");
}

TEST(build_info, components_returns_a_copy) {
    auto copy = kv::build_info::components();
    copy["application"] = "changed";
    copy["extra"] = "1234567";
    const auto again = kv::build_info::components();
    // There are still three entries with the original application revision: the added key and the
    // changed value stayed in the caller's copy.
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again.at("application"), kv::build_info::application_revision());
    EXPECT_EQ(kv::build_info::components_text().find("changed"), std::string::npos);
}
