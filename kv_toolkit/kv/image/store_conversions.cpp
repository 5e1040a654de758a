/*
 * Fills the plain byte stores of one, three or four channels, either by reading a file through
 * QImage or by copying a FreeImage bitmap's rows. A read file is converted to ARGB32 first and
 * each pixel is split into the store's channels. A FreeImage bitmap of another depth is converted
 * to 8 or 32 bits on a copy, while the three-channel store refuses it with an exception.
 */
#include <QImage>

#include <cstring>

#include "kv/foundation/exception.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/store_simple.h"

namespace kv {

template <int N, typename T>
image_simple<N, T>::image_simple(const QString& path, bool, const exif_tag_map&) {
    static_assert(sizeof(T) == 1, "file reading fills byte channels");
    const QImage read(path.trimmed());
    const QImage image = read.convertToFormat(QImage::Format_ARGB32);
    allocate(image.width(), image.height(), false);
    // A file QImage cannot read gives a null image of width and height 0, so the store is left
    // empty.
    if (pixel_count == 0) return;
    // Format_ARGB32 rows carry no padding: one run of width * height words.
    const auto* in = reinterpret_cast<const pixel_argb*>(image.constBits());
    for (std::int64_t i = 0; i < pixel_count; ++i) {
        const pixel_argb p = in[i];
        const unsigned char r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if constexpr (N == 1) {
            // Grey is the truncated mean of red, green and blue: 10, 20 and 31 give 61 / 3 = 20.
            data[i] = (unsigned(r) + g + b) / 3;
        } else if constexpr (N == 3) {
            data[3 * i] = r;
            data[3 * i + 1] = g;
            data[3 * i + 2] = b;
        } else {
            // The four-channel store keeps the ARGB word as it lies in memory, alpha included.
            std::memcpy(data + 4 * i, &p, 4);
        }
    }
}

template <int N, typename T>
image_simple<N, T>::image_simple(const image_freeimage& other) {
    static_assert(sizeof(T) == 1, "FreeImage rows are copied as bytes");
    const image_freeimage* source = &other;
    image_freeimage converted;
    if (other.bytes_per_pixel() != N) {
        if constexpr (N == 3) {
            throw exception("ERROR: unsupported image conversion.");
        } else {
            converted = other;
            if constexpr (N == 1)
                converted.convert_to_8_bits();
            else
                converted.convert_to_32_bits();
            source = &converted;
        }
    }
    allocate(other.width(), other.height(), false);
    if (pixel_count == 0) return;
    // When conversion did not reach N bytes per pixel, the store is zeroed rather than filled from
    // rows of another width.
    if (source->bytes_per_pixel() != N) {
        std::memset(data, 0, std::size_t(byte_count()));
        return;
    }
    // Copied row by row, and only width * N bytes of each, because FreeImage rows may carry
    // padding at their ends.
    for (int y = 0; y < height_; ++y) std::memcpy(row(y), source->row(y), std::size_t(width_) * N);
}

template image_simple<1, unsigned char>::image_simple(const QString&, bool, const exif_tag_map&);
template image_simple<3, unsigned char>::image_simple(const QString&, bool, const exif_tag_map&);
template image_simple<4, unsigned char>::image_simple(const QString&, bool, const exif_tag_map&);
template image_simple<1, unsigned char>::image_simple(const image_freeimage&);
template image_simple<3, unsigned char>::image_simple(const image_freeimage&);
template image_simple<4, unsigned char>::image_simple(const image_freeimage&);

}  // namespace kv
