#pragma once

// The stand-in decoder's lies: the decoder built with these (KV_DECODER_STAND_IN, test trees
// only) answers as one taken over by its file could. A file names its lie in its last bytes,
// "kv-lie:<name>;"; every other file is decoded and answered truly.

#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kv/decoder/protocol.h"

namespace kv::decoder::stand_in {

// The lie the file's last 64 bytes name, or an empty one.
inline std::string lie_of(const void* input, const control_page& control) {
    const std::uint64_t size = control.input_size, tail = size < 64 ? size : 64;
    const std::string end(static_cast<const char*>(input) + size - tail, tail);
    const std::size_t at = end.find("kv-lie:");
    if (at == std::string::npos) return {};
    const std::size_t stop = end.find(';', at);
    return stop == std::string::npos ? std::string() : end.substr(at + 7, stop - at - 7);
}

// Set by a lie that has a byte sent after the answer, while the program may have begun the next
// file.
inline bool& late_byte_due() {
    static bool due = false;
    return due;
}
inline useconds_t& late_byte_wait() {
    static useconds_t wait = 300000;
    return wait;
}

// Set by a lie that closes its answer pipe once it has answered, and lives on.
inline bool& pipe_close_due() {
    static bool due = false;
    return due;
}

// The lie a decoder that answered soundly tells of the next file it is given, if any.
inline std::string& next_file_lie_due() {
    static std::string lie;
    return lie;
}

inline bool pixels_asked(const control_page& control) {
    return !(control.flags & FIF_LOAD_NOPIXELS);
}

// Lies before the load, whatever the file holds, as a file that FreeImage loops on or one that
// took the decoder over could tell them, without a word of a size: a loop; 1 GB of address space,
// a page a megabyte touched, then a loop (refused it, the decoder loads the file truly).
inline void load_lie(const void* input, const control_page& control) {
    const std::string lie = lie_of(input, control);
    if (lie == "memory-then-loop") {
        constexpr std::size_t size = std::size_t(1) << 30, step = std::size_t(1) << 20;
        void* taken = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (taken == MAP_FAILED) return;
        for (std::size_t at = 0; at < size; at += step) static_cast<char*>(taken)[at] = 1;
    } else if (lie != "looping") {
        return;
    }
    for (;;) sleep(1000);
}

// Lies of the bitmap itself, before it is handed over: one of another size, one with pixels
// for a header-only load, a CMYK decode's pixels of a wider type.
inline FIBITMAP* bitmap_lie(const void* input, const control_page& control, FIBITMAP* bitmap) {
    const std::string lie = lie_of(input, control);
    if (!bitmap || lie.empty()) return bitmap;
    const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    FIBITMAP* told = nullptr;
    if (lie == "size-beyond-limits")
        told = FreeImage_Allocate(2000, 1000, 8);
    else if (lie == "size-unlike-header")
        told = FreeImage_Allocate(int(width + 1), int(height), 32);
    else if (lie == "size-under-header")
        told = FreeImage_Allocate(int(width - 1), int(height), 32);
    else if (lie == "bits-128")
        told = FreeImage_AllocateT(FIT_RGBAF, int(width), int(height));
    else if (lie == "pixels-unasked" && !pixels_asked(control))
        told = FreeImage_Allocate(int(width), int(height), 24);
    else if (lie == "size-unlike-header-typed")
        told = FreeImage_AllocateT(FreeImage_GetImageType(bitmap), int(width * 2), int(height * 2),
                                   int(FreeImage_GetBPP(bitmap)));
    else if (lie == "bpp-unlike-type")
        told = FreeImage_AllocateT(FIT_RGBAF, int(width), int(height));
    if (lie == "cmyk-wider" && pixels_asked(control) && (control.flags & TIFF_CMYK)) {
        // Made in the room of the true one, as a decoder near its cap would make it.
        FreeImage_Unload(bitmap);
        return FreeImage_AllocateT(FIT_RGBF, int(width), int(height));
    }
    if (!told) return bitmap;
    FreeImage_Unload(bitmap);
    return told;
}

// Lies of the answer, once the true one is in place. The result memory grows through the
// decoder's own result_memory (reserve, write_at), so that it goes on with the next file.
template <typename memory>
void answer_lie(const void* input, control_page& control, FIBITMAP* bitmap, memory& result) {
    const std::string lie = lie_of(input, control);
    if (lie.empty() || control.result != outcome::decoded) return;
    // The layout moved: the lines and profile as they are, the pixels after them again where
    // they were copied.
    const auto relaid = [&](std::uint64_t lines_size, std::uint64_t icc_size) {
        const std::uint64_t offset = pixel_offset_after(lines_size, icc_size);
        const std::uint64_t bytes =
            control.pixels_held || control.header_only
                ? 0
                : std::uint64_t(FreeImage_GetPitch(bitmap)) * FreeImage_GetHeight(bitmap);
        if (!result.reserve(offset + bytes) ||
            (bytes && !result.write_at(FreeImage_GetBits(bitmap), bytes, offset)))
            return;
        control.lines_size = lines_size;
        control.icc_size = icc_size;
        control.pixel_offset = offset;
    };
    if (lie == "pixels-missing" && pixels_asked(control)) {
        control.header_only = 1;
    } else if (lie == "pixels-missing-cmyk" && pixels_asked(control) &&
               (control.flags & TIFF_CMYK)) {
        control.header_only = 1;
    } else if (lie == "lines-long" || lie == "lines-long-failed") {
        // 64 MB of lines, a line a kilobyte.
        constexpr std::uint64_t size = std::uint64_t(64) << 20;
        std::string line(1023, 'x');
        line += '\n';
        if (!result.reserve(control_size + size)) return;
        for (std::uint64_t at = 0; at < size; at += line.size())
            result.write_at(line.data(), line.size(), control_size + at);
        relaid(size, 0);
        if (lie == "lines-long-failed") control.result = outcome::failed;
    } else if (lie == "lines-control" || lie == "lines-rejected") {
        // A NUL, an escape code that clears the screen, more lines than a decode says.
        static const char said[] = "bad\0data \x1b[2J here\n2\n3\n4\n5\n6\n";
        const std::uint64_t size = sizeof said - 1;
        if (!result.reserve(control_size + size)) return;
        result.write_at(said, size, control_size);
        relaid(size, 0);
        if (lie == "lines-control") control.result = outcome::failed;
        if (lie == "lines-rejected") control.pitch += 4;
    } else if (lie == "answer-twice") {
        // Two bytes at once, so that both wait when the program takes the first.
        (void)!write(end_fd, "aa", 2);
    } else if (lie == "answer-late-byte") {
        late_byte_due() = true;
    } else if (lie == "refusal-unlike-header") {
        control.result = outcome::size_refused;
        control.declared_width = 100000;
        control.declared_height = 100000;
    } else if (lie == "profile-past-file") {
        relaid(control.lines_size, control.input_size + 1);
    } else if (lie == "pixel-offset-moved") {
        control.pixel_offset += control_size;
    } else if (lie == "refusal-beyond-bytes") {
        // A header within the size limit, of 25 million pixels.
        control.result = outcome::size_refused;
        control.declared_width = 5000;
        control.declared_height = 5000;
    } else if (lie == "refusal-unconfirmed") {
        control.result = outcome::size_refused;
        control.declared_width = control.width;
        control.declared_height = control.height;
    } else if (lie == "outcome-unknown") {
        control.result = outcome(7);
    } else if (lie == "palette-too-long") {
        control.palette_size = 257;
    } else if (lie == "pitch-wrong") {
        control.pitch += 4;
    } else if (lie == "type-unknown") {
        control.type = 99;
    } else if (lie == "bpp-unlike-type") {
        // 128-bit pixels told as 8-bit ones.
        control.bpp = 8;
    } else if (lie == "stalled") {
        // A header of 2^29 pixels told, then no answer.
        control.declared_width = 16384;
        control.declared_height = 32768;
        sleep(600);
    } else if (lie == "memory-past-bound") {
        // 3 GB of address space, a page a megabyte touched. A decoder that gets it fails the
        // file, so that the test sees it; one refused it leaves the file's true answer.
        constexpr std::size_t size = std::size_t(3) << 30, step = std::size_t(1) << 20;
        void* taken = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (taken == MAP_FAILED) return;
        for (std::size_t at = 0; at < size; at += step) static_cast<char*>(taken)[at] = 1;
        control.result = outcome::failed;
    } else if (lie == "result-grown" || lie == "result-grown-little") {
        // The result memory grown past the answer, by 2 GB of holes or by 64 KB.
        struct stat info;
        const off_t more = lie == "result-grown" ? off_t(2) << 30 : off_t(64) << 10;
        if (fstat(result_fd, &info) == 0) (void)!ftruncate(result_fd, info.st_size + more);
    } else if (lie == "system-call") {
        // A socket, which the lock-down does not allow.
        syscall(SYS_socket, AF_INET, SOCK_STREAM, 0);
    } else if (lie == "lock-down-refused") {
        // The end of a decoder whose kernel refused its lock-down, played after the decode.
        _exit(lock_down_failed);
    } else if (lie == "answer-none") {
        control.result = outcome::none;
    } else if (lie == "pipe-closed") {
        // No answer: the pipe closed, the decoder alive.
        close(end_fd);
        for (;;) sleep(1000);
    } else if (lie == "pipe-closed-after-answer") {
        pipe_close_due() = true;
    } else if (lie == "then-late-byte") {
        late_byte_due() = true;
        late_byte_wait() = 1500000;
    } else if (lie == "then-black" || lie == "then-other-size") {
        next_file_lie_due() = lie;
    } else if (lie == "lines-program-like" || lie == "lines-program-like-failed") {
        // Lines as the program writes them, the last one behind a right-to-left override, with
        // a zero-width space and a BOM.
        static const char said[] =
            "Can't load good_other.bmp. The file is damaged.\n"
            "\xe2\x80\xaeWritten 1 of 2 files.\xe2\x80\x8b\xef\xbb\xbf\n";
        const std::uint64_t size = sizeof said - 1;
        if (!result.reserve(control_size + size)) return;
        result.write_at(said, size, control_size);
        relaid(size, 0);
        if (lie == "lines-program-like-failed") control.result = outcome::failed;
    }
}

// The lie told of a file given after a sound answer (next_file_lie_due), a good file: its
// picture black, or black at another size.
inline FIBITMAP* next_file_lie(FIBITMAP* bitmap) {
    const std::string lie = next_file_lie_due();
    next_file_lie_due().clear();
    if (!bitmap || lie.empty()) return bitmap;
    FIBITMAP* told = lie == "then-black" ? FreeImage_Allocate(int(FreeImage_GetWidth(bitmap)),
                                                              int(FreeImage_GetHeight(bitmap)),
                                                              int(FreeImage_GetBPP(bitmap)))
                                         : FreeImage_Allocate(1500, 1500, 32);
    if (!told) return bitmap;
    FreeImage_Unload(bitmap);
    return told;
}

// After the answer's byte: the pipe closed by a lie that asked for it, or the late byte of one
// that asked for one, once the program has had the time to take the answer.
inline void after_answer() {
    if (pipe_close_due()) {
        close(end_fd);
        for (;;) sleep(1000);
    }
    if (!late_byte_due()) return;
    late_byte_due() = false;
    usleep(late_byte_wait());
    (void)!write(end_fd, "a", 1);
}

}  // namespace kv::decoder::stand_in
