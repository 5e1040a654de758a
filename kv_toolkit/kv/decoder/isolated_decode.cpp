#include "kv/decoder/isolated_decode.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

bool read_at(int fd, void* data, std::uint64_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size) {
        const ssize_t got = pread(fd, bytes, size, off_t(offset));
        if (got <= 0) return false;
        bytes += got;
        size -= std::uint64_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

// The bitmap that the control page and the bytes after it describe. The decoder's answer is
// checked as any outside input is: a decoder taken over by its file could say anything.
fi_bitmap rebuilt(const control_page& control, int fd, std::string& lines) {
    struct stat info;
    if (fstat(fd, &info) != 0) return nullptr;
    const std::uint64_t size = std::uint64_t(info.st_size);
    const std::uint64_t lines_end = control_size + control.lines_size;
    if (control.lines_size > size || control.icc_size > size || lines_end > size ||
        lines_end + control.icc_size > size || control.palette_size > 256 ||
        control.transparency_count > 256)
        return nullptr;
    lines.resize(control.lines_size);
    if (!read_at(fd, lines.data(), control.lines_size, control_size)) return nullptr;
    if (control.result != outcome::decoded) return nullptr;

    const bool pixels = !control.header_only;
    fi_bitmap bitmap(FreeImage_AllocateHeaderT(
        !pixels, FREE_IMAGE_TYPE(control.type), int(control.width), int(control.height),
        int(control.bpp), control.red_mask, control.green_mask, control.blue_mask));
    if (!bitmap || FreeImage_GetWidth(bitmap.get()) != control.width ||
        FreeImage_GetHeight(bitmap.get()) != control.height ||
        FreeImage_GetPitch(bitmap.get()) != control.pitch)
        return nullptr;
    if (pixels) {
        const std::uint64_t bytes = std::uint64_t(control.pitch) * control.height;
        if (control.pixel_offset > size || bytes > size - control.pixel_offset ||
            !read_at(fd, FreeImage_GetBits(bitmap.get()), bytes, control.pixel_offset))
            return nullptr;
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
        std::string icc(control.icc_size, '\0');
        if (!read_at(fd, icc.data(), icc.size(), lines_end)) return nullptr;
        if (FIICCPROFILE* record =
                FreeImage_CreateICCProfile(bitmap.get(), icc.data(), long(icc.size())))
            record->flags = WORD(control.icc_flags);
    }
    return bitmap;
}

// The decoder's cap: the largest bitmap, the file and what it needs itself; never more than
// this process allows itself.
std::uint64_t address_space_for(std::uint64_t bitmap_bytes, std::uint64_t file_bytes) {
    std::uint64_t cap = bitmap_bytes + file_bytes + own_address_space;
    if (cap < bitmap_bytes) cap = UINT64_MAX;
    rlimit own{};
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_cur != RLIM_INFINITY && own.rlim_cur < cap)
        cap = own.rlim_cur;
    return cap;
}

std::string signal_name(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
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
    std::unique_ptr<decoder_process> process = ready_decoder();
    const bool begun =
        process->started() &&
        process->begin(file, address_space_for(request.max_bitmap_bytes, file.size()),
                       [&](control_page& control) {
                           control.format = std::uint32_t(request.format);
                           control.flags = request.flags;
                           control.max_pixels = request.max_pixels;
                           control.max_bitmap_bytes = request.max_bitmap_bytes;
                       });
    if (!begun) {
        answer.failure = "could not be started: " + process->start_error();
        return_decoder(std::move(process), false);
        return answer;
    }
    std::uint64_t pixels = request.known_pixels;
    int seconds = decode_seconds(pixels);
    const decoder_process::ending end = process->wait([&](const control_page& control) {
        if (!pixels && is_marked(control.size_known))
            seconds = decode_seconds(pixels = control.declared_width * control.declared_height);
        return seconds;
    });
    const control_page control = process->control();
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
        answer.bitmap = rebuilt(control, process->result_descriptor(), answer.lines);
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
