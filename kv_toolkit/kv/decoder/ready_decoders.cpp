#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kv/decoder/decoder_process.h"

namespace kv::decoder {

namespace {

// Decoders started ahead: as many as decodes may run side by side (the one in hand and the one
// loaded ahead). A decoder's start (its libraries) takes some tens of milliseconds of its own.
class ready_decoders {
public:
    ready_decoders() : starter([this] { keep_ready(); }) {}
    ~ready_decoders() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        starter.join();
    }

    std::unique_ptr<decoder_process> take() {
        std::unique_ptr<decoder_process> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (ready.empty()) return nullptr;
            taken = std::move(ready.front());
            ready.pop_front();
        }
        changed.notify_all();
        return taken;
    }

private:
    static constexpr std::size_t kept = 2;

    void keep_ready() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || ready.size() < kept; });
            if (stopping) return;
            lock.unlock();
            auto started = std::make_unique<decoder_process>();
            lock.lock();
            // One that could not start is not kept: the caller starts its own and says why.
            if (!started->started()) {
                changed.wait(lock, [this] { return stopping; });
                return;
            }
            ready.push_back(std::move(started));
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<decoder_process>> ready;
    bool stopping = false;
    std::thread starter;
};

}  // namespace

std::unique_ptr<decoder_process> ready_decoder() {
    static ready_decoders decoders;
    if (std::unique_ptr<decoder_process> taken = decoders.take()) return taken;
    return std::make_unique<decoder_process>();
}

}  // namespace kv::decoder
