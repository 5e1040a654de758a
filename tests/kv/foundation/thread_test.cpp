/*
 * Tests kv::thread and kv::thread_wait. Ids come from one process-wide counter that also serves
 * next_thread_id. Finish callbacks run on the worker once the function is gone, and destroy
 * callbacks run on the thread doing the destroying. A never-started object counts as finished.
 * Destroying a running kv::thread sets stop and then waits, while thread_wait waits for the
 * function to return before stop and the callbacks. When no thread can be created, start throws
 * and start_or_run runs the function on the caller.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "../../thread_limit.h"
#include "kv/foundation/thread.h"

using namespace std::chrono_literals;

namespace {

// Appends to a list from several threads.
struct log_t {
    // Guards lines, because workers and the test thread both append to it.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
};

}  // namespace

TEST(next_thread_id, first_number_is_one) {
    // The threadsafe style runs the child as a fresh process, so the first object gets id 1. The
    // id comes back as the exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, counter at 0
    EXPECT_EXIT(
        {
            kv::thread first;
            std::exit(first.id);
        },
        testing::ExitedWithCode(1), "");
}

TEST(next_thread_id, counts_up_across_kinds_and_threads) {
    kv::thread a;
    kv::thread_wait b([](kv::thread&) {});
    int32_t from_other_thread = 0;
    // A plain std::thread drawing an id advances the same counter, which is why c ends up three
    // ahead of a.
    std::thread([&] { from_other_thread = kv::next_thread_id(); }).join();
    kv::thread c;
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(from_other_thread, a.id + 2);
    EXPECT_EQ(c.id, a.id + 3);
}

TEST(thread, never_started_runs_destroy_callbacks_in_order_and_returns) {
    log_t log;
    {
        // Default-constructed with no function, it starts out finished with a null handle.
        kv::thread t;
        EXPECT_TRUE(t.finished);
        EXPECT_FALSE(t.stop);
        EXPECT_EQ(t.handle, nullptr);
        t.on_destroy.push_back([&] { log.add("destroy 1"); });
        t.on_destroy.push_back([&] { log.add("destroy 2"); });
        // The with-thread destroy callbacks run after the plain ones, as the log order shows.
        t.on_destroy_with_thread.push_back([&](kv::thread& self) {
            EXPECT_EQ(&self, &t);
            EXPECT_FALSE(self.stop);  // stop is requested after the callbacks
            log.add("destroy with thread");
        });
    }
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"destroy 1", "destroy 2", "destroy with thread"}));
}

TEST(thread, finished_function_leaves_both_flags_set_and_runs_finish_callbacks_on_the_thread) {
    log_t log;
    std::thread::id worker_id;
    kv::thread t;
    // Runs on the worker after the function object is destroyed and after both flags are set.
    t.on_finish.push_back([&] {
        EXPECT_EQ(std::this_thread::get_id(), worker_id);
        EXPECT_FALSE(t.function);  // already destroyed
        EXPECT_TRUE(t.finished);
        EXPECT_TRUE(t.stop);
        log.add("finish");
    });
    t.on_finish_with_thread.push_back([&](kv::thread& self) {
        EXPECT_EQ(&self, &t);
        log.add("finish with thread");
    });
    // After the reset, only the lambda's copy keeps the int alive, so its expiry proves that the
    // function and its captures were destroyed.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    t.start([&, captured](kv::thread& self) {
        worker_id = std::this_thread::get_id();
        EXPECT_EQ(&self, &t);
        EXPECT_FALSE(self.finished);
        EXPECT_FALSE(self.stop);
        log.add("function");
    });
    captured.reset();
    t.join();
    EXPECT_TRUE(t.finished);
    EXPECT_TRUE(t.stop);
    EXPECT_FALSE(t.function);
    EXPECT_TRUE(watch.expired());  // the function's captures went with it
    EXPECT_EQ(log.lines, (std::vector<std::string>{"function", "finish", "finish with thread"}));
    t.join();  // a second join returns at once
}

TEST(thread, destroying_a_running_thread_requests_a_stop_and_waits) {
    std::atomic<bool> returned{false};
    {
        // The loop leaves only once stop is set. The 20 ms sleep after it shows that the
        // destructor waited for the return rather than just setting stop.
        kv::thread t([&](kv::thread& self) {
            while (!self.stop) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            returned = true;
        });
        EXPECT_FALSE(t.finished);
    }
    EXPECT_TRUE(returned);
}

TEST(thread_wait, destructor_waits_for_the_function_before_stop_and_callbacks) {
    std::atomic<bool> returned{false};
    std::atomic<bool> stop_seen_while_running{false};
    bool callback_saw_return = false;
    {
        // The loop never waits for stop, so stop_seen_while_running records whether stop was set
        // before the function returned.
        auto t = std::make_unique<kv::thread_wait>([&](kv::thread& self) {
            for (int i = 0; i < 30; ++i) {
                if (self.stop) stop_seen_while_running = true;
                std::this_thread::sleep_for(1ms);
            }
            returned = true;
        });
        // Reads returned at destroy time, which shows the callbacks run only after the function
        // has finished.
        t->on_destroy.push_back([&] { callback_saw_return = returned; });
        t.reset();
    }
    EXPECT_TRUE(returned);
    EXPECT_TRUE(callback_saw_return);
    EXPECT_FALSE(stop_seen_while_running);
}

TEST(thread, vector_is_destroyed_in_index_order_one_thread_at_a_time) {
    log_t log;
    {
        // The vector destroys its elements in index order, and each destructor stops and joins its
        // thread before the next one is touched. Thread i therefore still sees stop clear on
        // thread i+1.
        std::vector<kv::thread> threads(3);
        kv::thread* first = threads.data();
        for (int i = 0; i < 3; ++i) {
            threads[i].start([&log, first, i](kv::thread& self) {
                while (!self.stop) std::this_thread::sleep_for(1ms);
                // The next thread has not been asked to stop while this one runs.
                bool next_stopped = i < 2 && first[i + 1].stop;
                // Each thread logs its index, adding " next stopped" only if the next thread's
                // stop was already set. The expected log is just "0", "1", "2".
                log.add(std::to_string(i) + (next_stopped ? " next stopped" : ""));
            });
        }
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0", "1", "2"}));
}

// No thread can be started (the user's limit on them): start throws and leaves the object
// finished, as one whose function has returned; start_or_run runs the function on the calling
// thread, finish callbacks included.
TEST(thread, that_cannot_start_throws_or_runs_on_the_caller) {
    // The limit on threads is set only in the child process, so other tests can still create
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!forbid_threads()) std::_Exit(3);
            kv::thread worker;
            bool threw = false;
            try {
                // This start is refused; afterwards the object must be finished, have stop set and
                // hold no function.
                worker.start([](kv::thread&) {});
            } catch (const std::system_error&) {
                threw = true;
            }
            if (!threw || !worker.finished || !worker.stop || worker.function) std::_Exit(4);
            std::thread::id ran_on;
            bool stop_seen = true;
            bool finish_ran = false;
            worker.on_finish.push_back([&] { finish_ran = true; });
            const bool started = worker.start_or_run([&](kv::thread& w) {
                // start_or_run returns false here, and the function runs on the calling thread.
                ran_on = std::this_thread::get_id();
                // The function sees stop clear, just as it would on a real worker.
                stop_seen = w.stop;
            });
            if (started || ran_on != std::this_thread::get_id() || stop_seen || !finish_ran ||
                !worker.finished)
                std::_Exit(5);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}
