#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include "kv/image/handles.h"
#include "kv/image/tag_map.h"

namespace kv::detail {

struct chosen_profile {
    QByteArray bytes;
    cms_profile handle;
};

// The loader's profile for a freshly decoded bitmap: its embedded profile when Little CMS reads
// it and it describes RGB pixels, else one derived from the tags "ColorSpace" and
// "InteropIndex", else sRGB. Log lines start with prefix; function names the caller in
// assertion texts.
chosen_profile choose_profile(FIBITMAP* decoded, const exif_tag_map& tags, const QString& prefix,
                              const char* function);

}  // namespace kv::detail
