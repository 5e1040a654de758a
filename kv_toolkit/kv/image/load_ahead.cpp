#include "kv/image/load_ahead.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <iostream>
#include <system_error>

#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/foundation/timer.h"
#include "kv/image/error_lines.h"

namespace kv {

namespace {

double ms_since(int64_t start) {
    return double(steady_now() - start) / 1e6;
}

}  // namespace

load_ahead::load_ahead(const QString& path, const held_file* held) : path(path) {
    if (!held) {
        own = held_file(path);
        held = &own;
    }
    // One that could not be opened is read by its path, which says why it does not load.
    descriptor = held->descriptor();
    // A file refused for what its compressed text inflates to is neither read by the tool nor
    // decoded; its line waits for finish() with the decode's.
    bool taken = false;
    std::uint64_t text_bytes = 0;
    {
        const detail::error_line_hold hold;
        taken = decoded.text_allowed(path, descriptor, &text_bytes);
        held_lines = hold.text();
    }
    if (!taken) return;
    // A wait for the decode runs the thread's events: its end wakes them.
    events = QAbstractEventDispatcher::instance();
    if (events) worker.on_finish.push_back([dispatcher = events] { dispatcher->wakeUp(); });
    try {
        worker.start([this](thread&) { decode(); });
    } catch (const std::system_error&) {
        // No thread to spare: finish() decodes the file itself.
        decode_here = true;
    }
    // The tool reads the tags meanwhile, in its own process, given the time its text takes.
    tags = exiftool::start_read_tags(path, false, held->reach(), text_bytes);
}

void load_ahead::decode() {
    const int64_t start = steady_now();
    const detail::error_line_hold hold;
    try {
        decode_ok = decoded.decode_file(path, descriptor);
    } catch (...) {
        failure = std::current_exception();
    }
    held_lines = hold.text();
    steps.decode = ms_since(start);
}

load_ahead::~load_ahead() {
    worker.join();
    // The file this one holds stays open until the tool has read it.
    if (own.is_open() && tags && !tags_taken) tags->finish();
}

bool load_ahead::finish(image_unified<image_freeimage>& image, bool apply_orientation,
                        bool* tags_ok) {
    if (decode_here) decode();
    const int64_t start = steady_now();
    detail::take_suffix_flags(image, path);
    bool tags_read = false;
    image.metadata = tags ? tags->finish(&tags_read) : exif_tag_map();
    tags_taken = true;
    // The thread's events run meanwhile, as during the wait for the tags: a stop signal that
    // comes during a long decode reaches the program, which ends a decoder that hangs.
    while (events && !worker.finished)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    worker.join();
    steps.tags = tags ? tags->tool_ms() : 0;
    steps.wait = ms_since(start);
    const int64_t rest = steady_now();
    if (!held_lines.empty()) std::cerr << held_lines << std::flush;
    if (failure) std::rethrow_exception(failure);

    // The picture is turned upright before its pixels are widened, a 24-bit one as they are:
    // the same pixels, with one bitmap of the narrow depth less in memory. The turn is known
    // from the tags: what it holds is counted now, before it.
    static_cast<image_freeimage&>(image) = std::move(decoded);
    const QString who = detail::line_name(path);
    const int turn = decode_ok && apply_orientation ? detail::upright_turn(image) : 0;
    if (decode_ok && (!turn || image.turn_allowed(who))) {
        const bool widened_turned = image.bytes_per_pixel() == 3;
        if (turn && !widened_turned) image.correct_orientation(turn);
        image.finish_load(image.metadata, who, image_freeimage::load_function,
                          widened_turned ? turn : 0);
    }
    // A file that did not load has nothing to brighten, nor a line to say so.
    if (image.is_valid()) detail::brighten_raw(image);
    if (tags_ok) *tags_ok = tags_read;
    steps.finish = ms_since(rest);
    return image.is_valid();
}

QString load_ahead::tags_failure() const {
    return tags && tags_taken ? tags->failure() : QString();
}

}  // namespace kv
