/*
 * Copies a tag map without any tag named in the deny list or the never-copied list, and also
 * without FileName and Directory unless the caller keeps them.
 */
#include <string>

#include "kv/exif/exif_tables.h"
#include "kv/exif/exiftool.h"

namespace kv {

exif_tag_map exiftool::filter_tags(const exif_tag_map& tags, bool keep_file_name_and_directory) {
    // Works on a copy, so the caller's map stays as it was.
    exif_tag_map result = tags;
    for (const auto* names : {&exif_tag_deny_list, &exif_never_copied_tags})
        for (const std::string_view name : *names)
            result.erase(QString::fromUtf8(name.data(), int(name.size())));
    if (!keep_file_name_and_directory) {
        result.erase(QStringLiteral("FileName"));
        result.erase(QStringLiteral("Directory"));
    }
    return result;
}

}  // namespace kv
