#pragma once

#include <set>
#include <string_view>
#include <vector>

namespace kv {

// Tag names that are never copied into another file: 9,844 names in ascending byte order.
extern const std::vector<std::string_view> exif_tag_deny_list;
// The other tag names that are never copied: the look of a raw converter, a file's own
// structure and thumbnail, its permissions.
extern const std::vector<std::string_view> exif_never_copied_tags;
// File extensions the tool reads and writes: lower case, no dot.
extern const std::set<std::string_view> exif_file_extensions;
// "FileAccessDate", "FileCreateDate", "FileModifyDate".
extern const std::vector<std::string_view> exif_file_date_tags;

}  // namespace kv
