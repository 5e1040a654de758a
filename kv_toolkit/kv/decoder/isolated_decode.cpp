#include "kv/decoder/isolated_decode.h"

#include <sys/resource.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "kv/decoder/decoder_process.h"
#include "kv/decoder/protocol.h"
#include "kv/decoder/reader_types.h"
#include "kv/foundation/escaped_name.h"

// FreeImage's allocation for its plug-ins, which also makes a header without pixels: exported
// by the library, not declared in its public header.
extern "C" FIBITMAP* FreeImage_AllocateHeaderT(BOOL header_only, FREE_IMAGE_TYPE type, int width,
                                               int height, int bpp, unsigned red_mask,
                                               unsigned green_mask, unsigned blue_mask);

namespace kv::decoder {

namespace {

// The decoder's address space: its own needs, the bitmap in the largest type its reader gives
// (a TIFF's in the type its header gives), and what the reader works in beside it (a codec's
// own image and rows), as bitmaps of that size; the memory files are counted apart. Measured
// on files of each format at 3 and 24 megapixels (bench/README.md): an idle decoder peaks at
// 18 MB; beside the file's bytes, JPEG 2000 of 16-bit RGBA takes 3.7 times its bound's bitmap,
// a lossless WebP 3.9 times, every other format at most 2.5 times (a TIFF 2.9 times its
// header's type). The cap gives six times and 256 MB.
constexpr std::uint64_t own_address_space = std::uint64_t(256) << 20;
constexpr std::uint64_t working_bitmaps = 5;
// The lines a decoder may leave in the result memory: far more than any decode says.
constexpr std::uint64_t most_result_lines = std::uint64_t(64) << 20;

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The largest bitmap the decoder may make of the file in bytes, its pixels of that many bytes:
// the size read here; else (a file whose size is not read here) the most pixels the request
// allows, as the program bounds them from the file's bytes.
std::uint64_t bitmap_bound(const decode_request& request, std::uint64_t bytes) {
    const std::uint64_t width = request.declared_width, height = request.declared_height;
    const bool declared = width && height && width <= UINT32_MAX && height <= UINT32_MAX;
    const std::uint64_t pixels = declared ? width * height : request.max_pixels;
    return pixels > request.max_bitmap_bytes / bytes ? request.max_bitmap_bytes : pixels * bytes;
}

// Set once a read of a decoder's memory was refused (a ptrace scope that forbids it, a
// container's filter): from then on decoders copy their pixels into the result memory.
std::atomic<bool> remote_reads_refused{false};

// KV_DECODER_REMOTE_READS=0 refuses every read, as such a system would.
bool remote_reads_forbidden() {
    const char* set = std::getenv("KV_DECODER_REMOTE_READS");
    return set && std::strcmp(set, "0") == 0;
}

// The pixels of the answer into the bitmap, upside down where flipped, a step of rows at a time:
// read(rows, count, at) reads what lies from byte at of the pixels on into the rows, as preadv
// (the bytes read, or -1 with errno), and read_to(bytes) is told after each step how far they
// are read, so that the memory that held them gives them back: they are held once. 0, or the
// error of the read.
template <typename reader, typename progress>
int read_pixels(FIBITMAP* bitmap, bool flipped, reader read, progress read_to) {
    const std::uint64_t pitch = FreeImage_GetPitch(bitmap), height = FreeImage_GetHeight(bitmap);
    constexpr std::uint64_t most_rows = 1024;  // IOV_MAX
    constexpr std::uint64_t step_bytes = std::uint64_t(16) << 20;
    const std::uint64_t rows_a_read = std::clamp<std::uint64_t>(step_bytes / pitch, 1, most_rows);
    iovec rows[most_rows];
    for (std::uint64_t y = 0; y < height;) {
        const std::uint64_t count = std::min(rows_a_read, height - y), bytes = count * pitch;
        // A read moves some 2 GB at most (the kernel's MAX_RW_COUNT): a row of a wide bitmap
        // may take more than one, each going on where the last stopped.
        for (std::uint64_t done = 0; done < bytes;) {
            const std::uint64_t first = done / pitch, into = done % pitch;
            for (std::uint64_t i = first; i < count; ++i)
                rows[i - first] = {
                    FreeImage_GetScanLine(bitmap, int(flipped ? height - 1 - y - i : y + i)),
                    pitch};
            rows[0].iov_base = static_cast<char*>(rows[0].iov_base) + into;
            rows[0].iov_len -= into;
            const ssize_t got = read(rows, int(count - first), y * pitch + done, bytes - done);
            if (got < 0) return errno;
            if (got == 0) return EFAULT;
            done += std::uint64_t(got);
        }
        y += count;
        read_to(y * pitch);
    }
    return 0;
}

// The first byte of the decoder's held pixels read: 0, or the error of the read.
int held_byte_read(const decoder_process& process, const control_page& control) {
    char byte;
    iovec into{&byte, 1}, from{reinterpret_cast<void*>(control.pixel_address), 1};
    const ssize_t got = process_vm_readv(process.pid(), &into, 1, &from, 1, 0);
    return got == 1 ? 0 : got < 0 ? errno : EFAULT;
}

// The decoder's pixels from its memory into the bitmap, the decoder told what it may give back.
int read_held_pixels(decoder_process& process, std::uint64_t address, FIBITMAP* bitmap,
                     bool flipped) {
    const pid_t decoder = process.pid();
    return read_pixels(
        bitmap, flipped,
        [&](const iovec* rows, int count, std::uint64_t at, std::uint64_t size) {
            iovec from{reinterpret_cast<void*>(address + at), size};
            return process_vm_readv(decoder, rows, unsigned(count), &from, 1, 0);
        },
        [&](std::uint64_t bytes) { process.tell_pixels_read(bytes); });
}

// The pixels the decoder copied into the result memory, from offset on (the start of a page),
// into the bitmap, the result memory's pages given back as they are read.
int read_copied_pixels(decoder_process& process, std::uint64_t offset, FIBITMAP* bitmap,
                       bool flipped) {
    std::uint64_t given = 0;
    return read_pixels(
        bitmap, flipped,
        [&](const iovec* rows, int count, std::uint64_t at, std::uint64_t) {
            return process.read_answer(rows, count, offset + at);
        },
        [&](std::uint64_t bytes) {
            process.answer_read(offset + given, offset + bytes);
            given = bytes;
        });
}

// The decoder's last line is looked for in the last most_line_bytes_read bytes of what it wrote.
constexpr std::uint64_t most_line_bytes_read = std::uint64_t(64) << 10;

// Whether a width x height bitmap of bytes_a_pixel is within the size limit the decoder was
// given: its pixels, and its bytes as those of a 32-bit bitmap, or its own where it takes more
// (a 128-bit one: 16 bytes a pixel). Without overflow for any sides.
bool within_limits(std::uint64_t width, std::uint64_t height, const decode_request& request,
                   std::uint64_t bytes_a_pixel = 4) {
    if (!width || !height) return true;
    return width <= std::min(request.max_pixels,
                             request.max_bitmap_bytes / std::max<std::uint64_t>(bytes_a_pixel, 4)) /
                        height;
}

// The size of the answer's bitmap as the header read here declares it: the same, or no larger
// where that size is the largest bitmap the format's load allocates.
bool declared_here(const control_page& control, const decode_request& request) {
    if (!request.declared_width) return true;
    if (request.declared_exact)
        return control.width == request.declared_width && control.height == request.declared_height;
    return control.width <= request.declared_width && control.height <= request.declared_height;
}

// A header without pixels is the answer to a header-only load of a format that has one.
bool header_asked(const decode_request& request) {
    return (request.flags & FIF_LOAD_NOPIXELS) && FreeImage_FIFSupportsNoPixels(request.format);
}

// Whether the description of a decoded bitmap holds together with what was asked and the limits,
// before any of it is used: pixels exactly where asked for (held only where not asked to copy
// them), a pixel type the format's reader gives, a size within the limits at its type's bytes a
// pixel and as the header read here declares it, lines within the result memory, a profile no
// larger than the file, the pixels where the layout puts them.
bool answer_holds(const control_page& control, const decode_request& request,
                  std::uint64_t file_size, std::uint64_t result_size, bool copy_asked) {
    return control.header_only == (header_asked(request) ? 1u : 0u) &&
           !(control.pixels_held && (control.header_only || copy_asked)) && control.width &&
           control.height && reader_gives(request.format, control.type, control.bpp) &&
           within_limits(control.width, control.height, request,
                         pixel_bytes(control.type, control.bpp)) &&
           declared_here(control, request) && control.palette_size <= 256 &&
           control.transparency_count <= 256 && control.lines_size <= result_size &&
           control.icc_size <= file_size &&
           control.pixel_offset == pixel_offset_after(control.lines_size, control.icc_size);
}

// The decoder's words: its last line that says something (a reader says last why it stopped),
// with the lines before it that its message broke off (a library's message that ends in a line
// break leaves what follows it alone on a line), marked as its own, escaped as names are
// (a NUL, an escape code, a line break or a bidi override of its own would steer or disguise
// the program's lines) and cut as a file's text is (escaped_cut); none where it said nothing.
// False when they lie past the result memory's end.
bool take_words(const control_page& control, decoder_process& process, std::string& words) {
    const std::uint64_t size = control.lines_size;
    if (size > process.answer_size()) return false;
    const std::uint64_t read = std::min(size, most_line_bytes_read);
    const char* said = process.answer_bytes(control_size + size - read, read);
    if (!said) return false;
    std::string_view text(said, std::size_t(read));
    words.clear();
    const auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    const auto says = [](std::string_view line) {
        return std::any_of(line.begin(), line.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    std::string line;
    while (!says(line)) {
        while (!text.empty() && blank(text.back())) text.remove_suffix(1);
        if (text.empty()) break;
        const std::size_t start = text.find_last_of('\n') + 1;  // 0 where there is none
        line.insert(0, text.substr(start));
        text.remove_suffix(text.size() - start);
    }
    if (line.empty()) return true;
    words = "the decoder said: " + escaped_cut(line);
    return true;
}

// The answer's bitmap with its palette, transparency, resolution and profile; none where its
// profile lies past the result memory.
fi_bitmap finished(fi_bitmap bitmap, const control_page& control, decoder_process& process) {
    if (RGBQUAD* palette = FreeImage_GetPalette(bitmap.get()))
        std::memcpy(palette, control.palette,
                    std::min(control.palette_size, FreeImage_GetColorsUsed(bitmap.get())) *
                        sizeof(RGBQUAD));
    if (control.transparency_count)
        FreeImage_SetTransparencyTable(bitmap.get(), const_cast<BYTE*>(control.transparency),
                                       int(control.transparency_count));
    FreeImage_SetTransparent(bitmap.get(), control.transparent ? TRUE : FALSE);
    FreeImage_SetDotsPerMeterX(bitmap.get(), control.dots_per_meter_x);
    FreeImage_SetDotsPerMeterY(bitmap.get(), control.dots_per_meter_y);
    if (control.icc_size) {
        const char* icc = process.answer_bytes(control_size + control.lines_size, control.icc_size);
        if (!icc) return nullptr;
        if (FIICCPROFILE* record = FreeImage_CreateICCProfile(bitmap.get(), const_cast<char*>(icc),
                                                              long(control.icc_size)))
            record->flags = WORD(control.icc_flags);
    }
    return bitmap;
}

// The bitmap that the control page and the bytes after it describe, or none where the answer
// does not hold together (answer_holds) or the request's answer_allowed refuses it, asked of a
// header without pixels (*caller_refused set then, before a pixel is read). *refused is set where
// its pixels could not be read from the decoder's memory for want of the right.
fi_bitmap rebuilt(const control_page& control, decoder_process& process,
                  const decode_request& request, std::uint64_t file_size, bool copy_asked,
                  std::string& words, bool* refused, bool* caller_refused) {
    if (!take_words(control, process, words) || control.result != outcome::decoded ||
        !answer_holds(control, request, file_size, process.answer_size(), copy_asked))
        return nullptr;

    const bool pixels = !control.header_only;
    const bool flipped = request.flipped;
    // The bitmap as FreeImage makes one of the answer's type, bits and size, without pixels: the
    // answer's pitch is its, and the caller asks about it.
    fi_bitmap header(FreeImage_AllocateHeaderT(
        TRUE, FREE_IMAGE_TYPE(control.type), int(control.width), int(control.height),
        int(control.bpp), control.red_mask, control.green_mask, control.blue_mask));
    if (!header || FreeImage_GetWidth(header.get()) != control.width ||
        FreeImage_GetHeight(header.get()) != control.height ||
        FreeImage_GetPitch(header.get()) != control.pitch)
        return nullptr;
    if (!pixels) return finished(std::move(header), control, process);
    if (request.answer_allowed && !request.answer_allowed(header.get())) {
        *caller_refused = true;
        return nullptr;
    }
    if (control.pixels_held) {
        // Whether this process may read the decoder's memory, asked of its first byte before
        // the bitmap is made.
        const int error = remote_reads_forbidden() ? EPERM : held_byte_read(process, control);
        *refused = error == EPERM || error == ENOSYS;
        if (error) return nullptr;
    }
    // Over pixels that are taken as they are read: the decoder gives back what is read, so that
    // the two hold them once.
    fi_bitmap bitmap = bitmap_over_own_pixels(
        FREE_IMAGE_TYPE(control.type), control.width, control.height, control.bpp, control.pitch,
        control.red_mask, control.green_mask, control.blue_mask);
    if (!bitmap) return nullptr;
    // Copied upside down where the caller wants the rows top-down: the copy is the flip.
    if (control.pixels_held) {
        if (read_held_pixels(process, control.pixel_address, bitmap.get(), flipped) != 0)
            return nullptr;
    } else {
        const std::uint64_t bytes = std::uint64_t(control.pitch) * control.height;
        if (control.pixel_offset > process.answer_size() ||
            bytes > process.answer_size() - control.pixel_offset ||
            read_copied_pixels(process, control.pixel_offset, bitmap.get(), flipped) != 0)
            return nullptr;
    }
    return finished(std::move(bitmap), control, process);
}

// The decoder's cap: the largest bitmap and its reader's work beside it, the memory files it
// maps (the file's bytes, the last answers) and what it needs itself; never more than the
// memory a load is held to, nor than this process allows itself.
std::uint64_t address_space_for(std::uint64_t bitmap_bytes, std::uint64_t shared_bytes,
                                std::uint64_t memory_bound) {
    std::uint64_t cap = bitmap_bytes;
    for (std::uint64_t i = 0; i < working_bitmaps; ++i) cap = saturated_sum(cap, bitmap_bytes);
    for (const std::uint64_t more : {shared_bytes, own_address_space})
        cap = saturated_sum(cap, more);
    if (memory_bound && memory_bound < cap) cap = memory_bound;
    rlimit own{};
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_cur != RLIM_INFINITY && own.rlim_cur < cap)
        cap = own.rlim_cur;
    return cap;
}

std::string signal_name(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

// The kernel ends a process at its hard CPU-time limit with SIGKILL, as it ends one out of memory
// or one killed by hand: where a limit is set, the line gives the time used and the limit.
std::string cpu_time_said(const decoder_process::ending& end) {
    if (!end.cpu_limit_seconds || end.signal != SIGKILL) return {};
    char used[32];
    std::snprintf(used, sizeof used, "%.1f", double(end.cpu_ms) / 1000);
    return std::string(" after ") + used + " s of CPU time; its CPU-time limit is " +
           std::to_string(end.cpu_limit_seconds) + " s";
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// The decoder's bounds on a file: the address space it may map, the result memory it may fill.
struct bounds {
    std::uint64_t address_space = 0;
    std::uint64_t result_size = 0;
};

// An allocation refused by the decoder's memory cap.
std::string out_of_memory_line(const bounds& bound) {
    return "ran out of memory (it may map " + megabytes(bound.address_space) + ")";
}

// What ended a decoder that gave no answer, where its own bounds or its lock-down did, in their
// words: its allocation refused by its memory cap, a system call its lock-down refuses
// (SIGSYS), result memory grown past its bound (SIGXFSZ), a lock-down it could not set up.
std::string unanswered_ending(const decoder_process::ending& end, bool out_of_memory,
                              const bounds& bound) {
    if (out_of_memory) return out_of_memory_line(bound);
    if (end.signal == SIGSYS)
        return "was ended by its lock-down, at a system call that the lock-down does not allow "
               "(SIGSYS)";
    if (end.signal == SIGXFSZ)
        return "was ended at its bound on the memory it answers in, " +
               megabytes(bound.result_size) + " (SIGXFSZ)";
    if (end.signal) return "was ended by signal " + signal_name(end.signal) + cpu_time_said(end);
    if (end.status == lock_down_failed)
        return "could not lock itself down (it needs a Linux kernel with seccomp)";
    return "ended with status " + std::to_string(end.status) + " before it answered";
}

// The result memory an answer takes, to the page: its lines and profile, and its pixels where
// they were copied into it. The decoder grows it to that and no further.
std::uint64_t result_needed(const control_page& control) {
    const bool copied =
        control.result == outcome::decoded && !control.header_only && !control.pixels_held;
    const std::uint64_t end =
        control.result == outcome::decoded
            ? saturated_sum(control.pixel_offset,
                            copied ? std::uint64_t(control.pitch) * control.height : 0)
            : saturated_sum(control_size, control.lines_size);
    return saturated_sum(end, control_size - 1) / control_size * control_size;
}

// Hands the decoder the file and the request, within the bounds it is given (*given). Its
// address space follows the pixel type the header gives, where it gives one. The result memory
// it may fill: the lines, a profile no larger than the file, the largest bitmap of any type of
// the format's reader.
bool begin_decode(decoder_process& process, const QByteArray& file, const decode_request& request,
                  bool copy_asked, bounds* given) {
    const std::uint64_t largest = largest_pixel_bytes(request.format),
                        file_size = std::uint64_t(file.size());
    const std::uint64_t bitmap_bytes = bitmap_bound(request, largest);
    const std::uint64_t typed_bytes = request.pixel_bytes && request.pixel_bytes < largest
                                          ? bitmap_bound(request, request.pixel_bytes)
                                          : bitmap_bytes;
    given->address_space =
        address_space_for(typed_bytes, file_size + process.shared_bytes(), request.memory_bound);
    given->result_size =
        saturated_sum(pixel_offset_after(most_result_lines, file_size), bitmap_bytes);
    const auto fill = [&](control_page& control) {
        control.format = std::uint32_t(request.format);
        control.flags = request.flags;
        control.max_pixels = request.max_pixels;
        control.max_bitmap_bytes = request.max_bitmap_bytes;
        control.pixels_copied = copy_asked ? 1 : 0;
    };
    return process.started() &&
           process.begin(file, request.origin, given->address_space, given->result_size, fill);
}

}  // namespace

int decode_seconds(std::uint64_t pixels) {
    if (const char* set = std::getenv("KV_DECODE_SECONDS")) {
        const long seconds = std::strtol(set, nullptr, 10);
        if (seconds > 0 && seconds < INT_MAX) return int(seconds);
    }
    // The slowest format, JPEG 2000, decodes some 2 million pixels a second on a busy machine
    // (bench/README.md); the bound gives it half that speed, and three seconds more: a decoder
    // is started ahead, so the bound counts its decode alone.
    constexpr std::uint64_t pixels_per_second = std::uint64_t(1) << 20;
    constexpr std::uint64_t largest = std::uint64_t(1) << 29;
    return 3 + int((pixels < largest ? pixels : largest) / pixels_per_second);
}

void stop_within(int ms) {
    decoder_process::stop_all_within(ms);
}

isolated_result decode_isolated(const QByteArray& file, const decode_request& request) {
    static const char* const not_holding = "gave an answer that does not hold together";
    static const char* const stopped = "was ended as the program stopped";
    isolated_result answer;
    if (decoder_process::past_stop()) {
        answer.failure = stopped;
        return answer;
    }
    bool copy_asked = remote_reads_refused;
    std::unique_ptr<decoder_process> process = ready_decoder();
    // The result memory as the decoder has it before the file: an answer grows it to what it
    // needs, no further.
    std::uint64_t result_before = process->answer_size();
    bounds bound;
    bool begun = begin_decode(*process, file, request, copy_asked, &bound);
    if (!begun && process->kept()) {
        // The kept decoder ended while it waited (the kernel's out-of-memory killer, say): the
        // file has not begun, and a fresh decoder takes it.
        end_decoder(std::move(process));
        process = std::make_unique<decoder_process>();
        result_before = process->answer_size();
        begun = begin_decode(*process, file, request, copy_asked, &bound);
    }
    if (!begun) {
        answer.failure = "could not be started: " + process->start_error();
        end_decoder(std::move(process));
        return answer;
    }
    // The program's own bound: the size it read, else the most pixels it allows the file. The
    // size the decoder reads itself is its word, which a file taken over would set.
    const int seconds =
        decode_seconds(request.known_pixels ? request.known_pixels : request.max_pixels);
    decoder_process::ending end = process->wait(seconds);
    control_page control = process->control();
    const auto file_size = std::uint64_t(file.size());
    // Checked before any of the result memory is read.
    const auto grown = [&] {
        return end.answered &&
               process->answer_size() > std::max(result_before, result_needed(control));
    };
    fi_bitmap bitmap;
    bool caller_refused = false;
    if (end.answered && !grown()) {
        bool refused = false;
        bitmap = rebuilt(control, *process, request, file_size, copy_asked, answer.lines, &refused,
                         &caller_refused);
        if (refused) {
            // This process may not read the decoder's memory: it copies its pixels into the
            // shared memory, as every decoder does from now on.
            remote_reads_refused = copy_asked = true;
            process->ask_for_pixels();
            end = process->wait(seconds);
            control = process->control();
            if (end.answered && !grown())
                bitmap = rebuilt(control, *process, request, file_size, copy_asked, answer.lines,
                                 &refused, &caller_refused);
        }
    }
    // A failed allocation explains a decoder that then died or gave nothing; one whose codec
    // went on without it (a thumbnail left out) has its bitmap.
    const bool out_of_memory = is_marked(control.allocation_failed);
    if (end.stopped) {
        answer.failure = stopped;
    } else if (end.closed_alive) {
        answer.failure =
            "closed its answer pipe and did not end in " + std::to_string(seconds) + " s";
    } else if (end.timed_out) {
        answer.failure = "did not finish in " + std::to_string(seconds) + " s";
    } else if (caller_refused) {
        // Refused by the caller, who has said why: whatever else the decoder does is not read.
        answer.answer_refused = true;
    } else if (end.answered_more || grown() || (end.answered && control.result == outcome::none)) {
        // A byte beyond the answer would be taken for the next file's answer; result memory
        // beyond it is the decoder's, not the file's; an answer without an outcome is none.
        answer.failure = not_holding;
    } else if (!end.answered) {
        answer.failure = unanswered_ending(end, out_of_memory, bound);
    } else if (control.result == outcome::size_refused) {
        // A refusal is the program's too: one that its own check does not confirm, or of
        // another size than the header read here declares, is a lie.
        if (request.flags & FIF_LOAD_NOPIXELS ||
            within_limits(control.declared_width, control.declared_height, request) ||
            (request.declared_width && (control.declared_width != request.declared_width ||
                                        control.declared_height != request.declared_height))) {
            answer.failure = not_holding;
        } else {
            answer.size_refused = true;
            answer.declared_width = control.declared_width;
            answer.declared_height = control.declared_height;
        }
    } else if (control.result == outcome::decoded || control.result == outcome::failed) {
        answer.bitmap = std::move(bitmap);
        if (!answer.bitmap && control.result == outcome::decoded)
            answer.failure = not_holding;
        else if (!answer.bitmap && out_of_memory)
            answer.failure = out_of_memory_line(bound);
    } else {
        answer.failure = not_holding;
    }
    // The decoder's words only with a decode that failed for a reason of its own: nothing of an
    // answer that fails a check is used, and a file that decoded has nothing to explain.
    if (answer.bitmap || !answer.failure.empty() || answer.size_refused || answer.answer_refused)
        answer.lines.clear();
    end_decoder(std::move(process));
    return answer;
}

}  // namespace kv::decoder
