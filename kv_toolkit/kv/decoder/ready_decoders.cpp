#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "kv/decoder/decoder_process.h"
#include "kv/decoder/isolated_decode.h"

namespace kv::decoder {

namespace {

// A decoder started ahead, and the decoders to end. A decoder's start (its libraries) takes some
// tens of milliseconds: the next one is started as soon as the ready one is taken, while its
// file decodes. A batch decodes one file at a time (the next one loads once this one's pixels
// are in memory), so one is kept ready: a decode beside it gets a decoder started for it. Every
// decoder decodes one file; it is ended here, where its kill and its end (the release of its
// memory) cost the decoding thread nothing.
//
// Where the starter thread cannot be started (a limit on the user's threads), no decoder is kept
// ready and each is ended by the thread that is done with it.
class ready_decoders {
public:
    ready_decoders() {
        try {
            starter = std::thread([this] { keep_ready(); });
        } catch (const std::system_error&) {
        }
    }
    ~ready_decoders() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (starter.joinable()) starter.join();
    }

    // The ready decoder, or none: one that has ended while it waited (the kernel's
    // out-of-memory killer, say) is not given, as one that could not start is tried again.
    std::unique_ptr<decoder_process> take() {
        if (!starter.joinable()) return nullptr;
        std::unique_ptr<decoder_process> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            taken = std::move(ready);
            start_failed = false;
        }
        changed.notify_all();
        if (taken && !taken->lives()) {
            end(std::move(taken));
            return nullptr;
        }
        return taken;
    }

    void end(std::unique_ptr<decoder_process> decoder) {
        if (!starter.joinable()) return;  // ended here, by its destructor
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;  // ended here, by its destructor
            to_end.push_back(std::move(decoder));
        }
        changed.notify_all();
    }

private:
    void keep_ready() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(
                lock, [this] { return stopping || (!ready && !start_failed) || !to_end.empty(); });
            if (stopping) break;
            // The next file's decoder first: ending one waits for the kernel to free its memory.
            if (!ready && !start_failed) {
                lock.unlock();
                auto started = std::make_unique<decoder_process>(true);
                lock.lock();
                // One that could not start is not kept: the caller starts its own and says why,
                // and the next take() asks for another try.
                if (started->started())
                    ready = std::move(started);
                else
                    start_failed = true;
                continue;
            }
            std::unique_ptr<decoder_process> ending = std::move(to_end.front());
            to_end.pop_front();
            lock.unlock();
            ending.reset();
            lock.lock();
        }
        ready.reset();
        to_end.clear();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<decoder_process> ready;
    std::deque<std::unique_ptr<decoder_process>> to_end;
    bool start_failed = false;
    bool stopping = false;
    std::thread starter;
};

ready_decoders& decoders() {
    static ready_decoders kept;
    return kept;
}

}  // namespace

void start_decoders_ahead() {
    decoders();
}

std::unique_ptr<decoder_process> ready_decoder() {
    if (std::unique_ptr<decoder_process> taken = decoders().take()) return taken;
    return std::make_unique<decoder_process>();
}

void end_decoder(std::unique_ptr<decoder_process> decoder) {
    decoders().end(std::move(decoder));
}

}  // namespace kv::decoder
