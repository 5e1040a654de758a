// The decoder process: decodes a file's bytes with FreeImage, locked down, and hands the bitmap
// back through shared memory. Started ahead by the program (decoder_process), with the
// descriptors of protocol.h; it decodes the file of the start byte, and waits until the program
// has its pixels and ends it.
#include <FreeImage.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kv/decoder/allocation_watch.h"
#include "kv/decoder/lock_down.h"
#include "kv/decoder/protocol.h"
#include "kv/decoder/shared_mapping.h"
#include "kv/image/error_lines.h"
#include "kv/image/memory_reuse.h"
#include "kv/image/tiff_messages.h"

#ifdef KV_DECODER_STAND_IN
// A test tree's stand-in decoder, never the installed one: it lies as its file tells it to.
#include "stand_in_lies.h"
#endif

namespace {

using kv::decoder::control_page;
using kv::decoder::outcome;

// Only the protocol's descriptors stay open; the standard ones are closed.
void close_other_descriptors() {
    for (int fd = 0; fd < kv::decoder::input_fd; ++fd) close(fd);
    syscall(SYS_close_range, unsigned(kv::decoder::start_fd + 1), ~0u, 0u);
}

// The local time zone read now, as the lock-down refuses to open it: libraw's reader of a TIFF
// DateTime asks for it (mktime). With TZ set, glibc reads the zone once, at the first call; left
// unset, it would look at /etc/localtime again at every call, and open it where it is missing.
void ready_time_zone() {
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
}

bool size_refused(FIBITMAP* header, control_page& control) {
    const std::uint64_t w = FreeImage_GetWidth(header), h = FreeImage_GetHeight(header);
    control.declared_width = w;
    control.declared_height = h;
    // Each side within the pixels first, so that the product cannot overflow.
    return w > control.max_pixels || h > control.max_pixels || w * h > control.max_pixels ||
           w * h * 4 > control.max_bitmap_bytes;
}

// The result memory: the control page, then what an answer needs. It grows to the largest answer
// and keeps its pages, written through a view of it (its pages populated as they are written,
// where the growth was not populated); where the view cannot be mapped (the address space cap
// leaves no room beside a large bitmap), through pwrite.
class result_memory {
public:
    bool reserve(std::uint64_t size, bool populate = true) {
        if (size > reserved) {
            if (ftruncate(kv::decoder::result_fd, off_t(size)) != 0) return false;
            reserved = size;
        }
        view = mapping.reach(kv::decoder::result_fd, size, populate);
        return true;
    }
    bool write_at(const void* data, std::uint64_t size, std::uint64_t offset) const {
        if (!size) return true;
        if (view && offset <= mapping.size() && size <= mapping.size() - offset) {
            mapping.populate_part(offset, offset + size);
            std::memcpy(view + offset, data, size);
            return true;
        }
        const auto* bytes = static_cast<const char*>(data);
        while (size) {
            const ssize_t written = pwrite(kv::decoder::result_fd, bytes, size, off_t(offset));
            if (written <= 0) return false;
            bytes += written;
            size -= std::uint64_t(written);
            offset += std::uint64_t(written);
        }
        return true;
    }

private:
    std::uint64_t reserved = kv::decoder::control_size;
    kv::decoder::shared_mapping mapping{PROT_READ | PROT_WRITE};
    char* view = nullptr;
};

// The decoder's lines after the control page, the outcome in it.
bool answer(result_memory& result, const std::string& lines, control_page& control, outcome kind) {
    if (!result.reserve(kv::decoder::control_size + lines.size()) ||
        !result.write_at(lines.data(), lines.size(), kv::decoder::control_size))
        return false;
    control.lines_size = lines.size();
    control.result = kind;
    return true;
}

std::uint64_t pixel_bytes(FIBITMAP* bitmap) {
    return std::uint64_t(FreeImage_GetPitch(bitmap)) * FreeImage_GetHeight(bitmap);
}

// The whole pages of the bitmap's pixels from byte from to byte to given back to the system, as
// no one reads them again: the program has read them, or they are copied into the result memory.
// Where a range goes on from the last one, it goes on from the page where that one stopped; the
// pages the pixels share with the heap's own words at either end stay.
void drop_pixel_pages(FIBITMAP* bitmap, std::uint64_t from, std::uint64_t to) {
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(FreeImage_GetBits(bitmap));
    to = std::min(to, pixel_bytes(bitmap));
    const std::uintptr_t start =
        std::max((base + page - 1) / page * page, (base + from) / page * page);
    const std::uintptr_t end = (base + to) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// The bitmap's pixels into the result memory at the offset the control page gives, a step at a
// time, each step's pages of the bitmap given back once copied: the two hold them once.
bool copy_pixels(result_memory& result, FIBITMAP* bitmap, const control_page& control) {
    constexpr std::uint64_t step = std::uint64_t(16) << 20;
    const std::uint64_t bytes = pixel_bytes(bitmap);
    if (!result.reserve(control.pixel_offset + bytes, false)) return false;
    const auto* pixels = reinterpret_cast<const char*>(FreeImage_GetBits(bitmap));
    for (std::uint64_t done = 0; done < bytes;) {
        const std::uint64_t size = std::min(step, bytes - done);
        if (!result.write_at(pixels + done, size, control.pixel_offset + done)) return false;
        drop_pixel_pages(bitmap, done, done + size);
        done += size;
    }
    return true;
}

// The bitmap's description into the control page, its lines and profile after it. Its pixels
// follow them, or, unless the program asked for them there, stay where they are: the program
// reads them from this process's memory.
bool hand_over(result_memory& result, FIBITMAP* bitmap, const std::string& lines,
               control_page& control) {
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
    const std::uint64_t icc_size = icc && icc->data ? icc->size : 0;
    const bool pixels = FreeImage_HasPixels(bitmap);
    control.pixel_offset = kv::decoder::pixel_offset_after(lines.size(), icc_size);
    const bool held = pixels && !control.pixels_copied;
    if (!result.reserve(control.pixel_offset) ||
        !result.write_at(icc_size ? icc->data : nullptr, icc_size,
                         kv::decoder::control_size + lines.size()) ||
        (pixels && !held && !copy_pixels(result, bitmap, control)))
        return false;
    control.pixels_held = held ? 1 : 0;
    control.pixel_address = held ? reinterpret_cast<std::uintptr_t>(FreeImage_GetBits(bitmap)) : 0;

    control.type = FreeImage_GetImageType(bitmap);
    control.width = FreeImage_GetWidth(bitmap);
    control.height = FreeImage_GetHeight(bitmap);
    control.bpp = FreeImage_GetBPP(bitmap);
    control.pitch = FreeImage_GetPitch(bitmap);
    control.red_mask = FreeImage_GetRedMask(bitmap);
    control.green_mask = FreeImage_GetGreenMask(bitmap);
    control.blue_mask = FreeImage_GetBlueMask(bitmap);
    control.dots_per_meter_x = FreeImage_GetDotsPerMeterX(bitmap);
    control.dots_per_meter_y = FreeImage_GetDotsPerMeterY(bitmap);
    control.header_only = pixels ? 0 : 1;
    if (const RGBQUAD* palette = FreeImage_GetPalette(bitmap)) {
        control.palette_size = std::min(FreeImage_GetColorsUsed(bitmap), 256u);
        std::memcpy(control.palette, palette, control.palette_size * sizeof(RGBQUAD));
    }
    control.transparency_count = std::min(FreeImage_GetTransparencyCount(bitmap), 256u);
    if (control.transparency_count)
        std::memcpy(control.transparency, FreeImage_GetTransparencyTable(bitmap),
                    control.transparency_count);
    control.transparent = FreeImage_IsTransparent(bitmap) ? 1 : 0;
    control.icc_flags = icc ? std::uint32_t(icc->flags) : 0;
    control.icc_size = icc_size;
    return answer(result, lines, control, outcome::decoded);
}

// One file: its header first where the format has a header-only load, then the bitmap. A
// bitmap whose pixels the program is to read from here is kept in *held.
bool decode(const void* input, control_page& control, result_memory& result, FIBITMAP** held) {
    const kv::detail::error_line_hold hold;
    const auto format = FREE_IMAGE_FORMAT(control.format);
    FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(input)),
                                            DWORD(control.input_size));
    if (!memory) return false;
    const bool header_only = control.flags & FIF_LOAD_NOPIXELS;
#ifdef KV_DECODER_STAND_IN
    kv::decoder::stand_in::load_lie(input, control);
#endif
    if (!header_only && FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP* header;
        {
            // What the codec says of the header it says again in the full load.
            const kv::detail::error_line_hold quiet;
            header = FreeImage_LoadFromMemory(format, memory, control.flags | FIF_LOAD_NOPIXELS);
        }
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        const bool refused = header && size_refused(header, control);
        if (header) FreeImage_Unload(header);
        if (refused) {
            FreeImage_CloseMemory(memory);
            return answer(result, std::string(), control, outcome::size_refused);
        }
    }
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(format, memory, control.flags);
    FreeImage_CloseMemory(memory);
#ifdef KV_DECODER_STAND_IN
    bitmap = kv::decoder::stand_in::bitmap_lie(input, control, bitmap);
    bitmap = kv::decoder::stand_in::next_file_lie(bitmap);
#endif
    if (!bitmap) return answer(result, hold.text(), control, outcome::failed);
    // What the reader worked in beside the bitmap goes back to the system: the program holds
    // the bitmap's copy beside what is left here.
    malloc_trim(0);
    const bool handed = hand_over(result, bitmap, hold.text(), control);
#ifdef KV_DECODER_STAND_IN
    if (handed) kv::decoder::stand_in::answer_lie(input, control, bitmap, result);
#endif
    if (handed && control.pixels_held)
        *held = bitmap;
    else
        FreeImage_Unload(bitmap);
    return handed;
}

// The view of the whole input memory file, of at least size bytes, unpopulated where it grows:
// it moves as seldom as the file grows.
const char* whole_input(kv::decoder::shared_mapping& input, std::uint64_t size) {
    struct stat info;
    if (fstat(kv::decoder::input_fd, &info) == 0)
        size = std::max(size, std::uint64_t(info.st_size));
    return input.reach(kv::decoder::input_fd, size, false);
}

// The view of the input memory file, holding at least size bytes (size > 0). It populates only
// the bytes asked for: pages past them may not be written (a read of one would allocate it
// here).
const char* input_bytes(kv::decoder::shared_mapping& input, std::uint64_t size) {
    if (size <= input.size()) return input.reach(kv::decoder::input_fd, size);
    const std::uint64_t mapped = input.size();
    const char* view = whole_input(input, size);
    if (view) input.populate_part(mapped, size);
    return view;
}

// The input memory file's pages read through the view a step at a time, while no file waits:
// the first read of a page through the view costs more than a copy of it on some virtual
// machines. False once all are read.
class input_read_ahead {
public:
    explicit input_read_ahead(kv::decoder::shared_mapping& input) : input(input) {}

    bool step() {
        const char* view = whole_input(input, 0);
        if (!view) return false;
        // A view that moved has its pages to read again.
        if (view != last_view) read = 0;
        last_view = view;
        const std::uint64_t size = input.size();
        if (read >= size) return false;
        constexpr std::uint64_t step = std::uint64_t(4) << 20;
        const std::uint64_t to = std::min(size, read + step);
        input.populate_part(read, to);
        unsigned char seen = 0;
        for (std::uint64_t at = read; at < to; at += 4096) seen ^= view[at];
        asm volatile("" : : "r"(seen));
        read = to;
        return true;
    }

private:
    kv::decoder::shared_mapping& input;
    const char* last_view = nullptr;
    std::uint64_t read = 0;
};

// Waits for the program's next byte, reading ahead meanwhile; file is the descriptor that came
// with it, or -1.
bool next_start(char& go, int& file, input_read_ahead& ahead) {
    iovec byte{&go, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &byte;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    file = -1;
    for (int flags = MSG_DONTWAIT;;) {
        const ssize_t got = recvmsg(kv::decoder::start_fd, &message, flags);
        if (got == 1) break;
        if (got < 0 && errno == EAGAIN && flags) {
            if (!ahead.step()) flags = 0;
        } else if (got >= 0 || errno != EINTR) {
            return false;
        }
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&file, CMSG_DATA(header), sizeof(int));
    return true;
}

// The file mapped from its own descriptor, the program's changes (hidden thumbnails) made in
// this process's copy of their pages alone.
bool decode_mapped(int file, control_page& control, kv::decoder::shared_mapping& input,
                   result_memory& result, FIBITMAP** held) {
    const std::uint64_t size = control.input_size, count = control.patch_count;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
    if (mapped == MAP_FAILED) return false;
    char* bytes = static_cast<char*>(mapped);
    bool ready = true;
    if (count) {
        const auto* patches = reinterpret_cast<const kv::decoder::patch*>(
            input_bytes(input, count * sizeof(kv::decoder::patch)));
        ready = patches && mprotect(mapped, size, PROT_READ | PROT_WRITE) == 0;
        for (std::uint64_t i = 0; ready && i < count; ++i)
            if (patches[i].at < size) bytes[patches[i].at] = char(patches[i].value);
    }
    const bool answered = ready && decode(bytes, control, result, held);
    munmap(mapped, size);
    return answered;
}

}  // namespace

int main() {
    // Ends with the program's thread that started it; checked against the pid the program
    // gives with each file, in case the program went before this line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    void* page = mmap(nullptr, kv::decoder::control_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                      kv::decoder::result_fd, 0);
    if (page == MAP_FAILED) return 2;
    auto& control = *static_cast<control_page*>(page);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close_other_descriptors();
    // Freed bitmaps stay in the heap: the next file reuses pages already touched.
    kv::keep_freed_image_memory();
    kv::decoder::watch_allocations(&control.allocation_failed);
    FreeImage_SetOutputMessage(kv::freeimage_error_handler);
    kv::detail::route_tiff_errors();
    ready_time_zone();
    if (!kv::decoder::lock_down()) return kv::decoder::lock_down_failed;

    // From here on, files' bytes are read.
    result_memory result;
    // The program writes each file over the last one: the view stays.
    kv::decoder::shared_mapping input(PROT_READ);
    // The bitmap of the last answer while the program may still read its pixels, and the bytes
    // of its pixels given back, which the program has read.
    FIBITMAP* held = nullptr;
    std::uint64_t dropped = 0;
    input_read_ahead ahead(input);
    char go = 0;
    for (int file = -1; next_start(go, file, ahead);) {
        if (getppid() != control.parent) return 2;
        bool answered;
        if (go == kv::decoder::drop_pixels_byte) {
            // Pixels the program has read: no answer.
            if (file >= 0) close(file);
            const std::uint64_t read = kv::decoder::pixels_read_to(control);
            if (held && read > dropped) {
                drop_pixel_pages(held, dropped, read);
                dropped = read;
            }
            continue;
        }
        if (go == kv::decoder::copy_pixels_byte) {
            // The program may not read this process's memory: the pixels go after the answer.
            // None of them given back yet: the program asks before it reads any.
            answered = held && !dropped && copy_pixels(result, held, control);
            control.pixels_held = 0;
        } else {
            if (held) FreeImage_Unload(held);
            held = nullptr;
            dropped = 0;
            if (file >= 0) {
                answered = decode_mapped(file, control, input, result, &held);
                close(file);
            } else {
                const std::uint64_t size = control.input_size;
                const char* bytes = size ? input_bytes(input, size) : "";
                answered = bytes && decode(bytes, control, result, &held);
            }
        }
        if (!answered || write(kv::decoder::end_fd, "a", 1) != 1) return 2;
#ifdef KV_DECODER_STAND_IN
        kv::decoder::stand_in::after_answer();
#endif
    }
    return 0;
}
