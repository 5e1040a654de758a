#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace kv {

// Sits on a stream (std::cout, std::cerr) and passes every chunk written to it first to a copy
// target and then, unchanged, to the buffer the stream had before. Chunks end at 1022
// characters or at each flush. Every entry point runs under the given mutex, which also guards
// the copy target, so any thread may write to the stream.
template <typename Char, typename Traits = std::char_traits<Char>>
class copy_streambuf : public std::basic_streambuf<Char, Traits> {
public:
    using int_type = typename Traits::int_type;
    using ostream_type = std::basic_ostream<Char, Traits>;
    static constexpr int chunk_size = 1022;

    copy_streambuf(ostream_type& stream, ostream_type& copy_target, std::mutex& mutex)
        : previous(stream.rdbuf()), stream(&stream), copy_target(&copy_target), mutex(&mutex) {
        // No put area: every write reaches overflow or xsputn, both of which lock.
        this->setp(nullptr, nullptr);
        stream.rdbuf(this);
    }

    copy_streambuf(const copy_streambuf&) = delete;
    copy_streambuf& operator=(const copy_streambuf&) = delete;

    // Passes on what is still waiting, then gives the stream its own buffer back.
    ~copy_streambuf() override {
        {
            std::lock_guard<std::mutex> lock(*mutex);
            flush_chunk();
        }
        stream->rdbuf(previous);
    }

protected:
    int_type overflow(int_type c) override {
        std::lock_guard<std::mutex> lock(*mutex);
        if (Traits::eq_int_type(c, Traits::eof())) {
            flush_chunk();
            return Traits::not_eof(c);
        }
        put(Traits::to_char_type(c));
        return c;
    }

    std::streamsize xsputn(const Char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(*mutex);
        for (std::streamsize i = 0; i < n; ++i) put(s[i]);
        return n;
    }

    int sync() override {
        std::lock_guard<std::mutex> lock(*mutex);
        flush_chunk();
        return 0;
    }

private:
    void put(Char c) {
        buffer[used++] = c;
        if (used == chunk_size) flush_chunk();
    }

    // The chunk counts up to its first NUL, for the copy and for the console alike.
    void flush_chunk() {
        if (used == 0) return;
        buffer[used] = Char();
        const std::basic_string<Char, Traits> chunk(buffer);
        used = 0;
        copy_target->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Written straight to the previous buffer: swapping the stream's buffer back and forth
        // would race with other threads that use the stream.
        previous->sputn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        previous->pubsync();
    }

    Char buffer[1024];
    int used = 0;
    std::basic_streambuf<Char, Traits>* previous;
    ostream_type* stream;
    ostream_type* copy_target;
    std::mutex* mutex;
};

}  // namespace kv
