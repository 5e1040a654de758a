#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

#include "kv/image/store_simple.h"

namespace kv {

class image_freeimage;

// The out-of-memory report of every QImage allocation of the image layer: a critical box when a
// QApplication runs, a line on standard error otherwise. A reporter set here takes its place
// (tests set one so that no modal box waits for a click); an empty one restores the default.
using out_of_memory_reporter = std::function<void(int width, int height)>;
out_of_memory_reporter set_image_out_of_memory_reporter(out_of_memory_reporter reporter);
void report_image_out_of_memory(int width, int height);

// out becomes a new QImage(size, format); reports a null image of a non-empty size.
void make_qimage(std::shared_ptr<QImage>& out, const QSize& size, QImage::Format format);

// Pixel store that is a Format_ARGB32 QImage; its plain-store part stays empty.
class image_crossbreed : public image_simple<4, unsigned char>, public QImage {
public:
    using pixel_type = pixel_argb;

    image_crossbreed() = default;
    explicit image_crossbreed(const image_freeimage& other);
    explicit image_crossbreed(const image_simple<4, unsigned char>& other);
    explicit image_crossbreed(const QImage& image);

    int width() const { return QImage::width(); }
    int height() const { return QImage::height(); }
    static constexpr int bytes_per_pixel() { return 4; }
    // Row pointers of a shared QImage detach it: take them on one thread.
    unsigned char* row(int y) const {
        auto* self = const_cast<image_crossbreed*>(this);
        return self->bits() + std::int64_t(y) * self->bytesPerLine();
    }
    std::int64_t row_pitch() const { return bytesPerLine(); }
    pixel_argb& get(int x, int y) const { return reinterpret_cast<pixel_argb*>(row(y))[x]; }
    image_access_argb32 to_image_access() const {
        if (isNull()) return {};
        return {reinterpret_cast<pixel_argb*>(row(0)), width(), height(), 0};
    }

    // Shares image; reports when the store did not get its rectangle.
    image_crossbreed& assign_image(const QImage& image);

    void create(int width, int height, bool init);
    void create_for_bpp(int width, int height, int bytes_per_pixel);

private:
    // A Format_ARGB32 image of the size, the report shown when it is null.
    void make_image(int width, int height);
    void make_filled(int width, int height, pixel_argb fill);
};

}  // namespace kv
