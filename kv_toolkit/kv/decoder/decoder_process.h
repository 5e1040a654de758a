#pragma once

#include <QByteArray>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kv/decoder/file_origin.h"
#include "kv/decoder/protocol.h"
#include "kv/decoder/shared_mapping.h"

namespace kv::decoder {

// One decoder process. Started ahead, it loads its libraries and waits; begin() hands it a
// file's bytes in a memory file and the control page filled in by the caller; wait() waits for
// its answer with a time bound. It decodes one file: a file that took it over decides nothing of
// the next. It is ended (SIGKILL) and reaped when it passes a bound, or when this object goes.
class decoder_process {
public:
    // kept: started ahead, by the thread that keeps a decoder ready.
    explicit decoder_process(bool kept = false);
    ~decoder_process();
    decoder_process(const decoder_process&) = delete;
    decoder_process& operator=(const decoder_process&) = delete;

    // Started, and not known to have ended.
    bool started() const { return child > 0 && !reaped; }
    // Started and not ended: one that has ended (killed while it waited) is reaped.
    bool lives();
    pid_t pid() const { return child; }
    bool kept() const { return kept_ready; }
    const std::string& start_error() const { return error; }

    // False, with start_error() saying why, when the file could not be handed over: also where
    // the decoder has had a file, or has sent a byte before it had one. The
    // decoder maps the file from its origin where it can, else its bytes are copied into the
    // memory file. The decoder's mapped memory is capped at address_space bytes from now on (a
    // decoder kept from an earlier file at that file's cap, where it was larger: it holds that
    // memory), the size of the memory files it writes at result_size bytes. Its soft CPU-time
    // limit is raised to the hard one.
    bool begin(const QByteArray& file, const file_origin& origin, std::uint64_t address_space,
               std::uint64_t result_size, const std::function<void(control_page&)>& request);

    // Asks the decoder, which answered with its pixels held, to copy them into the result
    // memory; wait() waits for that answer as for the first.
    bool ask_for_pixels();

    // Tells the decoder that the first bytes of its held pixels are read (more than it was told
    // last): it gives their pages back, without an answer. Never waits: a decoder that does not
    // take the word keeps its pages until it is ended.
    void tell_pixels_read(std::uint64_t bytes);

    struct ending {
        bool answered = false;       // the answer is in the control page; the decoder waits on
        bool answered_more = false;  // it sent more than its one byte with the answer
        bool timed_out = false;
        bool closed_alive = false;  // timed out after it closed its answer pipe unanswered
        bool stopped = false;       // timed out at the program's stop (stop_all_within)
        int signal = 0;             // the signal that ended it, or 0
        int status = 0;             // its exit status when it exited
        std::int64_t cpu_ms = 0;    // the CPU time it used, once reaped
        std::uint64_t cpu_limit_seconds = 0;  // its hard CPU-time limit, 0 for none
    };
    // Waits for the decoder's answer or its end, or ends it once seconds have passed since
    // begin() or the program's stop has come, also where it closed its answer pipe and lives
    // on. The bound is the caller's: nothing the decoder writes moves it.
    ending wait(int seconds);

    // The program is stopping: from ms milliseconds from now on, every wait ends at once, its
    // decoder ended. The earliest stop counts. Thread-safe.
    static void stop_all_within(int ms);
    // Whether the program's stop has come.
    static bool past_stop();

    // A copy of the control page, to be read once the decoder has answered or ended.
    control_page control() const;
    // size bytes of the answer from offset on in the result memory, as the decoder left them:
    // valid until the next call or begin(). nullptr when they lie past its end.
    const char* answer_bytes(std::uint64_t offset, std::uint64_t size);
    // The answer's bytes from offset on read into the buffers, as preadv reads them (the bytes
    // read, or -1 with errno); past its end, none. They are read through no view.
    ssize_t read_answer(const iovec* into, int count, std::uint64_t offset) const;
    // The pages of the result memory from the one that holds byte from to byte to given back to
    // the system, whole pages alone: every byte of them before to is read, and read no more.
    void answer_read(std::uint64_t from, std::uint64_t to) const;
    // The result memory's size, which the decoder sets.
    std::uint64_t answer_size() const;
    // The memory files' bytes, which the decoder maps beside its own memory.
    std::uint64_t shared_bytes() const;

private:
    void fail(const char* what);
    // Whether the decoder has ended, reaped, by the deadline (steady milliseconds).
    bool reaped_by(std::int64_t deadline, int& status);
    bool byte_waits();
    bool write_input(const char* data, std::uint64_t size);
    bool send(char byte, int file, int flags = 0);

    int input = -1;
    int result = -1;
    std::uint64_t input_size = 0;  // the memory file's, which only grows
    shared_mapping input_view{PROT_READ | PROT_WRITE};
    shared_mapping result_view{PROT_READ};
    int end_read = -1;
    int start_write = -1;
    control_page* page = nullptr;
    pid_t child = -1;
    bool reaped = false;
    bool kept_ready = false;
    std::int64_t begun = 0;
    rlim_t cpu_limit = RLIM_INFINITY;  // its hard CPU-time limit, in seconds
    std::int64_t cpu_used_ms = 0;      // once reaped
    std::string error;
};

// A decoder started ahead and waiting, or a new one. Decoders are started ahead by a thread of
// their own that lives as long as the program: a decoder ends with the thread that started it
// (PR_SET_PDEATHSIG), and the threads that decode come and go.
std::unique_ptr<decoder_process> ready_decoder();
// Ends a decoder after its file, or one that could not take its file: it is killed and reaped
// on the thread that starts them, off the decoding thread's way.
void end_decoder(std::unique_ptr<decoder_process> decoder);

// The decoder executable: beside the running program, else where the build tree made it.
const std::string& decoder_executable();

}  // namespace kv::decoder
