/*
 * Maps an orientation text to its code, 2 to 8, and turns an image upright by copying every pixel
 * into a blank image of the same layout, then moving those pixels into this one. The copy is split
 * into strips run by image_threaded_process: for codes up to 4 the strips cover the source and
 * each pixel is written to its upright place, for higher codes they cover the result and each
 * pixel is fetched from its source place. The pixel size picks a fixed-width copy for 1, 3, 4 and
 * 8 bytes and a run-time width otherwise.
 */
#include <cstring>
#include <type_traits>
#include <utility>

#include <QString>

#include "kv/image/threaded_process.h"
#include "kv/image/upright_places.h"

namespace kv {

namespace {

template <int B>
void move_pixel(unsigned char* to, const unsigned char* from, int bpp) {
    // A B above 0 gives memcpy a constant size; B of 0 copies bpp bytes, given at run time.
    if constexpr (B > 0)
        std::memcpy(to, from, B);
    else
        std::memcpy(to, from, std::size_t(bpp));
}

template <int B, typename Impl>
void turn(image_unified<Impl>& source, image_unified<Impl>& turned, int code, int bpp) {
    // Read rows of the source and write rows of the result, captured by value in each strip's
    // lambda.
    const pixel_rows from = read_rows_of(source), to = rows_of(turned);
    const int w = source.width(), h = source.height();
    // Either way each strip writes a distinct set of result pixels: above 4 the strips split the
    // result itself, and up to 4 the mapping from source place to upright place is one to one.
    if (code <= 4) {
        image_threaded_process<Impl>(
            source, source.rect(),
            [=](image_unified<Impl>&, QRect strip) {
                for (int y = strip.top(); y <= strip.bottom(); ++y)
                    for (int x = strip.left(); x <= strip.right(); ++x) {
                        const QPoint t = detail::upright_place(code, x, y, w, h);
                        move_pixel<B>(to.at(t.x(), t.y(), bpp), from.at(x, y, bpp), bpp);
                    }
            },
            false);
    } else {
        image_threaded_process<Impl>(
            turned, turned.rect(),
            [=](image_unified<Impl>&, QRect strip) {
                for (int ty = strip.top(); ty <= strip.bottom(); ++ty)
                    for (int tx = strip.left(); tx <= strip.right(); ++tx) {
                        const QPoint s = detail::upright_source_place(code, tx, ty, w, h);
                        move_pixel<B>(to.at(tx, ty, bpp), from.at(s.x(), s.y(), bpp), bpp);
                    }
            },
            false);
    }
}

}  // namespace

int orientation_code(const QString& text) {
    // Codes 5 and 7 contain "Mirror horizontal": it is looked for last.
    static const std::pair<const char*, int> codes[] = {
        {"Rotate 180", 3},
        {"Mirror vertical", 4},
        {"Mirror horizontal and rotate 270 CW", 5},
        {"Rotate 270 CW", 6},
        {"Mirror horizontal and rotate 90 CW", 7},
        {"Rotate 90 CW", 8},
        {"Mirror horizontal", 2},
    };
    // The first match in table order wins: "Mirror horizontal and rotate 270 CW" is found by its
    // own entry before the bare "Mirror horizontal", and "Horizontal (normal)" matches nothing and
    // gives 0.
    for (const auto& code : codes)
        if (text.contains(QLatin1String(code.first), Qt::CaseSensitive)) return code.second;
    return 0;
}

template <typename Impl>
void image_unified<Impl>::correct_orientation(int code) {
    // Codes outside 2 to 8, including 0 for none and 1 for already upright, leave the image as it
    // is.
    if (code < 2 || code > 8) return;
    const int w = this->width(), h = this->height();
    // An empty image has nothing to turn.
    if (w == 0 || h == 0) return;
    const bool swapped = detail::upright_swaps_sides(code);
    // Where upright_swaps_sides holds, a 4000×3000 image turns into one 3000×4000.
    const int tw = swapped ? h : w, th = swapped ? w : h;

    // The turned image has the source's pixel layout: every pixel size turns the same way.
    image_unified<Impl> turned;
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        static_cast<image_freeimage&>(turned) = this->blank_like(tw, th);
        // A blank that could not be made leaves the image unturned.
        if (!turned.is_valid()) return;
    } else {
        turned.create(tw, th, false);
        // Checked by size: a create that fails leaves the image unturned.
        if (turned.width() != tw || turned.height() != th) return;
    }

    const int bpp = this->bytes_per_pixel();
    switch (bpp) {
        case 1:
            turn<1>(*this, turned, code, bpp);
            break;
        case 3:
            turn<3>(*this, turned, code, bpp);
            break;
        case 4:
            turn<4>(*this, turned, code, bpp);
            break;
        case 8:
            turn<8>(*this, turned, code, bpp);
            break;
        default:
            // Any other pixel size copies bpp bytes per pixel.
            turn<0>(*this, turned, code, bpp);
            break;
    }

    // The pixels change; tags, flags and profile stay. The transforms too: the pixel layout is
    // the same (and a loader turns narrow pixels, from which no transform may be built).
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        this->take_pixels(std::move(static_cast<image_freeimage&>(turned)));
    } else if constexpr (std::is_same_v<Impl, image_crossbreed>) {
        // The qualified call swaps only the QImage part, so the crossbreed store's other state
        // stays with this image.
        this->QImage::swap(turned);
    } else {
        this->swap(turned);
    }
}

// The template is defined only in this file, so it is instantiated here for each store that
// KV_FOR_EACH_IMAGE_STORE lists.
#define KV_INSTANTIATE(...) template void image_unified<__VA_ARGS__>::correct_orientation(int);
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
