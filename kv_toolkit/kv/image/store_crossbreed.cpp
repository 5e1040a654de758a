/*
 * Backs the QImage-based store: it allocates the image, reports allocations that come back null,
 * and builds the store from the other stores. The reporter is one process-wide function.
 * report_image_out_of_memory copies it under the mutex and calls it outside, falling back to a
 * message box or a line on standard error. Each constructor and create path goes through
 * assign_image, so the held image has 32-bit pixels and a failed allocation is reported where it
 * happens.
 */
#include "kv/image/store_crossbreed.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstring>
#include <iostream>
#include <mutex>

#include "kv/foundation/exception.h"
#include "kv/image/store_freeimage.h"

namespace kv {

namespace {

// Guards only the swap and the copy of the reporter, not its call, so a reporter may set another
// without a deadlock.
std::mutex reporter_mutex;
out_of_memory_reporter& custom_reporter() {
    static out_of_memory_reporter reporter;
    return reporter;
}

// Copies width * height * 4 bytes as one block; a null image or a non-positive size copies
// nothing.
void copy_bytes_into(QImage& image, const unsigned char* pixels, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return;
    std::memcpy(image.bits(), pixels, std::size_t(width) * std::size_t(height) * 4);
}

}  // namespace

out_of_memory_reporter set_image_out_of_memory_reporter(out_of_memory_reporter reporter) {
    std::lock_guard<std::mutex> lock(reporter_mutex);
    // The swap leaves the previous reporter in the argument, which is returned so the caller can
    // restore it.
    std::swap(custom_reporter(), reporter);
    return reporter;
}

void report_image_out_of_memory(int width, int height) {
    out_of_memory_reporter reporter;
    {
        std::lock_guard<std::mutex> lock(reporter_mutex);
        reporter = custom_reporter();
    }
    // A set reporter replaces the default report entirely.
    if (reporter) return reporter(width, height);
    const QString title =
        QCoreApplication::translate("QObject", "Out Of Memory while creating an image.");
    const QString text =
        QCoreApplication::translate(
            "QObject",
            "There seems to be not enough usable memory.\nYou can work with smaller images or use "
            "a 64-bit version of this program to avoid this problem. %1 %2")
            .arg(width)
            .arg(height);
    // QMessageBox needs a QApplication; a bare QCoreApplication or no application gets the
    // standard-error line.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::Ok);
    } else {
        std::cerr << title.toStdString() << '\n' << text.toStdString() << std::endl;
    }
}

void make_qimage(std::shared_ptr<QImage>& out, const QSize& size, QImage::Format format) {
    out = std::make_shared<QImage>(size, format);
    // Only a 0x0 size is expected to give a null image.
    if (out->isNull() && !(size.width() == 0 && size.height() == 0))
        report_image_out_of_memory(size.width(), size.height());
}

namespace {

// The store's operations address 4-byte pixels: an image of another depth is converted, so
// rows of 1, 3 or 8 bytes per pixel are never walked as if they were 4.
QImage with_four_byte_pixels(const QImage& image) {
    return image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

image_crossbreed& image_crossbreed::assign_image(const QImage& image) {
    QImage::operator=(with_four_byte_pixels(image));
    // A failed conversion gives a null image, whose empty rectangle differs from the source's,
    // e.g. 0x0 against 100x50.
    if (QImage::rect() != image.rect()) report_image_out_of_memory(width(), height());
    return *this;
}

void image_crossbreed::make_image(int width, int height) {
    assign_image(QImage(width, height, QImage::Format_ARGB32));
    // A null allocation passes assign_image unreported, since both rectangles are empty, so the
    // requested size is checked here.
    if (isNull() && width != 0 && height != 0) report_image_out_of_memory(width, height);
}

void image_crossbreed::make_filled(int width, int height, pixel_argb fill) {
    make_image(width, height);
    if (!isNull()) QImage::fill(uint(fill));
}

void image_crossbreed::create(int width, int height, bool init) {
    if (init)
        make_filled(width, height, 0xff000000u);
    else
        make_image(width, height);
}

void image_crossbreed::create_for_bpp(int width, int height, int) {
    // The bytes-per-pixel argument is ignored: the store is always 4 bytes a pixel, filled opaque
    // white.
    make_filled(width, height, 0xffffffffu);
}

image_crossbreed::image_crossbreed(const image_freeimage& other) {
    image_freeimage copy(other);
    copy.convert_to_32_bits();
    make_filled(copy.width(), copy.height(), 0xffffffffu);
    // If conversion did not reach 4 bytes a pixel, the white fill stays.
    if (copy.bytes_per_pixel() == 4)
        copy_bytes_into(*this, copy.first_row(), copy.width(), copy.height());
}

image_crossbreed::image_crossbreed(const image_simple<4, unsigned char>& other) {
    make_filled(other.width(), other.height(), 0xffffffffu);
    copy_bytes_into(*this, other.data, other.width(), other.height());
}

image_crossbreed::image_crossbreed(const QImage& image) : QImage(with_four_byte_pixels(image)) {
    detach();  // a copy of its own, never shared with the caller's image
}

}  // namespace kv
