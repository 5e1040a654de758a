// The decoder process: decodes one file's bytes with FreeImage, locked down, and hands the
// bitmap back through shared memory. Started by the program (isolated_decode), one per decode,
// with the descriptors of protocol.h; its exit status is 0 whenever it could give an answer.
#include <FreeImage.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "kv/decoder/allocation_watch.h"
#include "kv/decoder/lock_down.h"
#include "kv/decoder/protocol.h"
#include "kv/image/error_lines.h"
#include "kv/image/tiff_messages.h"

namespace {

using kv::decoder::control_page;

// Mapped memory is what counts against the cap: the cap only lowers a limit already set.
void cap_address_space(std::uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    if (bytes && (limit.rlim_cur == RLIM_INFINITY || bytes < limit.rlim_cur))
        limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_AS, &limit);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// Only the file, the result memory and the end pipe stay open; the standard ones are closed.
void close_other_descriptors() {
    for (int fd = 0; fd < kv::decoder::input_fd; ++fd) close(fd);
    syscall(SYS_close_range, unsigned(kv::decoder::end_fd + 1), ~0u, 0u);
}

bool size_refused(FIBITMAP* header, control_page& control) {
    const std::uint64_t w = FreeImage_GetWidth(header), h = FreeImage_GetHeight(header);
    control.declared_width = w;
    control.declared_height = h;
    kv::decoder::mark(control.size_known);
    // Each side within the pixels first, so that the product cannot overflow.
    return w > control.max_pixels || h > control.max_pixels || w * h > control.max_pixels ||
           w * h * 4 > control.max_bitmap_bytes;
}

bool write_at(const void* data, std::uint64_t size, std::uint64_t offset) {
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

// The decoder's lines after the control page, the outcome in it.
bool answer(const std::string& lines, control_page& control, kv::decoder::outcome result) {
    if (!write_at(lines.data(), lines.size(), kv::decoder::control_size)) return false;
    control.lines_size = lines.size();
    control.result = result;
    return true;
}

// The bitmap's description into the control page, its lines, profile and pixels after it.
bool hand_over(FIBITMAP* bitmap, const std::string& lines, control_page& control) {
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
    const std::uint64_t icc_size = icc && icc->data ? icc->size : 0;
    const bool pixels = FreeImage_HasPixels(bitmap);
    const std::uint64_t pitch = FreeImage_GetPitch(bitmap);
    const std::uint64_t height = FreeImage_GetHeight(bitmap);
    const std::uint64_t offset = kv::decoder::pixel_offset_after(lines.size(), icc_size);
    if (ftruncate(kv::decoder::result_fd, off_t(offset + (pixels ? pitch * height : 0))) != 0 ||
        !write_at(icc_size ? icc->data : nullptr, icc_size,
                  kv::decoder::control_size + lines.size()) ||
        (pixels && !write_at(FreeImage_GetBits(bitmap), pitch * height, offset)))
        return false;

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
    control.pixel_offset = offset;
    return answer(lines, control, kv::decoder::outcome::decoded);
}

}  // namespace

int main() {
    // Ends with the program (checked once the request is read: the program may already be gone).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Started ahead: the libraries are loaded by now, the file comes with the byte.
    char go = 0;
    if (read(kv::decoder::start_fd, &go, 1) != 1) return 2;
    void* page = mmap(nullptr, kv::decoder::control_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                      kv::decoder::result_fd, 0);
    if (page == MAP_FAILED) return 2;
    auto& control = *static_cast<control_page*>(page);
    if (getppid() != control.parent) return 2;
    const std::uint64_t size = control.input_size;
    const void* input =
        size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, kv::decoder::input_fd, 0)
             : nullptr;
    if (input == MAP_FAILED) return 2;

    cap_address_space(control.address_space);
    close_other_descriptors();
    kv::decoder::watch_allocations(&control.allocation_failed);
    FreeImage_SetOutputMessage(kv::freeimage_error_handler);
    kv::detail::route_tiff_errors();
    const kv::detail::error_line_hold hold;
    if (!kv::decoder::lock_down()) return 3;

    // From here on the bytes are read.
    const auto format = FREE_IMAGE_FORMAT(control.format);
    FIMEMORY* memory =
        FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(input)), DWORD(size));
    if (!memory) return 2;
    const bool header_only = control.flags & FIF_LOAD_NOPIXELS;
    if (!header_only && FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP* header;
        {
            // What the codec says of the header it says again in the full load.
            const kv::detail::error_line_hold quiet;
            header = FreeImage_LoadFromMemory(format, memory, control.flags | FIF_LOAD_NOPIXELS);
        }
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        if (header && size_refused(header, control))
            return answer(std::string(), control, kv::decoder::outcome::size_refused) ? 0 : 2;
        if (header) FreeImage_Unload(header);
    }
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(format, memory, control.flags);
    if (!bitmap) return answer(hold.text(), control, kv::decoder::outcome::failed) ? 0 : 2;
    return hand_over(bitmap, hold.text(), control) ? 0 : 2;
}
