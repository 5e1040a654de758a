#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "../../thread_limit.h"
#include "kv/foundation/thread_pool.h"

using namespace std::chrono_literals;
using pool_t = kv::thread_pool<void>;

namespace {

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool idle(pool_t& pool) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.tasks.empty() && pool.running == 0;
}

}  // namespace

TEST(thread_pool, one_worker_runs_tasks_in_order) {
    std::vector<int> order;  // touched only by the one worker until the pool is gone
    {
        pool_t pool(1);
        ASSERT_EQ(pool.workers.size(), 1u);
        for (int i = 0; i < 200; ++i)
            pool.enqueue([&order, i](kv::thread&) { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
}

TEST(thread_pool, destructor_runs_every_queued_task) {
    std::atomic<int> done{0};
    {
        pool_t pool(3);
        for (int i = 0; i < 300; ++i) {
            pool.enqueue([&](kv::thread&) {
                std::this_thread::sleep_for(100us);
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 300);
}

TEST(thread_pool, running_counts_a_task_while_it_runs) {
    pool_t pool(2);
    std::atomic<bool> started{false}, release{false};
    pool.enqueue([&](kv::thread&) {
        started = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    EXPECT_EQ(pool.running, 1);
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        EXPECT_TRUE(pool.tasks.empty());
    }
    EXPECT_FALSE(idle(pool));
    release = true;
    EXPECT_TRUE(wait_until([&] { return idle(pool); }));
    EXPECT_EQ(pool.running, 0);
}

TEST(thread_pool, idle_pool_starts_a_task_and_is_destroyed_at_once) {
    auto pool = std::make_unique<pool_t>(4);
    std::this_thread::sleep_for(50ms);  // every worker waits on the condition now
    // Correctness bounds, not speed: an idle worker must be woken, not found by its
    // once-a-second look at the flags.
    auto enqueued = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    pool->enqueue([&](kv::thread&) { ran = true; });
    ASSERT_TRUE(wait_until([&] { return ran.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - enqueued, 500ms);

    std::this_thread::sleep_for(50ms);
    auto destroying = std::chrono::steady_clock::now();
    pool.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, 500ms);
}

TEST(thread_pool, zero_count_still_gets_a_worker) {
    std::atomic<int> done{0};
    {
        pool_t pool(0);
        EXPECT_EQ(pool.workers.size(), 1u);
        pool.enqueue([&](kv::thread&) { ++done; });
        pool.enqueue([&](kv::thread&) { ++done; });
    }
    EXPECT_EQ(done, 2);
}

TEST(thread_pool, negative_count_throws_length_error) {
    EXPECT_THROW(pool_t(-1), std::length_error);
}

TEST(thread_pool, task_may_enqueue_a_task) {
    std::atomic<int> done{0};
    {
        pool_t pool(1);
        pool.enqueue([&](kv::thread&) {
            pool.enqueue([&](kv::thread&) { done += 10; });
            done += 1;
        });
        ASSERT_TRUE(wait_until([&] { return done == 11; }));
    }
    EXPECT_EQ(done, 11);
}

TEST(thread_pool, task_gets_the_worker_running_it) {
    pool_t pool(3);
    std::mutex mutex;
    std::vector<kv::thread*> seen;
    std::atomic<bool> stop_seen{false};
    for (int i = 0; i < 30; ++i) {
        pool.enqueue([&](kv::thread& w) {
            if (w.stop) stop_seen = true;
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(&w);
        });
    }
    ASSERT_TRUE(wait_until([&] { return idle(pool); }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 30u);
    for (kv::thread* w : seen) {
        bool found = false;
        for (auto& worker : pool.workers) found |= worker.get() == w;
        EXPECT_TRUE(found);
    }
    EXPECT_FALSE(stop_seen);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The platform refuses the later workers (address space too small for their stacks): the
// workers already started are ended and joined, and the error reaches the caller instead of
// a hang on workers that never see a stop.
TEST(thread_pool, failed_worker_start_ends_the_started_workers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);  // a hang fails the test by SIGALRM
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            long pages = 0;
            FILE* statm = fopen("/proc/self/statm", "r");
            if (!statm || fscanf(statm, "%ld", &pages) != 1) std::exit(3);
            fclose(statm);
            // Room for a few 8 MiB thread stacks, not for a thousand.
            limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (64 << 20);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(4);
            try {
                pool_t pool(1000);
            } catch (const std::system_error&) {
                // Allowed fewer, the pool keeps those that started, and they run its tasks.
                pool_t pool(1000, true);
                const size_t started = pool.workers.size();
                if (started < 1 || started >= 1000) std::exit(6);
                std::atomic<int> ran{0};
                for (int i = 0; i < 100; ++i) pool.enqueue([&ran](kv::thread&) { ++ran; });
                if (!wait_until([&] { return ran == 100; })) std::exit(7);
                std::exit(0);
            }
            std::exit(5);
        },
        testing::ExitedWithCode(0), "");
}
#endif

// Where not one worker can start (the user's limit on threads), the pool throws, also when
// allowed fewer.
TEST(thread_pool, without_threads_throws_even_allowed_fewer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!forbid_threads()) std::_Exit(3);
            for (const bool fewer_allowed : {false, true}) {
                try {
                    pool_t pool(3, fewer_allowed);
                    std::_Exit(4);
                } catch (const std::system_error&) {
                }
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}
