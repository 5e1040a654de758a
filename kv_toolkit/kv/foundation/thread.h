#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kv {

// Process-wide thread numbers: 1 for the first call, then counting up. Any thread may call it.
int32_t next_thread_id();

// A worker thread object running one function that takes the object itself. Neither copyable
// nor movable: a std::vector<kv::thread> is made at its final size and never grows.
class thread {
public:
    thread();
    explicit thread(const std::function<void(thread&)>& function);
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;
    // Runs the destroy callbacks, requests a stop and waits for the function to return.
    ~thread();

    // Only while no earlier start is running or unjoined. Throws std::system_error where no
    // thread can be started (a limit on the user's threads, say); the object stays finished.
    void start(const std::function<void(thread&)>& function);
    // As start; where no thread can be started, runs the function on the calling thread before
    // it returns (false then).
    bool start_or_run(const std::function<void(thread&)>& function);
    void join();
    // The body of the platform thread that start creates.
    void run();

    std::shared_ptr<std::thread> handle;
    int32_t id;
    // True while no function runs.
    std::atomic<bool> finished;
    // The stop request a long-running function polls; also set once the function has returned.
    std::atomic<bool> stop;
    // Destroy callbacks run on the destroying thread, finish callbacks on the thread itself
    // after the function; append them before destruction or before the start respectively.
    std::vector<std::function<void()>> on_destroy;
    std::vector<std::function<void(thread&)>> on_destroy_with_thread;
    std::vector<std::function<void()>> on_finish;
    std::vector<std::function<void(thread&)>> on_finish_with_thread;
    std::function<void(thread&)> function;
};

// Starts at construction; its destructor waits for the function to end by itself before it
// sets stop, so the function must return on its own.
class thread_wait : public thread {
public:
    explicit thread_wait(const std::function<void(thread&)>& function);
    virtual ~thread_wait();
};

}  // namespace kv
