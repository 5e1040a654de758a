#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kv {

// Carried by exif_response::error.
enum class exif_error : std::int32_t {
    timeout = 0,      // a wait ran out of time
    tool_failed = 1,  // the tool was missing, ended or was killed before it answered
};

// One request to the metadata tool and its answer. The caller and the worker each hold it
// once; whoever lets go last deletes it (release), so answered requests do not pile up.
class exif_response : public QObject {
    Q_OBJECT

public:
    exif_response();
    ~exif_response() override;

    // Waits for the answer while processing the calling thread's events (user input excluded).
    // True exactly when the answer has arrived and the request is not cancelled. The time
    // counts from the request's sending, not before: one that the worker holds queued behind
    // another waits for its turn (the worker bounds the time of each command it sends).
    bool wait(int timeout_ms);

    void emit_ready();
    void emit_error(exif_error code);
    // Worker side: the request cannot be answered; a waiting caller returns false at once.
    void fail();

    bool succeeded() const;
    QByteArray data() const;
    void cancel();

    // Gives up one hold; the last one deletes the response.
    void release();

    std::int32_t id = 0;
    std::atomic<bool> ok{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};
    // Set with failed when the tool ended on its own while the request was in its hands or
    // queued behind it: the request may be tried once more on the restarted tool.
    std::atomic<bool> tool_ended{false};
    // Set with failed in place of tool_ended when a fresh tool ran out of the address space it
    // may map during this command: tried again, it would only run out again.
    std::atomic<bool> out_of_memory{false};
    // The address space that the tool ran out of during this command, on a fresh tool or on one
    // that had answered others (then with tool_ended); 0 where it did not.
    std::atomic<std::uint64_t> memory_cap{0};
    QByteArray output;
    // Set before the command is queued: the tool's error stream during the command comes with
    // its answer, in errors (the tool says there what it could not read or write; its exit
    // status does not).
    bool with_errors = false;
    QByteArray errors;
    // Set before the command is queued: how long the tool may take on it once it is sent (the
    // worker ends a tool that takes longer) and its caller waits; 0 for the tool's answer time.
    int answer_ms = 0;
    // answer_ms, or the tool's answer time where it is 0.
    int answer_time_ms() const;
    std::int64_t created_msecs = 0;
    // Set by the worker when it takes the request into its queue.
    std::atomic<bool> queued{false};
    // Steady-clock nanoseconds at which the worker sent the command to the tool and took its
    // answer; set before ok.
    std::atomic<std::int64_t> sent_ns{0};
    std::int64_t answered_ns = 0;

signals:
    void ready(kv::exif_response* request);
    void error(kv::exif_error code);
    void finished();

private:
    friend class exiftool;
    std::atomic<int> holds{1};
};

// Releases the caller's hold when it goes out of scope.
struct exif_response_release {
    void operator()(exif_response* response) const { response->release(); }
};
using exif_response_hold = std::unique_ptr<exif_response, exif_response_release>;

}  // namespace kv
