#pragma once

// exif_tag_map: the tag map every image carries, as the metadata bridge reads it.
#include "kv/exif/exiftool.h"
