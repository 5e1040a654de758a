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
// The tags that the tool writes into a JPEG's EXIF block and into its IPTC block (ExifTool
// 12.57's writable EXIF and IPTC tags; no name is in both): in ascending byte order.
extern const std::vector<std::string_view> exif_block_tags;
extern const std::vector<std::string_view> iptc_block_tags;
// The EXIF tags that the tool, given one's name in no group, creates in another group (XMP) where
// the file holds it nowhere: in ascending byte order.
extern const std::vector<std::string_view> exif_tags_created_elsewhere;
// File extensions the tool reads and writes: lower case, no dot.
extern const std::set<std::string_view> exif_file_extensions;
// "FileAccessDate", "FileCreateDate", "FileModifyDate".
extern const std::vector<std::string_view> exif_file_date_tags;

}  // namespace kv
