#pragma once

#include <FreeImage.h>
#include <lcms2.h>

#include <memory>

namespace kv {

// One owner for every C handle of FreeImage and Little CMS.
struct fi_bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using fi_bitmap = std::unique_ptr<FIBITMAP, fi_bitmap_free>;

struct fi_memory_close {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using fi_memory = std::unique_ptr<FIMEMORY, fi_memory_close>;

struct cms_profile_close {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using cms_profile = std::unique_ptr<void, cms_profile_close>;

struct cms_transform_delete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using cms_transform = std::unique_ptr<void, cms_transform_delete>;

}  // namespace kv
