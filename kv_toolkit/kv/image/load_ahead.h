#pragma once

#include <QFileInfo>
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "kv/exif/held_file.h"
#include "kv/foundation/thread.h"
#include "kv/image/image_unified.h"
#include "kv/image/name_filters.h"

class QAbstractEventDispatcher;

namespace kv {

class exif_read;

// image_unified<image_freeimage>::load of a file in two halves, so that the file loads while
// the caller works on another. Made, it reads and decodes the file on a worker and hands the
// read of its tags to the metadata tool, both of the one file held open (the caller's held, which
// outlives this, else one it opens at path), whatever path leads to meanwhile; finish() waits for
// both and completes the load into an image as load does (decoding the file itself where no
// worker could be started). A PNG whose compressed chunks inflate past what the tool is given
// (image_freeimage::text_allowed) is neither read nor decoded: finish() fails it with its line.
// Made and finished on one thread with a Qt event dispatcher (the waits for the tags and for the
// decode process its events). The lines that the decode writes to standard error are held until
// finish(): a load that is never finished says nothing.
class load_ahead {
public:
    explicit load_ahead(const QString& path, const held_file* held = nullptr);
    // Waits for the worker, and for the tool's read of a file that it holds itself.
    ~load_ahead();
    load_ahead(const load_ahead&) = delete;
    load_ahead& operator=(const load_ahead&) = delete;

    // As image.load(path, false, false, apply_orientation, tags_ok). Once only.
    bool finish(image_unified<image_freeimage>& image, bool apply_orientation,
                bool* tags_ok = nullptr);

    // Where the time went, in milliseconds: the worker's read and decode, the tool's read of the
    // tags, finish()'s wait for both, and the rest of finish().
    struct step_times {
        double decode = 0;
        double tags = 0;
        double wait = 0;
        double finish = 0;
    };
    const step_times& times() const { return steps; }
    // Why the tool gave no answer to the read of the tags, once finish() has said so, where it
    // is said in words (exif_read::failure); else empty.
    QString tags_failure() const;

private:
    // Reads and decodes the file into decoded, holding its lines.
    void decode();

    QString path;
    held_file own;        // where the caller holds none
    int descriptor = -1;  // of the file held, -1 for none
    image_freeimage decoded;
    bool decode_here = false;
    bool decode_ok = false;
    std::string held_lines;
    std::exception_ptr failure;
    std::unique_ptr<exif_read> tags;
    bool tags_taken = false;
    thread worker;
    // The events of the thread that made this one, which finish() runs while it waits.
    QAbstractEventDispatcher* events = nullptr;
    step_times steps;
};

namespace detail {

// What load takes from a file's name: the JPEG, TIFF and camera RAW flags.
template <typename Impl>
void take_suffix_flags(image_unified<Impl>& image, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    image.is_jpeg = suffix == "jpg" || suffix == "jpeg";
    image.is_tiff = suffix == "tif" || suffix == "tiff";
    if (is_raw_suffix(suffix)) image.is_raw = true;
}

// The orientation code (2 to 8) of the "Orientation" of the image's tags; 0 for none.
template <typename Impl>
int upright_turn(const image_unified<Impl>& image) {
    const auto orientation = image.metadata.find("Orientation");
    return orientation == image.metadata.end() ? 0 : orientation_code(orientation->second);
}

// Turns the image upright by the "Orientation" of its tags.
template <typename Impl>
void turn_upright(image_unified<Impl>& image) {
    if (const int code = upright_turn(image)) image.correct_orientation(code);
}

// The look load gives a camera RAW file: gamma 1/2.2, then black and white points.
template <typename Impl>
void brighten_raw(image_unified<Impl>& image) {
    if (!image.is_raw) return;
    image.gamma(1.0f / 2.2f);
    image.adjust_black_white(0.1f);
}

}  // namespace detail

}  // namespace kv
