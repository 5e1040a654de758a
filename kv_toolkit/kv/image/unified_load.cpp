#include <QImage>

#include <type_traits>
#include <utility>

#include "kv/exif/exiftool.h"
#include "kv/image/image_unified.h"
#include "kv/image/load_ahead.h"
#include "kv/image/png_text.h"

namespace kv {

namespace {

// Replaces the image's store by one read from the file.
template <typename Impl>
void read_store(image_unified<Impl>& image, const QString& path, bool store_flag,
                const exif_tag_map& tags) {
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        static_cast<image_freeimage&>(image) = image_freeimage(path, store_flag, tags);
    } else if constexpr (std::is_same_v<Impl, image_crossbreed>) {
        image.assign_image(QImage(path).convertToFormat(QImage::Format_ARGB32, Qt::ColorOnly));
    } else {
        Impl read(path, store_flag, tags);
        image.swap(read);
    }
}

template <typename Impl>
bool has_pixels(const image_unified<Impl>& image) {
    if constexpr (std::is_same_v<Impl, image_freeimage>)
        return image.bytes_per_pixel() >= 1;
    else if constexpr (std::is_same_v<Impl, image_crossbreed>)
        return !image.isNull();
    else
        return image.pixel_count != 0;
}

}  // namespace

template <typename Impl>
bool image_unified<Impl>::load(const QString& path, bool plain, bool store_flag,
                               bool apply_orientation, bool* tags_ok) {
    bool tags_read = true;
    if (path.startsWith(':') || plain) {
        // Pixels only: tags and suffix flags stay as they are.
        read_store(*this, path, store_flag, metadata);
    } else if constexpr (std::is_same_v<Impl, image_freeimage>) {
        return load_ahead(path).finish(*this, apply_orientation, tags_ok);
    } else {
        // The tool inflates a PNG's compressed chunks whole: past the bounds, it never reads it.
        if (!detail::png_text_taken(path, -1, detail::line_name(path))) {
            *this = image_unified();
            if (tags_ok) *tags_ok = false;
            return false;
        }
        detail::take_suffix_flags(*this, path);
        metadata = exiftool::read_tags(path, false, false, &tags_read);
        read_store(*this, path, store_flag, metadata);
        // The stores read through Qt leave TIFF files as the reader gives them.
        if (apply_orientation && !is_tiff) detail::turn_upright(*this);
    }
    if (has_pixels(*this)) detail::brighten_raw(*this);
    if (tags_ok) *tags_ok = tags_read;
    return has_pixels(*this);
}

#define KV_INSTANTIATE(...) \
    template bool image_unified<__VA_ARGS__>::load(const QString&, bool, bool, bool, bool*);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
