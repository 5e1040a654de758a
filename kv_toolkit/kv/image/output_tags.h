#pragma once

#include <QString>

#include "kv/image/tag_map.h"

namespace kv::detail {

// Writes an image's tags into its freshly saved file: its own tags when copy_own_tags, the
// orientation reset to upright when reset_orientation, the EXIF size set to the output's, the
// tags that are never copied left out. True when the metadata tool wrote them.
bool write_output_tags(const exif_tag_map& own, const QString& path, bool copy_own_tags,
                       bool reset_orientation, int width, int height);

}  // namespace kv::detail
