#pragma once

#include <QString>

#include <map>

// The tag map every image carries; the metadata bridge declares the same alias.
using exif_tag_map = std::map<QString, QString>;
