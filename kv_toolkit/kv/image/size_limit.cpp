#include "kv/image/size_limit.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <ostream>

#include "kv/image/declared_size.h"
#include "kv/image/error_lines.h"
#include "kv/image/least_bytes.h"
#include "kv/image/png_chunks.h"
#include "kv/image/store_freeimage.h"

namespace kv {

namespace {

// Linux: the physical memory from the page count; 0 when unknown.
std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? std::uint64_t(pages) * std::uint64_t(page_size) : 0;
}

}  // namespace

std::uint64_t max_bitmap_bytes() {
    const std::uint64_t memory = physical_memory();
    return memory ? memory / 2 : UINT64_MAX;
}

namespace {

// image_size_refusal, with what the decode takes beside the 32-bit bitmap (counted, what it
// is) and the bound on all of it.
std::string size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t extra_bytes,
                         const char* counted, std::uint64_t memory_bound) {
    // Either side beyond 2^29 already is too many pixels; the product cannot overflow after.
    if (width > max_image_pixels || height > max_image_pixels || width * height > max_image_pixels)
        return "more than " + std::to_string(max_image_pixels) + " pixels";
    const std::uint64_t bytes = width * height * 4 + extra_bytes;
    if (bytes <= memory_bound) return std::string();
    const std::string bound =
        ", more than the " + std::to_string(memory_bound >> 20) + " MB allowed, half of the memory";
    if (!extra_bytes) return "its bitmap would take " + std::to_string(bytes >> 20) + " MB" + bound;
    return "its decode would take " + std::to_string(bytes >> 20) + " MB (" + counted + ")" + bound;
}

// False, after one line naming who and the size, when size_refusal refuses it.
bool allowed(std::uint64_t width, std::uint64_t height, std::uint64_t extra_bytes,
             const char* counted, std::uint64_t memory_bound, const QString& who) {
    const std::string refusal = size_refusal(width, height, extra_bytes, counted, memory_bound);
    if (refusal.empty()) return true;
    detail::error_lines() << "Can't load " << (who.isEmpty() ? QString("image") : who)
                          << ". Its size of " << width << "x" << height
                          << " pixels is too large: " << refusal << "." << std::endl;
    return false;
}

const char* const jpeg_counted = "its bitmaps and the coefficients of its scans";
const char* const png_counted = "the bitmap it is decoded to and the 32-bit one made of it";

}  // namespace

std::string image_size_refusal(std::uint64_t width, std::uint64_t height) {
    return size_refusal(width, height, 0, "", max_bitmap_bytes());
}

bool detail::size_allowed(std::uint64_t width, std::uint64_t height, const QString& who) {
    return allowed(width, height, 0, "", max_bitmap_bytes(), who);
}

std::uint64_t detail::jpeg_decode_extra_bytes(const jpeg_frame& frame) {
    if (!frame.multiple_scans) return 0;
    // A block of 64 coefficients of 2 bytes, each component's blocks in whole MCUs.
    const std::uint64_t coefficients = jpeg_frame_blocks(frame) * 128;
    // FreeImage's bitmap: a byte a sample, grey, RGB or CMYK.
    const std::uint64_t samples = frame.components == 1 ? 1 : frame.components == 4 ? 4 : 3;
    return coefficients + frame.size.width * frame.size.height * samples;
}

bool detail::jpeg_size_allowed(const jpeg_frame& frame, const QString& who,
                               std::uint64_t memory_bound) {
    return allowed(frame.size.width, frame.size.height, jpeg_decode_extra_bytes(frame),
                   jpeg_counted, memory_bound, who);
}

void detail::say_bytes_cannot_hold(std::uint64_t bytes, std::uint64_t width, std::uint64_t height,
                                   bool size_of_format, const QString& who) {
    error_lines() << "Can't load " << (who.isEmpty() ? QString("image") : who)
                  << ". It is damaged: its " << bytes << " bytes cannot hold the " << width << "x"
                  << height << " pixels "
                  << (size_of_format ? "of its format." : "its header declares.") << std::endl;
}

bool detail::bytes_hold_declared(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                 const QString& who) {
    const std::optional<coded_size> least = least_coded_bytes(file, format);
    if (!least || std::uint64_t(file.size()) >= least->least_bytes) return true;
    // A PhotoCD's size is its format's, whatever its header holds.
    say_bytes_cannot_hold(std::uint64_t(file.size()), least->size.width, least->size.height,
                          format == FIF_PCD, who);
    return false;
}

std::uint64_t detail::png_decode_extra_bytes(std::uint64_t width, std::uint64_t height,
                                             unsigned bits) {
    // Beyond the pixel limit the size is refused before this counts.
    if (bits == 32 || width > max_image_pixels || height > max_image_pixels) return 0;
    const std::uint64_t bitmap = height * ((width * bits + 7) / 8);
    // A 48-bit bitmap is widened to 64 bits beside it first, then that to 32.
    return bits == 48 ? bitmap + width * height * 4 : bitmap;
}

bool detail::declared_size_allowed(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                   const QString& who, std::uint64_t memory_bound) {
    const std::optional<declared_dimensions> size = declared_size(file, format);
    if (!size) return true;
    const std::optional<unsigned> bits =
        format == FIF_PNG ? png_bitmap_bits(file) : std::optional<unsigned>();
    const std::uint64_t extra = bits ? png_decode_extra_bytes(size->width, size->height, *bits) : 0;
    return allowed(size->width, size->height, extra, png_counted, memory_bound, who);
}

}  // namespace kv
