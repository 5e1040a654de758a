// The per-image road of the batch job, without a window: for each file on the command line,
// load with tags, 32 bits, fit into the box, the source's profile and tags on the output,
// white under transparency, JPEG with the metadata written back.
//
//   quorvel_bench_road -w WIDTH -h HEIGHT -q QUALITY -o FOLDER [-v] FILE...
//
// -v prints where each file's time went, to standard error.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv/image/image_simple.h"

namespace {

using image = kv::image_unified<kv::image_freeimage>;
using clock_type = std::chrono::steady_clock;

// The batch job's fit into a box of W x H pixels (its pixel mode).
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

// Every byte over opaque white by its pixel's alpha, as the batch job does it. An opaque pixel
// comes out as it is (255 * p * 0.003921569 rounds to p), so it is passed over.
void over_white(image& output) {
    kv::image_threaded_process<kv::image_freeimage>(
        output, [](image&, kv::unified_pixel_iterator<kv::image_freeimage> begin,
                   kv::unified_pixel_iterator<kv::image_freeimage> end, unsigned int) {
            for (unsigned char* p = begin.bytes(); p < end.bytes(); p += 4) {
                if (p[3] == 255) continue;
                const float a = p[3];
                for (int k = 0; k < 4; ++k) {
                    const float v =
                        std::nearbyint(((255.0f - a) * 255.0f + a * p[k]) * 0.003921569f);
                    p[k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        });
}

struct steps {
    double load = 0, convert = 0, scale = 0, composite = 0, save = 0;
};

double seconds_since(clock_type::time_point& start) {
    const auto now = clock_type::now();
    const double s = std::chrono::duration<double>(now - start).count();
    start = now;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int box_w = 1500, box_h = 1500, quality = 60;
    bool verbose = false;
    QString folder;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v") {
            verbose = true;
        } else if (i + 1 < argc && (arg == "-w" || arg == "-h" || arg == "-q" || arg == "-o")) {
            const char* value = argv[++i];
            if (arg == "-w") box_w = std::atoi(value);
            if (arg == "-h") box_h = std::atoi(value);
            if (arg == "-q") quality = std::atoi(value);
            if (arg == "-o") folder = QString::fromUtf8(value);
        } else {
            files.push_back(QString::fromUtf8(argv[i]));
        }
    }
    if (folder.isEmpty() || files.empty() || box_w < 1 || box_h < 1) {
        std::fprintf(stderr, "usage: %s -w WIDTH -h HEIGHT -q QUALITY -o FOLDER [-v] FILE...\n",
                     argv[0]);
        return 2;
    }
    QDir().mkpath(folder);

    steps total;
    int written = 0;
    for (const QString& path : files) {
        auto t = clock_type::now();
        steps s;
        image source;
        source.load(path, false, false, true);
        const int loaded_bpp = source.bytes_per_pixel();
        if (!source.is_valid()) {
            std::fprintf(stderr, "not loaded: %s\n", qPrintable(path));
            continue;
        }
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
            output.metadata = source.metadata;
        }
        s.scale = seconds_since(t);
        if (loaded_bpp == 4 || loaded_bpp == 8 || loaded_bpp == 16 || loaded_bpp == 32)
            over_white(output);
        s.composite = seconds_since(t);
        const QString name =
            QFileInfo(path).completeBaseName() + QString("_%1x%2.jpg").arg(w).arg(h);
        output.copy_icc_profile(source);
        written += output.save(folder + "/" + name, "", quality, 1, true, true, false);
        s.save = seconds_since(t);
        if (verbose)
            std::fprintf(stderr,
                         "%s: load %.1f ms, 32 bits %.1f ms, scale %.1f ms, white %.1f ms, "
                         "save %.1f ms, heap %zu MB\n",
                         qPrintable(name), s.load * 1e3, s.convert * 1e3, s.scale * 1e3,
                         s.composite * 1e3, s.save * 1e3, mallinfo2().arena >> 20);
        total.load += s.load, total.convert += s.convert, total.scale += s.scale;
        total.composite += s.composite, total.save += s.save;
    }
    if (verbose)
        std::fprintf(
            stderr, "total: load %.2f s, 32 bits %.2f s, scale %.2f s, white %.2f s, save %.2f s\n",
            total.load, total.convert, total.scale, total.composite, total.save);
    return written == int(files.size()) ? 0 : 1;
}
