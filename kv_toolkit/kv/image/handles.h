#pragma once

#include <FreeImage.h>
#include <lcms2.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kv {

namespace detail {

// The pixels of the bitmaps made over pixels of their own (bitmap_over_own_pixels), by bitmap.
struct own_pixels {
    std::mutex mutex;
    std::unordered_map<const FIBITMAP*, void*> of;
};
inline own_pixels& bitmaps_own_pixels() {
    // Never destroyed: a bitmap may be freed as the program ends.
    static own_pixels* const all = new own_pixels;
    return *all;
}

}  // namespace detail

// One owner for every C handle of FreeImage and Little CMS. A bitmap is freed through
// fi_bitmap_free alone, which frees the pixels of one made over pixels of its own with it.
struct fi_bitmap_free {
    void operator()(FIBITMAP* b) const {
        void* pixels = nullptr;
        {
            detail::own_pixels& own = detail::bitmaps_own_pixels();
            const std::lock_guard<std::mutex> lock(own.mutex);
            const auto found = own.of.find(b);
            if (found != own.of.end()) {
                pixels = found->second;
                own.of.erase(found);
            }
        }
        FreeImage_Unload(b);
        std::free(pixels);
    }
};
using fi_bitmap = std::unique_ptr<FIBITMAP, fi_bitmap_free>;

// A bitmap of that type, size and bits over pixels of its own, pitch bytes a row (as FreeImage
// makes the rows of such a bitmap), which are not cleared: their pages are taken as they are
// written, where FreeImage clears the pixels of a bitmap it makes and takes them all at once.
// None where there is no memory for it.
inline fi_bitmap bitmap_over_own_pixels(FREE_IMAGE_TYPE type, unsigned width, unsigned height,
                                        unsigned bpp, unsigned pitch, unsigned red_mask,
                                        unsigned green_mask, unsigned blue_mask) {
    constexpr std::size_t alignment = 64;
    const std::size_t bytes = std::size_t(pitch) * height;
    void* pixels = std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (!pixels) return nullptr;
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBitsEx(FALSE, static_cast<BYTE*>(pixels), type,
                                                      int(width), int(height), int(pitch), bpp,
                                                      red_mask, green_mask, blue_mask);
    if (!bitmap) {
        std::free(pixels);
        return nullptr;
    }
    detail::own_pixels& own = detail::bitmaps_own_pixels();
    const std::lock_guard<std::mutex> lock(own.mutex);
    own.of.emplace(bitmap, pixels);
    return fi_bitmap(bitmap);
}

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
