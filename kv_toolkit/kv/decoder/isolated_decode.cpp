#include "kv/decoder/isolated_decode.h"

#include <sys/resource.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kv/decoder/decoder_process.h"
#include "kv/decoder/protocol.h"

// FreeImage's allocation for its plug-ins, which also makes a header without pixels: exported
// by the library, not declared in its public header.
extern "C" FIBITMAP* FreeImage_AllocateHeaderT(BOOL header_only, FREE_IMAGE_TYPE type, int width,
                                               int height, int bpp, unsigned red_mask,
                                               unsigned green_mask, unsigned blue_mask);

namespace kv::decoder {

namespace {

// The decoder's own needs beside the bitmap: its libraries, stacks, the codecs' buffers.
constexpr std::uint64_t own_address_space = std::uint64_t(1) << 30;

// Set once a read of a decoder's memory was refused (a ptrace scope that forbids it, a
// container's filter): from then on decoders copy their pixels into the result memory.
std::atomic<bool> remote_reads_refused{false};

// KV_DECODER_REMOTE_READS=0 refuses every read, as such a system would.
bool remote_reads_forbidden() {
    const char* set = std::getenv("KV_DECODER_REMOTE_READS");
    return set && std::strcmp(set, "0") == 0;
}

// The decoder's pixels from its memory into the bitmap, upside down where flipped: 0, or the
// error of the read.
int read_held_pixels(pid_t decoder, std::uint64_t address, FIBITMAP* bitmap, bool flipped) {
    const std::uint64_t pitch = FreeImage_GetPitch(bitmap), height = FreeImage_GetHeight(bitmap);
    constexpr std::uint64_t rows_a_read = 1024;  // IOV_MAX
    iovec rows[rows_a_read];
    for (std::uint64_t y = 0; y < height;) {
        const std::uint64_t count = std::min(rows_a_read, height - y), bytes = count * pitch;
        // A read moves some 2 GB at most (the kernel's MAX_RW_COUNT): 1,024 rows of a wide
        // bitmap take more than one, each going on where the last stopped, within a row.
        for (std::uint64_t done = 0; done < bytes;) {
            const std::uint64_t first = done / pitch, into = done % pitch;
            for (std::uint64_t i = first; i < count; ++i)
                rows[i - first] = {
                    FreeImage_GetScanLine(bitmap, int(flipped ? height - 1 - y - i : y + i)),
                    pitch};
            rows[0].iov_base = static_cast<char*>(rows[0].iov_base) + into;
            rows[0].iov_len -= into;
            iovec from{reinterpret_cast<void*>(address + y * pitch + done), bytes - done};
            const ssize_t got = process_vm_readv(decoder, rows, count - first, &from, 1, 0);
            if (got < 0) return errno;
            if (got == 0) return EFAULT;
            done += std::uint64_t(got);
        }
        y += count;
    }
    return 0;
}

// The bitmap that the control page and the bytes after it describe. The decoder's answer is
// checked as any outside input is: a decoder taken over by its file could say anything.
// *refused is set where its pixels could not be read from its memory for want of the right.
fi_bitmap rebuilt(const control_page& control, decoder_process& process, bool flipped,
                  std::string& lines, bool* refused) {
    if (control.palette_size > 256 || control.transparency_count > 256) return nullptr;
    const char* said = process.answer_bytes(control_size, control.lines_size);
    if (!said) return nullptr;
    lines.assign(said, control.lines_size);
    if (control.result != outcome::decoded || control.lines_size > UINT64_MAX - control_size)
        return nullptr;
    const std::uint64_t lines_end = control_size + control.lines_size;

    const bool pixels = !control.header_only;
    fi_bitmap bitmap(FreeImage_AllocateHeaderT(
        !pixels, FREE_IMAGE_TYPE(control.type), int(control.width), int(control.height),
        int(control.bpp), control.red_mask, control.green_mask, control.blue_mask));
    if (!bitmap || FreeImage_GetWidth(bitmap.get()) != control.width ||
        FreeImage_GetHeight(bitmap.get()) != control.height ||
        FreeImage_GetPitch(bitmap.get()) != control.pitch)
        return nullptr;
    if (pixels && control.pixels_held) {
        const int error =
            remote_reads_forbidden()
                ? EPERM
                : read_held_pixels(process.pid(), control.pixel_address, bitmap.get(), flipped);
        *refused = error == EPERM || error == ENOSYS;
        if (error) return nullptr;
    } else if (pixels) {
        const std::uint64_t pitch = control.pitch, height = control.height;
        const char* rows = process.answer_bytes(control.pixel_offset, pitch * height);
        if (!rows) return nullptr;
        // Copied upside down where the caller wants the rows top-down: the copy is the flip.
        if (flipped) {
            for (std::uint64_t y = 0; y < height; ++y)
                std::memcpy(FreeImage_GetScanLine(bitmap.get(), int(height - 1 - y)),
                            rows + y * pitch, pitch);
        } else {
            std::memcpy(FreeImage_GetBits(bitmap.get()), rows, pitch * height);
        }
    }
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
        const char* icc = process.answer_bytes(lines_end, control.icc_size);
        if (!icc || control.icc_size > LONG_MAX) return nullptr;
        if (FIICCPROFILE* record = FreeImage_CreateICCProfile(bitmap.get(), const_cast<char*>(icc),
                                                              long(control.icc_size)))
            record->flags = WORD(control.icc_flags);
    }
    return bitmap;
}

// The decoder's cap: the largest bitmap, the memory files it maps (the file's bytes, the last
// answers) and what it needs itself; never more than this process allows itself.
std::uint64_t address_space_for(std::uint64_t bitmap_bytes, std::uint64_t shared_bytes) {
    std::uint64_t cap = bitmap_bytes;
    for (const std::uint64_t more : {shared_bytes, own_address_space})
        cap = cap > UINT64_MAX - more ? UINT64_MAX : cap + more;
    rlimit own{};
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_cur != RLIM_INFINITY && own.rlim_cur < cap)
        cap = own.rlim_cur;
    return cap;
}

std::string signal_name(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

// Hands the decoder the file and the request.
bool begin_decode(decoder_process& process, const QByteArray& file, const decode_request& request,
                  bool copy_asked) {
    return process.started() &&
           process.begin(file, request.origin,
                         address_space_for(request.max_bitmap_bytes,
                                           std::uint64_t(file.size()) + process.shared_bytes()),
                         [&](control_page& control) {
                             control.format = std::uint32_t(request.format);
                             control.flags = request.flags;
                             control.max_pixels = request.max_pixels;
                             control.max_bitmap_bytes = request.max_bitmap_bytes;
                             control.pixels_copied = copy_asked ? 1 : 0;
                         });
}

}  // namespace

int decode_seconds(std::uint64_t pixels) {
    if (const char* set = std::getenv("KV_DECODE_SECONDS")) {
        const long seconds = std::strtol(set, nullptr, 10);
        if (seconds > 0 && seconds < INT_MAX) return int(seconds);
    }
    // The slowest format, JPEG 2000, decodes some 2 million pixels a second on a busy machine
    // (bench/README.md); the bound gives it half that speed, and three seconds more: a decoder
    // is started ahead, so the bound counts its decode alone. A file whose header tells no size
    // (one cut short in it, say) gets the three seconds.
    constexpr std::uint64_t pixels_per_second = std::uint64_t(1) << 20;
    constexpr std::uint64_t largest = std::uint64_t(1) << 29;
    return 3 + int((pixels < largest ? pixels : largest) / pixels_per_second);
}

isolated_result decode_isolated(const QByteArray& file, const decode_request& request) {
    isolated_result answer;
    const bool copy_asked = remote_reads_refused;
    std::unique_ptr<decoder_process> process = ready_decoder();
    bool begun = begin_decode(*process, file, request, copy_asked);
    if (!begun && process->kept()) {
        // The kept decoder ended while it waited (the kernel's out-of-memory killer, say): the
        // file has not begun, and a fresh decoder takes it.
        return_decoder(std::move(process), false);
        process = std::make_unique<decoder_process>();
        begun = begin_decode(*process, file, request, copy_asked);
    }
    if (!begun) {
        answer.failure = "could not be started: " + process->start_error();
        return_decoder(std::move(process), false);
        return answer;
    }
    std::uint64_t pixels = request.known_pixels;
    int seconds = decode_seconds(pixels);
    const auto bound = [&](const control_page& control) {
        if (!pixels && is_marked(control.size_known))
            seconds = decode_seconds(pixels = control.declared_width * control.declared_height);
        return seconds;
    };
    decoder_process::ending end = process->wait(bound);
    control_page control = process->control();
    fi_bitmap bitmap;
    if (end.answered) {
        bool refused = false;
        bitmap = rebuilt(control, *process, request.flipped, answer.lines, &refused);
        if (refused) {
            // This process may not read the decoder's memory: it copies its pixels into the
            // shared memory, as every decoder does from now on.
            remote_reads_refused = true;
            process->ask_for_pixels();
            end = process->wait(bound);
            control = process->control();
            if (end.answered)
                bitmap = rebuilt(control, *process, request.flipped, answer.lines, &refused);
        }
    }
    // A failed allocation explains a decoder that then died or gave nothing; one whose codec
    // went on without it (a thumbnail left out) has its bitmap.
    const bool out_of_memory = is_marked(control.allocation_failed);
    if (end.timed_out) {
        answer.failure = "did not finish in " + std::to_string(seconds) + " s";
    } else if (!end.answered || control.result == outcome::none) {
        answer.failure = out_of_memory ? "ran out of memory"
                         : end.signal  ? "was ended by signal " + signal_name(end.signal)
                                       : "ended with status " + std::to_string(end.status) +
                                            " before it answered";
    } else if (control.result == outcome::size_refused) {
        answer.size_refused = true;
        answer.declared_width = control.declared_width;
        answer.declared_height = control.declared_height;
    } else {
        answer.bitmap = std::move(bitmap);
        if (!answer.bitmap && control.result == outcome::decoded)
            answer.failure = "gave an answer that does not hold together";
        else if (!answer.bitmap && out_of_memory)
            answer.failure = "ran out of memory";
    }
    // A decoder that met a file it could not decode may have been taken over by it, or have
    // leaked: it decodes no other.
    return_decoder(std::move(process),
                   end.answered && answer.failure.empty() && control.result != outcome::failed);
    return answer;
}

}  // namespace kv::decoder
