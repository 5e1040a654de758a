#pragma once

#include <map>
#include <string>

namespace kv {

// The source revision each component was built from: "application", "kv_infrastructure" and
// "kv_toolkit", each a 7-character lowercase hexadecimal id, fixed at build time.
class build_info {
public:
    // From its own compiled-in constant; the same value as the map's "application" entry.
    static std::string application_revision();
    static std::map<std::string, std::string> components();
    // "Component: <name>\tVersion: <id>" and a line end per component, in name order.
    static std::string components_text();

private:
    static const std::map<std::string, std::string>& registry();
};

}  // namespace kv
