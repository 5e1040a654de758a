/*
 * Keeps the settings table as a function-local static made on first use; lookups take a mutex of
 * their own, which int_settings() callers do not take.
 */
#include "kv/foundation/int_settings.h"

#include <mutex>

namespace kv {

std::map<std::string, int32_t>& int_settings() {
    static std::map<std::string, int32_t> table;
    return table;
}

int32_t int_setting(const std::string& name, int32_t fallback) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const auto& table = int_settings();
    auto found = table.find(name);
    return found == table.end() ? fallback : found->second;
}

}  // namespace kv
