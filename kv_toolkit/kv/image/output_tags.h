#pragma once

#include <QString>

#include <memory>

#include "kv/image/tag_map.h"

namespace kv {
class exif_write;
}

namespace kv::detail {

// The metadata tool keeps a backup "<file>_original" unless told otherwise: one that a write
// made is removed, never a user's file of that name. Made before the write. For no file (an
// empty name), nothing is removed.
struct tool_backup {
    explicit tool_backup(const QString& file);
    void remove_if_made() const;
    QString path;
    bool existed;
};

// Writes an image's tags into its freshly saved file: its own tags when copy_own_tags (copied
// from the file that their read named, when it is there), the orientation reset to upright when
// reset_orientation, the EXIF size set to the output's, the tags that are never copied left
// out. A PNG's XMP packet, which the tool copies no block of, is read from the source and handed
// to the tool as the output's XMP block (exiftool::copy_tags). True when the metadata tool wrote
// them.
bool write_output_tags(const exif_tag_map& own, const QString& path, bool copy_own_tags,
                       bool reset_orientation, int width, int height);
// The same handed to the tool, copied from source, the file that own was read from (unless it
// is empty, or path itself), reached at source_reach when given (held_file::reach): held is a
// read of it, as exiftool::read_tags gives it now, in place of the read the copy makes first.
// The output is reached at output_reach when given, through a link in output_folder.
std::unique_ptr<exif_write> start_output_tags(const exif_tag_map& own, const QString& path,
                                              bool copy_own_tags, bool reset_orientation, int width,
                                              int height, const QString& source,
                                              const exif_tag_map& held,
                                              const QString& source_reach = {},
                                              const QString& output_reach = {},
                                              const QString& output_folder = {});

}  // namespace kv::detail
