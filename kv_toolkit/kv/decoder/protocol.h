#pragma once

#include <cstddef>
#include <cstdint>

// What the program and the decoder process share: the descriptors the decoder is started with
// and the control page at the start of the shared result memory. Both sides are built from this
// one header, so the layout needs no version.
namespace kv::decoder {

// The decoder's descriptors: the file's bytes (a memory file, mapped read-only), the result
// memory (the control page, then what the decode gives), the write end of a pipe on which the
// decoder sends one byte for each answer (and whose closing tells that it has ended), and a
// socket on which the program sends one byte once a file and its request are in place. With
// that byte may come the file's own descriptor (read-only): the decoder then maps the file
// itself, and the memory file holds only the changes to make in its view (patch entries). A
// decoder is started ahead and decodes one file. It keeps the bitmap until it is ended, its
// pixels read by the program from the decoder's memory (process_vm_readv); where the program
// may not read it (a ptrace scope that forbids it), it sends copy_pixels_byte, and the decoder
// copies them into the result memory and answers again. The pixels are held once: as the program
// reads them it sends drop_pixels_byte, after which the decoder gives back the pages it has read
// (no answer), and the decoder gives back those it has copied into the result memory, as the
// program does those of the result memory it has read.

constexpr int input_fd = 3;
constexpr int result_fd = 4;
constexpr int end_fd = 5;
constexpr int start_fd = 6;

constexpr std::size_t control_size = 4096;

// The decoder's exit status where the kernel refused its lock-down: it decodes nothing.
constexpr int lock_down_failed = 3;

constexpr char start_byte = 'g';
constexpr char copy_pixels_byte = 'p';
constexpr char drop_pixels_byte = 'd';

enum class outcome : std::uint32_t {
    none = 0,      // the decoder ended before it could say (a signal, a refused start)
    decoded,       // the bitmap, or with the header-only flag its header, follows
    failed,        // the decoder gave no bitmap; its lines say why
    size_refused,  // the declared size is beyond the limits it was given
};

struct control_page {
    // The request, written by the program before each start byte, the page cleared first.
    std::uint32_t format = 0;
    std::int32_t flags = 0;
    std::uint64_t input_size = 0;
    std::uint64_t max_pixels = 0;  // the size limit: pixels, and bytes of a 32-bit bitmap
    std::uint64_t max_bitmap_bytes = 0;
    std::int64_t parent = 0;          // the program's pid, to notice an early death of it
    std::uint64_t patch_count = 0;    // entries in the memory file, with the file's descriptor
    std::uint32_t pixels_copied = 0;  // the pixels into the result memory, not kept
    // The bytes of held pixels the program has read, from pixel_address on, before each
    // drop_pixels_byte; only grows. Read and written through pixels_read_to and tell_pixels_read.
    std::uint64_t pixels_read = 0;

    // Written by the decoder while it works, read by the program while it waits.
    // Flags set once to 1 through mark(), read through is_marked().
    std::uint32_t allocation_failed = 0;
    std::uint64_t declared_width = 0;
    std::uint64_t declared_height = 0;

    // The answer, complete when the decoder has sent its byte.
    outcome result = outcome::none;
    std::uint32_t type = 0;  // FREE_IMAGE_TYPE
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bpp = 0;
    std::uint32_t pitch = 0;
    std::uint32_t red_mask = 0;
    std::uint32_t green_mask = 0;
    std::uint32_t blue_mask = 0;
    std::uint32_t dots_per_meter_x = 0;
    std::uint32_t dots_per_meter_y = 0;
    std::uint32_t header_only = 0;
    std::uint32_t palette_size = 0;  // entries
    std::uint32_t transparency_count = 0;
    std::uint32_t transparent = 0;
    std::uint32_t icc_flags = 0;
    // After the control page, in this order: the decoder's lines, the ICC profile and, from
    // pixel_offset on, pitch x height bytes of pixels, unless they are held: then they are in
    // the decoder's memory from pixel_address on.
    std::uint64_t lines_size = 0;
    std::uint64_t icc_size = 0;
    std::uint64_t pixel_offset = 0;
    std::uint32_t pixels_held = 0;
    std::uint64_t pixel_address = 0;
    std::uint8_t transparency[256] = {};
    std::uint8_t palette[256 * 4] = {};  // RGBQUAD entries
};

static_assert(sizeof(control_page) <= control_size, "the control page is one page");

// A byte of the file's view changed (a hidden thumbnail), where the decoder maps the file.
struct patch {
    std::uint64_t at;
    std::uint64_t value;
};

// The flags of the control page are written by one process and read by the other meanwhile.
inline void mark(std::uint32_t& flag) {
    __atomic_store_n(&flag, 1u, __ATOMIC_RELEASE);
}
inline bool is_marked(const std::uint32_t& flag) {
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0;
}
inline void tell_pixels_read(control_page& control, std::uint64_t bytes) {
    __atomic_store_n(&control.pixels_read, bytes, __ATOMIC_RELEASE);
}
inline std::uint64_t pixels_read_to(const control_page& control) {
    return __atomic_load_n(&control.pixels_read, __ATOMIC_ACQUIRE);
}

// Where the pixels start after lines and profile: page-aligned, so the program can map them.
constexpr std::uint64_t pixel_offset_after(std::uint64_t lines, std::uint64_t icc) {
    const std::uint64_t end = control_size + lines + icc;
    return (end + control_size - 1) / control_size * control_size;
}

}  // namespace kv::decoder
