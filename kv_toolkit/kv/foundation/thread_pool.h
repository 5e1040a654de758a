#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "kv/foundation/thread.h"

namespace kv {

template <typename T, typename... Rest>
class thread_pool;

// A fixed set of workers serving one first-in, first-out queue of tasks; each task gets the
// worker running it. Destruction runs every queued task, then waits for the workers.
//
// Waiting for the pool to become idle: with mutex held, tasks empty and running 0 mean every
// task enqueued so far has returned (a worker raises running before it takes a task, within
// one hold of mutex, and lowers it after the task returned).
template <>
class thread_pool<void> {
public:
    using task = std::function<void(thread&)>;

    // A count of 0 (hardware_concurrency() may report it) gets one worker: a pool without
    // workers would never run its tasks. A negative count throws std::length_error. A worker
    // that cannot be started throws std::system_error, unless fewer_allowed: then the pool
    // keeps the workers started before it, and throws only where not one could start.
    explicit thread_pool(int32_t count, bool fewer_allowed = false) {
        if (count == 0) count = 1;
        workers.reserve(static_cast<size_t>(count));
        try {
            for (int32_t i = 0; i < count; ++i) {
                try {
                    workers.push_back(
                        std::make_unique<thread_wait>([this](thread& w) { worker_loop(w); }));
                } catch (const std::system_error&) {
                    if (!fewer_allowed || workers.empty()) throw;
                    break;
                }
            }
        } catch (...) {
            // The workers already started use the fields below: end them before they go.
            shut_down();
            throw;
        }
    }

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    ~thread_pool() { shut_down(); }

    // May be called from any thread, a task included.
    void enqueue(const task& t) {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(t);
        condition.notify_one();
    }

    std::vector<std::unique_ptr<thread_wait>> workers;
    std::deque<task> tasks;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::condition_variable condition;
    // Tasks taken from the queue whose call has not returned yet; readable without mutex.
    std::atomic<int64_t> running{0};

private:
    // Sets stop and wakes the idle workers, which drain the queue and end; then waits for
    // each worker in index order.
    void shut_down() {
        stop = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            condition.notify_all();
        }
        for (auto& worker : workers) worker.reset();
    }

    void worker_loop(thread& w) {
        for (;;) {
            if (w.stop) return;
            std::unique_lock<std::mutex> lock(mutex);
            if (tasks.empty()) {
                lock.unlock();
                if (stop) return;
            } else {
                ++running;
                task current = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                current(w);
                --running;
                current = nullptr;  // captured objects go only after running was lowered
            }
            // An idle worker looks at the flags at least once a second. The stop test in the
            // predicate (under mutex) makes the destructor's notification impossible to miss.
            lock.lock();
            condition.wait_for(lock, std::chrono::seconds(1),
                               [this] { return !tasks.empty() || stop; });
        }
    }
};

}  // namespace kv
