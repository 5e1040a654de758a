/*
 * Runs one file through the batch road. run times each step with a single clock that seconds_since
 * moves forward, so the step times add up to the whole run. It fits the image into the box, scales
 * only when the size changes, and whitens under transparency only for the listed loaded depths. It
 * then saves a JPEG whose name carries the fitted size.
 */
#include "road.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cmath>

#include "kv/image/image_simple.h"

namespace road {
namespace {

using image = kv::image_unified<kv::image_freeimage>;
using clock_type = std::chrono::steady_clock;

// Every byte over opaque white by its pixel's alpha, as the batch job does it. An opaque pixel
// comes out as it is (255 * p * 0.003921569 rounds to p), so it is passed over.
void over_white(image& output) {
    kv::image_threaded_process<kv::image_freeimage>(
        output, [](image&, kv::unified_pixel_iterator<kv::image_freeimage> begin,
                   kv::unified_pixel_iterator<kv::image_freeimage> end, unsigned int) {
            // Pixels are 4 bytes with alpha at byte 3; each worker walks only its own range.
            for (unsigned char* p = begin.bytes(); p < end.bytes(); p += 4) {
                if (p[3] == 255) continue;
                const float a = p[3];
                for (int k = 0; k < 4; ++k) {
                    // k also covers the alpha byte itself. For a=128, a colour byte of 0 gives
                    // 32385*0.003921569 = 127, and alpha gives (32385+16384)*0.003921569 = 191.
                    const float v =
                        std::nearbyint(((255.0f - a) * 255.0f + a * p[k]) * 0.003921569f);
                    p[k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        });
}

// Returns the seconds since start and moves start to now, so consecutive calls split the elapsed
// time into steps.
double seconds_since(clock_type::time_point& start) {
    const auto now = clock_type::now();
    const double s = std::chrono::duration<double>(now - start).count();
    start = now;
    return s;
}

}  // namespace

// Keeps the aspect ratio and fills the box's width when the image is relatively wider, else its
// height, truncating the other side. For example, 6000x4000 into 1500x1500 gives a=1.5 > 1, so
// 1500x1000. Smaller images are scaled up.
void fit(int w, int h, int box_w, int box_h, int& out_w, int& out_h) {
    const double a = double(w) / double(h);
    if (a > double(box_w) / double(box_h)) {
        out_w = box_w;
        out_h = int(box_w / a);
    } else {
        out_w = int(a * box_h);
        out_h = box_h;
    }
}

QString run(const QString& path, int box_w, int box_h, int quality, const QString& folder,
            step_times* times) {
    step_times s;
    auto t = clock_type::now();
    image source;
    source.load(path, false, false, true);
    // This must be read before convert_to_32_bits, which makes every image 4 bytes a pixel and
    // would hide whether it had alpha.
    const int loaded_bpp = source.bytes_per_pixel();
    // A failed load returns before *times is written.
    if (!source.is_valid()) return QString();
    s.load = seconds_since(t);
    int w = 0, h = 0;
    fit(source.width(), source.height(), box_w, box_h, w, h);
    source.convert_to_32_bits();
    s.convert = seconds_since(t);
    image output;
    if (w == source.width() && h == source.height()) {
        output = source;
    } else {
        output = source.scaled_bilinear(w, h);
        // The scaled copy doesn't carry the tags, so they are copied from the source for the save.
        output.metadata = source.metadata;
    }
    s.scale = seconds_since(t);
    if (loaded_bpp == 4 || loaded_bpp == 8 || loaded_bpp == 16 || loaded_bpp == 32)
        over_white(output);
    s.composite = seconds_since(t);
    QDir().mkpath(folder);
    const QString target =
        folder + "/" + QFileInfo(path).completeBaseName() + QString("_%1x%2.jpg").arg(w).arg(h);
    output.copy_icc_profile(source);
    const bool saved = output.save(target, "", quality, 1, true, true, false);
    s.save = seconds_since(t);
    // Times are reported even when the save failed.
    if (times) *times = s;
    return saved ? target : QString();
}

}  // namespace road
