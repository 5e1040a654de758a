/*
 * Links the caller thread and the worker. The worker fills output and sets ok or failed, then
 * emits the signals; the caller's wait polls those flags while processing events. cancel silences
 * the signals and makes wait and succeeded return false. Lifetime rests on two holds, and release
 * deletes on the last one.
 */
#include "kv/exif/exif_response.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include "kv/exif/exiftool_config.h"
#include "kv/foundation/timer.h"

namespace kv {

exif_response::exif_response() : created_msecs(QDateTime::currentMSecsSinceEpoch()) {}

exif_response::~exif_response() = default;

int exif_response::answer_time_ms() const {
    // An answer_ms of 0 falls back to the configured request timeout.
    return answer_ms ? answer_ms : exiftool_config::request_timeout_ms();
}

bool exif_response::wait(int timeout_ms) {
    const std::int64_t waited_from = steady_now();
    // A timeout of 0 or less ends the wait at once. A request that is queued but not yet sent
    // never runs out here. Otherwise time counts from the later of wait start and sending: sent at
    // 10 s, wait begun at 12 s, 5000 ms gives a limit at 17 s.
    const auto out_of_time = [&] {
        if (timeout_ms <= 0) return true;
        const std::int64_t sent = sent_ns.load(std::memory_order_acquire);
        if (queued && sent == 0) return false;
        return steady_now() - std::max(waited_from, sent) >= std::int64_t(timeout_ms) * 1000000;
    };
    // Sleeps between events instead of spinning: the tick bounds the delay after the answer
    // (set by the worker thread) to a millisecond, and the tool keeps the core it needs.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!out_of_time()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
        if (cancelled) return false;
        if (ok.load(std::memory_order_acquire)) return true;
        if (failed.load(std::memory_order_acquire)) return false;
    }
    // This final check catches an answer that arrived during the last tick.
    if (ok.load(std::memory_order_acquire)) return !cancelled;
    if (failed.load(std::memory_order_acquire)) return false;
    if (!cancelled) {
        emit error(exif_error::timeout);
        emit finished();
    }
    return false;
}

void exif_response::emit_ready() {
    if (cancelled) return;
    ok.store(true, std::memory_order_release);
    emit ready(this);
    emit finished();
}

void exif_response::emit_error(exif_error code) {
    if (cancelled) return;
    // failed stays untouched here; fail stores it first so that wait's check sees it.
    ok = false;
    emit error(code);
    emit finished();
}

void exif_response::fail() {
    failed.store(true, std::memory_order_release);
    emit_error(exif_error::tool_failed);
}

bool exif_response::succeeded() const {
    return ok && !cancelled;
}

QByteArray exif_response::data() const {
    return output;
}

void exif_response::cancel() {
    cancelled = true;
}

void exif_response::release() {
    // fetch_sub returns the prior count, so only the release taking it from 1 to 0 deletes.
    if (holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace kv
