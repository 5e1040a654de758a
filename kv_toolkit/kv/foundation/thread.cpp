/*
 * Runs a stored function on a platform thread that calls run on this object, which then clears the
 * function, raises finished and stop and calls the finish callbacks; start_or_run calls run on the
 * caller where no thread can be created.
 */
#include "kv/foundation/thread.h"

#include <mutex>
#include <system_error>

namespace kv {

int32_t next_thread_id() {
    static std::mutex mutex;
    static int32_t counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    return ++counter;
}

thread::thread() : id(next_thread_id()), finished(true), stop(false) {}

thread::thread(const std::function<void(thread&)>& function) : thread() {
    start(function);
}

thread::~thread() {
    for (auto& callback : on_destroy) callback();
    for (auto& callback : on_destroy_with_thread) callback(*this);
    stop = true;
    join();
}

void thread::start(const std::function<void(thread&)>& function) {
    finished = false;
    stop = false;
    this->function = function;
    try {
        // The new thread calls run on this object; the destructor joins it before the members go.
        handle = std::make_shared<std::thread>(&thread::run, this);
    } catch (...) {
        // No thread: the object is as after a finished function, the previous handle kept.
        this->function = nullptr;
        stop = true;
        finished = true;
        throw;
    }
}

bool thread::start_or_run(const std::function<void(thread&)>& function) {
    try {
        start(function);
        return true;
    } catch (const std::system_error&) {
        // start's failure left stop and finished set and no function: restore a started state
        // before running here.
        finished = false;
        stop = false;
        this->function = function;
        run();
        return false;
    }
}

void thread::join() {
    if (handle && handle->joinable()) handle->join();
}

void thread::run() {
    if (!function) throw std::bad_function_call();
    function(*this);
    function = nullptr;
    finished = true;
    stop = true;
    for (auto& callback : on_finish) callback();
    for (auto& callback : on_finish_with_thread) callback(*this);
}

thread_wait::thread_wait(const std::function<void(thread&)>& function) : thread(function) {}

thread_wait::~thread_wait() {
    // Waits before ~thread raises stop, so the function ends on its own; the base's join then has
    // nothing left.
    join();
}

}  // namespace kv
