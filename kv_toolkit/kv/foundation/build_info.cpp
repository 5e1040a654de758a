#include "kv/foundation/build_info.h"

#include <sstream>

// The build sets KV_REVISION from the source tree's git revision.
#ifndef KV_REVISION
#error "KV_REVISION is not defined"
#endif

namespace kv {

namespace {

constexpr const char application_revision_id[] = KV_REVISION;

}  // namespace

// One source tree: the three components share its revision. Filled once, never changed.
const std::map<std::string, std::string>& build_info::registry() {
    static const std::map<std::string, std::string> map{
        {"application", KV_REVISION},
        {"kv_infrastructure", KV_REVISION},
        {"kv_toolkit", KV_REVISION},
    };
    return map;
}

std::string build_info::application_revision() {
    return application_revision_id;
}

std::map<std::string, std::string> build_info::components() {
    return registry();
}

std::string build_info::components_text() {
    std::ostringstream text;
    for (const auto& [name, revision] : components())
        text << "Component: " << name << "\tVersion: " << revision << std::endl;
    return text.str();
}

}  // namespace kv
