/*
 * Returns the compiled-in source revisions: a single application revision from its own constant,
 * and a name-to-revision map built once and copied out or rendered as text in the map's key order.
 */
#include "kv/foundation/build_info.h"

#include <sstream>

namespace kv {

namespace {

constexpr const char application_revision_id[] = "01fdfa7";

}  // namespace

// Filled once, never changed.
const std::map<std::string, std::string>& build_info::registry() {
    static const std::map<std::string, std::string> map{
        {"application", "01fdfa7"},
        {"kv_infrastructure", "4fd2c94"},
        {"kv_toolkit", "40b674c"},
    };
    return map;
}

std::string build_info::application_revision() {
    return application_revision_id;
}

// Returns a copy of the shared map, so callers cannot change the registry.
std::map<std::string, std::string> build_info::components() {
    return registry();
}

// A std::map iterates in ascending key order, so the lines come out as application,
// kv_infrastructure, then kv_toolkit.
std::string build_info::components_text() {
    std::ostringstream text;
    for (const auto& [name, revision] : components())
        text << "Component: " << name << "\tVersion: " << revision << std::endl;
    return text.str();
}

}  // namespace kv
