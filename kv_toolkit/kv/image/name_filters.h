#pragma once

#include <QStringList>

namespace kv {

// "*." and a lower-case suffix: the 48 readable image patterns.
const QStringList& image_name_filters();
// The 42 camera-RAW patterns; only "*.hdr" is on both lists.
const QStringList& raw_image_name_filters();

// Whether a lower-case file suffix is on the camera-RAW list.
bool is_raw_suffix(const QString& suffix);

}  // namespace kv
