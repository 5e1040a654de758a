#include <condition_variable>
#include <mutex>
#include <thread>

#include "kv/decoder/decoder_process.h"
#include "kv/decoder/isolated_decode.h"

namespace kv::decoder {

namespace {

// A decoder started ahead and kept between files. A decoder's start (its libraries) takes some
// tens of milliseconds, and the first touch of its memory more than a decode of a photo; one
// that has decoded a file soundly keeps both for the next. A batch decodes one file at a time
// (the next one loads once this one's pixels are in memory), so one is kept: a decode beside
// it gets a decoder started for it, ended after its file. A second one kept idle was measured
// to cost the batch more (its start and memory beside the decode) than it saved.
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

    // The kept decoder, or none: one that has ended while it waited (the kernel's out-of-memory
    // killer, say) is replaced, as one that could not start is tried again, for the next file.
    std::unique_ptr<decoder_process> take() {
        std::unique_ptr<decoder_process> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            taken = std::move(ready);
            if (taken && !taken->lives()) alive = false;
            if (!alive) start_failed = false;
        }
        changed.notify_all();
        if (taken && !taken->started()) taken.reset();
        return taken;
    }

    void give_back(std::unique_ptr<decoder_process> decoder, bool sound) {
        if (!decoder->kept()) return;
        const std::lock_guard<std::mutex> lock(mutex);
        if (sound && decoder->started() && !stopping) {
            ready = std::move(decoder);
        } else {
            alive = false;
            changed.notify_all();
        }
    }

private:
    void keep_ready() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || (!alive && !start_failed); });
            if (stopping) return;
            lock.unlock();
            auto started = std::make_unique<decoder_process>(true);
            lock.lock();
            // One that could not start is not kept: the caller starts its own and says why, and
            // the next take() asks for another try.
            if (!started->started()) {
                start_failed = true;
                continue;
            }
            ready = std::move(started);
            alive = true;
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<decoder_process> ready;
    bool alive = false;  // the kept decoder, ready or lent out to a decode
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

void return_decoder(std::unique_ptr<decoder_process> decoder, bool sound) {
    decoders().give_back(std::move(decoder), sound);
}

}  // namespace kv::decoder
