#include <QFileInfo>
#include <QImage>

#include <type_traits>
#include <utility>

#include "kv/exif/exiftool.h"
#include "kv/image/image_unified.h"
#include "kv/image/name_filters.h"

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

QString orientation_text(const exif_tag_map& tags) {
    const auto orientation = tags.find("Orientation");
    return orientation == tags.end() ? QString() : orientation->second;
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
    // The tool answers every file it reaches with tags of its own (its version, the file's
    // name and size), so an empty map means that it gave no answer or refused the path.
    bool tags_read = true;
    if (path.startsWith(':') || plain) {
        // Pixels only: tags and suffix flags stay as they are.
        read_store(*this, path, store_flag, metadata);
    } else {
        const QString suffix = QFileInfo(path).suffix().toLower();
        is_jpeg = suffix == "jpg" || suffix == "jpeg";
        is_tiff = suffix == "tif" || suffix == "tiff";
        if (is_raw_suffix(suffix)) is_raw = true;
        if constexpr (std::is_same_v<Impl, image_freeimage>) {
            // The tags are read while the file is decoded. The picture is turned upright
            // before its pixels are widened: the same pixels, with one bitmap of the narrow
            // depth less in memory.
            static_cast<image_freeimage&>(*this) = image_freeimage();
            const bool decoded = this->decode_file(
                path, [&] { metadata = exiftool::read_tags(path, false, false); });
            tags_read = !metadata.empty();
            if (decoded) {
                if (apply_orientation)
                    if (const int code = orientation_code(orientation_text(metadata)))
                        correct_orientation(code);
                this->finish_load(metadata, path, image_freeimage::load_function);
            }
        } else {
            metadata = exiftool::read_tags(path, false, false);
            tags_read = !metadata.empty();
            read_store(*this, path, store_flag, metadata);
            // The stores read through Qt leave TIFF files as the reader gives them.
            if (apply_orientation && !is_tiff)
                if (const int code = orientation_code(orientation_text(metadata)))
                    correct_orientation(code);
        }
    }
    if (is_raw) {
        gamma(1.0f / 2.2f);
        adjust_black_white(0.1f);
    }
    if (tags_ok) *tags_ok = tags_read;
    return has_pixels(*this);
}

#define KV_INSTANTIATE(...) \
    template bool image_unified<__VA_ARGS__>::load(const QString&, bool, bool, bool, bool*);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
