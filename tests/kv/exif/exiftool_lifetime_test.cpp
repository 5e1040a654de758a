/*
 * Checks the exiftool bridge's lifetime: one worker thread made once by exiftool_worker_init, task
 * ids that keep counting across a shutdown and a new start, requests that fail without a worker, a
 * shutdown that leaves a still running thread object alive until it ends, and the tool process
 * ending when the application quits or its program is killed. Each test but the last opens with a
 * fresh_bridge.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include "exif_fixtures.h"
#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_testing.h"
#include "kv/exif/exiftool_worker.h"

using namespace exif_test;

TEST(exiftool_bridge, starts_once_on_its_own_thread) {
    fresh_bridge bridge;
    kv::exiftool::shutdown_if_started();  // twice: nothing to do
    kv::exiftool::verbose(true);          // no worker: nothing to set
    EXPECT_EQ(kv::exiftool::worker_thread, nullptr);

    kv::exiftool_worker_init();
    QThread* thread = kv::exiftool::worker_thread;
    kv::exiftool_worker* worker = kv::exiftool::worker;
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(worker, nullptr);
    EXPECT_FALSE(worker->verbose_enabled);
    EXPECT_EQ(thread->objectName(), "Exiftol IO Worker");
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(worker->thread(), thread);
    // A second init keeps the same thread and worker rather than making new ones.
    kv::exiftool_worker_init();
    EXPECT_EQ(kv::exiftool::worker_thread, thread);
    EXPECT_EQ(kv::exiftool::worker, worker);

    // Ids count on, also after a new start.
    const kv::exif_response_hold first(kv::exiftool::start_task("-ver\n"));
    const kv::exif_response_hold second(kv::exiftool::start_task("-ver\n"));
    EXPECT_EQ(second->id, first->id + 1);
    ASSERT_TRUE(first->wait(60000));
    ASSERT_TRUE(second->wait(60000));
    EXPECT_FALSE(second->output.isEmpty());
    kv::exiftool::shutdown();
    EXPECT_EQ(kv::exiftool::worker_thread, nullptr);
    EXPECT_EQ(kv::exiftool::worker, nullptr);
    kv::exiftool_worker_init();
    const kv::exif_response_hold third(kv::exiftool::start_task("-ver\n"));
    // Shutdown does not reset the id counter, so the first id after a restart follows the last one
    // given before it.
    EXPECT_EQ(third->id, second->id + 1);
    EXPECT_TRUE(third->wait(60000));
}

TEST(exiftool_bridge, a_request_without_a_bridge_fails_at_once) {
    fresh_bridge bridge;
    const kv::exif_response_hold response(kv::exiftool::start_task("-ver\n"));
    // With no worker the response is already marked failed and has no parent, so wait reports
    // false instead of an answer.
    EXPECT_FALSE(response->wait(60000));
    EXPECT_TRUE(response->failed);
    EXPECT_EQ(response->parent(), nullptr);
}

// Fault: shutdown deleted the thread object even when its thread had not ended in time.
TEST(exiftool_bridge, shutdown_never_deletes_a_running_thread) {
    fresh_bridge bridge;
    // A 50 ms wait makes shutdown give up on the thread while the finished handler below still
    // blocks it.
    kv::exiftool_testing::set_thread_wait_ms(50);
    kv::exiftool_worker_init();
    QPointer<QThread> thread = kv::exiftool::worker_thread;
    QSemaphore release_thread;
    // Keeps the worker thread from ending until the test lets it go.
    QObject::connect(thread, &QThread::finished, [&] { release_thread.acquire(); });

    kv::exiftool::shutdown();
    // Flushes deferred deletions, so a deleteLater on the thread object would take effect before
    // the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(kv::exiftool::worker_thread, nullptr);
    ASSERT_FALSE(thread.isNull());
    EXPECT_FALSE(thread->wait(0)) << "its thread has ended";

    release_thread.release();
    // Once released, the thread ends and its object must go; up to 1000 rounds of event processing
    // and deferred deletion give it time.
    for (int i = 0; i < 1000 && !thread.isNull(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    EXPECT_TRUE(thread.isNull());
}

TEST(exiftool_bridge, quitting_the_application_ends_the_tool) {
    fresh_bridge bridge;
    kv::exiftool_worker_init();
    const qint64 pid = tool_pid();
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(process_alive(pid));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(kv::exiftool::worker_thread, nullptr);
    EXPECT_FALSE(process_alive(pid));
}

TEST(exiftool_bridge, a_killed_program_leaves_no_tool_behind) {
    QProcess child;
    // The child is this test program started with bridge_child_flag; main hands it to
    // run_bridge_child, whose first output line is read as the tool's pid.
    child.start(QCoreApplication::applicationFilePath(), {QString(bridge_child_flag)});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(30000));
    const qint64 pid = child.readLine().trimmed().toLongLong();
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(process_alive(pid));
    // QProcess::kill sends SIGKILL on Unix, so the child cannot shut its bridge down; the tool
    // must still be gone within 10 s.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(wait_until_gone(pid, 10000));
}
