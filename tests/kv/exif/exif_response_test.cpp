/*
 * Tests exif_response's wait: a table of states set before a wait, an answer arriving during a
 * wait or after a time-out, a cancel, a failure, and release. signal_log records, in order, the
 * ready, error and finished signals emitted after it is connected.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

#include "exif_fixtures.h"
#include "kv/exif/exif_response.h"

namespace {

// Records the response's signals in order.
struct signal_log {
    explicit signal_log(kv::exif_response& response) {
        QObject::connect(&response, &kv::exif_response::ready,
                         [this](kv::exif_response*) { events.push_back("ready"); });
        // Any error code but timeout is logged as "tool_failed".
        QObject::connect(&response, &kv::exif_response::error, [this](kv::exif_error code) {
            events.push_back(code == kv::exif_error::timeout ? "timeout" : "tool_failed");
        });
        QObject::connect(&response, &kv::exif_response::finished,
                         [this] { events.push_back("finished"); });
    }
    std::vector<std::string> events;
};

using events = std::vector<std::string>;

}  // namespace

// The log is connected only after the state is set up, so signals_during_wait holds just what wait
// emits: an answer given beforehand shows none.
TEST(exif_response, wait_table) {
    enum class before { nothing, answer, cancel, answer_then_cancel, fail };
    struct case_t {
        const char* name;
        before state;
        int timeout_ms;
        bool result;
        events signals_during_wait;
    };
    const case_t cases[] = {
        {"answered, positive time-out", before::answer, 1000, true, {}},
        {"answered, zero time-out", before::answer, 0, true, {}},
        {"nothing, zero time-out", before::nothing, 0, false, {"timeout", "finished"}},
        {"nothing, negative time-out", before::nothing, -5, false, {"timeout", "finished"}},
        {"nothing, runs out", before::nothing, 30, false, {"timeout", "finished"}},
        {"cancelled before its answer", before::cancel, 1000, false, {}},
        {"cancelled, zero time-out", before::cancel, 0, false, {}},
        {"cancelled after its answer", before::answer_then_cancel, 1000, false, {}},
        {"tool failed", before::fail, 60000, false, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        kv::exif_response response;
        if (c.state == before::answer || c.state == before::answer_then_cancel) {
            // The output goes in before emit_ready, so the answer's bytes are in place when ready
            // is seen.
            response.output = "-A=1\n";
            response.emit_ready();
        }
        if (c.state == before::cancel || c.state == before::answer_then_cancel) response.cancel();
        if (c.state == before::fail) response.fail();
        signal_log log(response);
        EXPECT_EQ(response.wait(c.timeout_ms), c.result);
        EXPECT_EQ(log.events, c.signals_during_wait);
        // succeeded() agrees with what wait returned.
        EXPECT_EQ(response.succeeded(), c.result);
    }
}

TEST(exif_response, answer_during_wait_and_late_answer) {
    kv::exif_response answered;
    // The timer fires on this thread, so the wait can succeed only by processing this thread's
    // events.
    QTimer::singleShot(20, &answered, [&] {
        answered.output = "-Comment=late\n";
        answered.emit_ready();
    });
    EXPECT_TRUE(answered.wait(5000));
    EXPECT_EQ(answered.data(), QByteArray("-Comment=late\n"));

    // After a time-out nobody reads the answer, but it is stored.
    kv::exif_response late;
    signal_log log(late);
    EXPECT_FALSE(late.wait(10));
    EXPECT_EQ(log.events, (events{"timeout", "finished"}));
    late.output = "x";
    // An answer after a time-out is still stored and sets ok, emitting ready and a second
    // finished.
    late.emit_ready();
    EXPECT_TRUE(late.ok);
    EXPECT_EQ(log.events, (events{"timeout", "finished", "ready", "finished"}));
}

TEST(exif_response, cancelled_answer_is_stored_without_signal) {
    kv::exif_response response;
    signal_log log(response);
    // Cancelled before its answer: the output is kept, but ok stays false and neither ready nor
    // error is emitted.
    response.cancel();
    EXPECT_FALSE(response.wait(1000));
    response.output = "-A=1\n";
    response.emit_ready();
    EXPECT_EQ(response.output, QByteArray("-A=1\n"));
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.succeeded());
    EXPECT_TRUE(log.events.empty());
}

TEST(exif_response, failure_ends_a_wait_at_once) {
    kv::exif_response response;
    signal_log log(response);
    // The failure ends the wait long before its 60 seconds, with tool_failed then finished.
    QTimer::singleShot(10, &response, [&] { response.fail(); });
    EXPECT_FALSE(response.wait(60000));
    EXPECT_TRUE(response.failed);
    EXPECT_EQ(log.events, (events{"tool_failed", "finished"}));
}

TEST(exif_response, release_deletes) {
    QPointer<kv::exif_response> response = new kv::exif_response;
    // The QPointer is null right after release, with no events processed, so the deletion is
    // immediate.
    response->release();
    EXPECT_TRUE(response.isNull());
}
