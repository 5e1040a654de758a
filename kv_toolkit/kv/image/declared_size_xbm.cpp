// An XBM declares its size in "#define NAME_width N" lines before the array: read line by line
// and matched as FreeImage's sscanf patterns match them.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "kv/image/declared_size_bytes.h"

namespace kv::detail::declared {

namespace {

constexpr std::uint64_t line_capacity = 512;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// sscanf's matching of one line, from its start.
class line_scan {
public:
    explicit line_scan(std::string_view line) : text(line) {}

    // A literal word; a space in a pattern matches any white space, also none.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    void spaces() {
        while (at < text.size() && is_space(text[at])) ++at;
    }
    // %s: white space, then one or more other characters.
    bool token(std::string_view& out) {
        spaces();
        const std::size_t start = at;
        while (at < text.size() && !is_space(text[at])) ++at;
        out = text.substr(start, at - start);
        return at > start;
    }
    // %d: strtol's value (saturated to long), kept in an int.
    bool integer(std::int32_t& out) {
        spaces();
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        const std::size_t digits = at;
        std::uint64_t magnitude = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            magnitude = std::min<std::uint64_t>(magnitude * 10 + std::uint64_t(text[at] - '0'),
                                                std::uint64_t(LONG_MAX) + 1);
        if (at == digits) return false;
        const std::int64_t value =
            negative ? (magnitude > std::uint64_t(LONG_MAX) ? LONG_MIN : -std::int64_t(magnitude))
                     : std::int64_t(std::min<std::uint64_t>(magnitude, LONG_MAX));
        out = std::int32_t(std::uint32_t(std::uint64_t(value)));
        return true;
    }

private:
    std::string_view text;
    std::size_t at = 0;
};

// "static short %s = {" and its kin: the match counts once the name is read.
bool starts_array(std::string_view line, std::string_view type_words) {
    line_scan scan(line);
    std::string_view name;
    if (!scan.literal("static")) return false;
    for (std::size_t from = 0; from < type_words.size();) {
        const std::size_t end = std::min(type_words.find(' ', from), type_words.size());
        scan.spaces();
        if (!scan.literal(type_words.substr(from, end - from))) return false;
        from = end + 1;
    }
    return scan.token(name);
}

}  // namespace

std::optional<declared_dimensions> xbm_size(const file_bytes& file) {
    std::int32_t width = -1, height = -1;
    for (std::uint64_t at = 0;;) {
        // A line is read up to its newline or 512 characters; the file ending first leaves
        // none, and FreeImage finds no array.
        std::uint64_t end = at;
        while (end < file.size() && end - at < line_capacity && file.u8(end) != '\n') ++end;
        if (end - at < line_capacity) {
            if (end >= file.size()) return std::nullopt;
            ++end;  // the newline
        }
        std::uint64_t length = 0;
        while (at + length < end && file.u8(at + length) != 0) ++length;
        // A line of exactly 511 characters is refused as too long.
        if (length == line_capacity - 1) return std::nullopt;
        const std::string_view line = file.text(at, length);
        at = end;

        line_scan scan(line);
        std::string_view name;
        std::int32_t value = 0;
        if (scan.literal("#define") && scan.token(name) && scan.integer(value)) {
            const std::size_t underscore = name.rfind('_');
            const std::string_view suffix =
                underscore == std::string_view::npos ? name : name.substr(underscore + 1);
            if (suffix == "width") width = value;
            if (suffix == "height") height = value;
            continue;
        }
        if (starts_array(line, "short") || starts_array(line, "char") ||
            starts_array(line, "unsigned char"))
            break;
    }
    if (width == -1 || height == -1) return std::nullopt;
    return declared_dimensions{int_side(std::uint32_t(width)), int_side(std::uint32_t(height))};
}

}  // namespace kv::detail::declared
