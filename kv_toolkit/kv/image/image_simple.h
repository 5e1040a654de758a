#pragma once

// The toolkit's image module: the front end kv::image_unified<Impl> over its pixel stores
// (kv::image_simple<N, T>, kv::image_freeimage, kv::image_crossbreed), colour profiles,
// file-name filters, the row-band runner, the rotation's row functions, drawing helpers and
// colour-space conversions.

#include "kv/image/colour_space.h"
#include "kv/image/drawing.h"
#include "kv/image/icc_profile.h"
#include "kv/image/image_unified.h"
#include "kv/image/monitor_profile_helper.h"
#include "kv/image/name_filters.h"
#include "kv/image/pixel.h"
#include "kv/image/rotate.h"
#include "kv/image/store_crossbreed.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/store_simple.h"
#include "kv/image/threaded_process.h"
