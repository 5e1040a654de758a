// An OpenEXR header read as OpenEXR 3.1 reads it: a value of a type it knows by that type, of
// any other by the attribute's size field.

#include <map>

#include "kv/image/declared_size_bytes.h"
#include "kv/image/least_bytes.h"

namespace kv::detail::declared {

namespace {

using bytes_read = std::optional<std::uint64_t>;

// A name of at most 255 characters and its NUL, or none where OpenEXR refuses it or the file
// ends first; at is past it then.
std::optional<std::string_view> exr_name(const file_bytes& file, std::uint64_t& at) {
    for (std::uint64_t end = at; end - at < 256 && file.has(end, 1); ++end) {
        if (file.u8(end)) continue;
        const std::string_view text = file.text(at, end - at);
        at = end + 1;
        return text;
    }
    return std::nullopt;
}

// The types whose value is read field by field, whatever the size field says.
std::optional<std::uint64_t> fixed_bytes(std::string_view type) {
    static const std::map<std::string_view, std::uint64_t> sizes = {{"box2f", 16},
                                                                    {"box2i", 16},
                                                                    {"chromaticities", 32},
                                                                    {"compression", 1},
                                                                    {"deepImageState", 1},
                                                                    {"double", 8},
                                                                    {"envmap", 1},
                                                                    {"float", 4},
                                                                    {"int", 4},
                                                                    {"keycode", 28},
                                                                    {"lineOrder", 1},
                                                                    {"m33d", 72},
                                                                    {"m33f", 36},
                                                                    {"m44d", 128},
                                                                    {"m44f", 64},
                                                                    {"rational", 8},
                                                                    {"tiledesc", 9},
                                                                    {"timecode", 8},
                                                                    {"v2d", 16},
                                                                    {"v2f", 8},
                                                                    {"v2i", 8},
                                                                    {"v3d", 24},
                                                                    {"v3f", 12},
                                                                    {"v3i", 12}};
    const auto found = sizes.find(type);
    return found == sizes.end() ? std::nullopt : std::optional(found->second);
}

// A channel list: names, each with 16 bytes of type and sampling, up to an empty name.
bytes_read channel_list_bytes(const file_bytes& file, std::uint64_t from) {
    for (std::uint64_t at = from;;) {
        const auto name = exr_name(file, at);
        if (!name) return std::nullopt;
        if (name->empty()) return at - from;
        at += 16;
    }
}

// Strings of a length field each, which must fill the size exactly.
bytes_read string_vector_bytes(const file_bytes& file, std::uint64_t from, std::uint64_t size) {
    std::uint64_t read = 0;
    while (read < size) {
        if (size - read < 4 || !file.has(from + read, 4)) return std::nullopt;
        const std::uint64_t length = file.le32(from + read);
        read += 4;
        if (length > size - read) return std::nullopt;
        read += length;
    }
    return read;
}

// The bytes OpenEXR reads of the value of the type that starts at from, its size field size;
// none where it refuses the value (or may read it otherwise).
bytes_read value_bytes(const file_bytes& file, std::string_view type, std::uint64_t from,
                       std::uint64_t size) {
    if (const auto fixed = fixed_bytes(type)) return fixed;
    if (type == "chlist") return channel_list_bytes(file, from);
    if (type == "floatvector") return size / 4 * 4;
    if (type == "stringvector") return string_vector_bytes(file, from, size);
    // Its width and height, then 4 bytes a pixel: the size must say as much.
    if (type == "preview") {
        if (!file.has(from, 8)) return std::nullopt;
        const std::uint64_t pixels = std::uint64_t(file.le32(from)) * file.le32(from + 4);
        return pixels <= (UINT32_MAX - 8) / 4 && 8 + pixels * 4 == size ? bytes_read(size)
                                                                        : std::nullopt;
    }
    // Its uncompressed size, then OpenEXR 3.1 reads as many bytes as the size field says.
    if (type == "idmanifest") return size >= 4 ? bytes_read(size + 4) : std::nullopt;
    // A string, or a type OpenEXR does not know, kept as bytes.
    return size;
}

}  // namespace

// The data window of the (first part's) header, which FreeImage's reader allocates: its
// attributes are walked to the empty name that ends them, each value read over the one before
// of its name, and the last dataWindow taken. A name seen before, or one that every header has
// from the start, must come with its type again.
std::optional<header_size> exr_header_size(const file_bytes& file) {
    if (!file.has(0, 8) || file.le32(0) != 20000630) return std::nullopt;
    std::map<std::string_view, std::string_view> types = {
        {"channels", "chlist"},        {"compression", "compression"},
        {"dataWindow", "box2i"},       {"displayWindow", "box2i"},
        {"lineOrder", "lineOrder"},    {"pixelAspectRatio", "float"},
        {"screenWindowCenter", "v2f"}, {"screenWindowWidth", "float"}};
    std::optional<header_size> found;
    for (std::uint64_t at = 8;;) {
        const auto name = exr_name(file, at);
        if (!name) return std::nullopt;
        if (name->empty()) break;
        const auto type = exr_name(file, at);
        if (!type || !file.has(at, 4)) return std::nullopt;
        const std::int32_t size = std::int32_t(file.le32(at));
        at += 4;
        if (size < 0 || types.emplace(*name, *type).first->second != *type) return std::nullopt;
        const bytes_read length = value_bytes(file, *type, at, std::uint64_t(size));
        if (!length || !file.has(at, *length)) return std::nullopt;
        if (*name == "dataWindow") {
            const auto side = [&](std::uint64_t min, std::uint64_t max) {
                const std::int64_t value =
                    std::int64_t(std::int32_t(file.le32(max))) - std::int32_t(file.le32(min)) + 1;
                return value > 0 ? std::uint64_t(value) : 0;
            };
            found = header_size{{side(at, at + 8), side(at + 4, at + 12)}, true};
        }
        at += *length;
    }
    if (!found || !found->size.width || !found->size.height) return std::nullopt;
    return found;
}

}  // namespace kv::detail::declared
