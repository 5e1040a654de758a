#pragma once

#include <set>
#include <string_view>
#include <vector>

namespace kv {

// Tag names that are never copied into another file: 9,844 names in ascending byte order.
extern const std::vector<std::string_view> exif_tag_deny_list;
// File extensions the tool reads and writes: lower case, no dot.
extern const std::set<std::string_view> exif_file_extensions;
// "FileAccessDate", "FileCreateDate", "FileModifyDate".
extern const std::vector<std::string_view> exif_file_date_tags;

}  // namespace kv
