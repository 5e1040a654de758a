#include "kv/image/declared_size_bytes.h"
#include "kv/image/least_bytes.h"

namespace kv::detail::declared {

namespace {

// The NUL-terminated string from at, or none where the file ends first; at is past it then.
std::optional<std::string_view> exr_string(const file_bytes& file, std::uint64_t& at) {
    for (std::uint64_t end = at; file.has(end, 1); ++end) {
        if (file.u8(end)) continue;
        const std::string_view text = file.text(at, end - at);
        at = end + 1;
        return text;
    }
    return std::nullopt;
}

}  // namespace

// The data window of the (first part's) header, which FreeImage's reader allocates: its
// attributes are walked to the empty name that ends them, the last dataWindow read, as
// OpenEXR reads each attribute over the one before.
std::optional<header_size> exr_header_size(const file_bytes& file) {
    if (!file.has(0, 8) || file.le32(0) != 20000630) return std::nullopt;
    std::optional<header_size> found;
    for (std::uint64_t at = 8;;) {
        const auto name = exr_string(file, at);
        if (!name || name->empty()) break;
        const auto type = exr_string(file, at);
        if (!type || !file.has(at, 4)) return std::nullopt;
        const std::uint64_t length = file.le32(at);
        at += 4;
        if (!file.has(at, length)) return std::nullopt;
        if (*name == "dataWindow" && *type == "box2i" && length == 16) {
            const auto side = [&](std::uint64_t min, std::uint64_t max) {
                const std::int64_t value =
                    std::int64_t(std::int32_t(file.le32(max))) - std::int32_t(file.le32(min)) + 1;
                return value > 0 ? std::uint64_t(value) : 0;
            };
            found = header_size{{side(at, at + 8), side(at + 4, at + 12)}, true};
        }
        at += length;
    }
    if (!found || !found->size.width || !found->size.height) return std::nullopt;
    return found;
}

}  // namespace kv::detail::declared
