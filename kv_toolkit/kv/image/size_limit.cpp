#include "kv/image/size_limit.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kv/foundation/memory_bound.h"
#include "kv/image/declared_size.h"
#include "kv/image/error_lines.h"
#include "kv/image/least_bytes.h"
#include "kv/image/png_chunks.h"
#include "kv/image/store_freeimage.h"

namespace kv {

std::uint64_t max_bitmap_bytes() {
    return memory_bound();
}

namespace {

// Why a width x height image has too many pixels; empty when it has not.
std::string pixels_refusal(std::uint64_t width, std::uint64_t height) {
    // Either side beyond 2^29 already is too many pixels; the product cannot overflow after.
    if (width > max_image_pixels || height > max_image_pixels || width * height > max_image_pixels)
        return "more than " + std::to_string(max_image_pixels) + " pixels";
    return std::string();
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// What the size line says a load of those pixels holds at its height (as load_bytes counts it);
// empty for a 32-bit bitmap alone.
std::string counted(const detail::load_pixels& pixels, bool turned) {
    if (!pixels.file_bytes && !pixels.decode_bytes && !pixels.widened && !pixels.cmyk &&
        pixels.bits == 32 && !turned)
        return std::string();
    std::vector<std::string> parts;
    if (pixels.file_bytes) parts.push_back("the file's bytes");
    if (pixels.decode_bytes) parts.push_back("the coefficients of its scans");
    parts.push_back("the bitmap it is decoded to");
    const char* const made = "the 32-bit one made of it";
    if (pixels.cmyk) {
        parts.push_back("its CMYK decode");
        parts.push_back("the bitmap converted from that through its profile");
    } else if (!pixels.widened) {
        if (turned) parts.push_back("its copy turned upright");
        if (!turned && pixels.bits == 64) parts.push_back(made);
    } else if (!turned || pixels.bits == 24) {
        parts.push_back(made);
    } else {
        parts.push_back("its copy turned upright");
        if (pixels.widened * 8 > pixels.bits) parts.push_back(made);
    }
    return listed(parts);
}

// Why a width x height image is too large: too many pixels, or a load of those pixels (a 32-bit
// bitmap alone without them) that would take more than memory_bound; empty when it is not.
std::string size_refusal(std::uint64_t width, std::uint64_t height,
                         const detail::load_pixels* pixels, bool turned,
                         std::uint64_t memory_bound) {
    const std::string too_many = pixels_refusal(width, height);
    if (!too_many.empty()) return too_many;
    const std::uint64_t bytes =
        pixels ? detail::load_bytes(width, height, *pixels, turned) : width * height * 4;
    if (bytes <= memory_bound) return std::string();
    const std::string what = pixels ? counted(*pixels, turned) : std::string();
    const std::string taken = std::to_string(bytes >> 20) + " MB";
    const std::string bound =
        ", more than the " + std::to_string(memory_bound >> 20) + " MB allowed, half of the memory";
    if (what.empty()) return "its bitmap would take " + taken + bound;
    return (turned ? "turned upright, its load would take " : "its decode would take ") + taken +
           " (" + what + ")" + bound;
}

// False, after one line naming who and the size, when size_refusal refuses it.
bool allowed(std::uint64_t width, std::uint64_t height, const detail::load_pixels* pixels,
             bool turned, std::uint64_t memory_bound, const QString& who) {
    const std::string refusal = size_refusal(width, height, pixels, turned, memory_bound);
    if (refusal.empty()) return true;
    detail::cant_load_line(who) << ". Its size of " << width << "x" << height
                                << " pixels is too large: " << refusal << "." << std::endl;
    return false;
}

}  // namespace

std::string image_size_refusal(std::uint64_t width, std::uint64_t height) {
    return size_refusal(width, height, nullptr, false, max_bitmap_bytes());
}

bool detail::size_allowed(std::uint64_t width, std::uint64_t height, const QString& who) {
    return allowed(width, height, nullptr, false, max_bitmap_bytes(), who);
}

std::uint64_t detail::load_bytes(std::uint64_t width, std::uint64_t height,
                                 const load_pixels& pixels, bool turned) {
    const std::uint64_t area = width * height;
    const std::uint64_t decoded = height * ((width * pixels.bits + 7) / 8);
    const std::uint64_t bytes = pixels.file_bytes + pixels.decode_bytes + decoded;
    // The CMYK bitmap and the one transformed from it beside the first decode; the turned copy
    // and a 32-bit copy of wide samples fit in the room of the two freed.
    if (pixels.cmyk) return bytes + 2 * std::uint64_t(pixels.cmyk) * area;
    if (!pixels.widened) {
        // A 64-bit bitmap's 32-bit copy fits in the room of the one it was turned from.
        if (turned) return bytes + decoded;
        return pixels.bits == 64 ? bytes + 4 * area : bytes;
    }
    // A 24-bit bitmap is turned as it is widened. Another is turned beside itself first, and
    // its widened copy made in the room of the one freed, where it fits. A 64-bit copy's 32-bit
    // one fits in the room of the one it was made of.
    const std::uint64_t widened = std::uint64_t(pixels.widened) * area;
    if (!turned || pixels.bits == 24) return bytes + widened;
    return bytes + decoded + (widened > decoded ? widened : 0);
}

std::uint64_t detail::jpeg_coefficient_bytes(const jpeg_frame& frame) {
    if (!frame.multiple_scans) return 0;
    // A block of 64 coefficients of 2 bytes, each component's blocks in whole MCUs.
    return jpeg_frame_blocks(frame) * 128;
}

detail::load_pixels detail::jpeg_load_pixels(const jpeg_frame& frame, bool cmyk_profile) {
    // FreeImage decodes grey to 8 bits a pixel, RGB and CMYK (converted) to 24.
    load_pixels pixels;
    pixels.bits = frame.components == 1 ? 8 : 24;
    pixels.widened = 4;
    pixels.cmyk = frame.components == 4 && cmyk_profile ? 4 : 0;
    pixels.decode_bytes = jpeg_coefficient_bytes(frame);
    return pixels;
}

detail::load_pixels detail::png_load_pixels(unsigned bits) {
    // 32 and 64 bits a pixel are kept; 48 are made 64 first.
    load_pixels pixels;
    pixels.bits = bits;
    pixels.widened = bits == 32 || bits == 64 ? 0 : bits == 48 ? 8 : 4;
    return pixels;
}

detail::load_pixels detail::type_load_pixels(FREE_IMAGE_TYPE type, unsigned bits) {
    // The bitmaps normalised makes on the way.
    load_pixels pixels;
    pixels.bits = bits;
    switch (type) {
        case FIT_BITMAP:
            pixels.widened = pixels.bits == 32 ? 0 : 4;
            break;
        case FIT_RGBA16:
            break;
        case FIT_RGB16:
        case FIT_RGBF:
        case FIT_RGBAF:
            pixels.widened = 8;
            break;
        case FIT_UINT16:
        case FIT_INT16:
        case FIT_INT32:
            pixels.widened = 4;
            break;
        default:
            pixels.widened = 5;  // an 8-bit bitmap of the standard type, then 32 bits
            break;
    }
    return pixels;
}

bool detail::load_size_allowed(std::uint64_t width, std::uint64_t height, const load_pixels& pixels,
                               const QString& who, std::uint64_t memory_bound) {
    return allowed(width, height, &pixels, false, memory_bound, who);
}

bool detail::turned_size_allowed(std::uint64_t width, std::uint64_t height,
                                 const load_pixels& pixels, const QString& who,
                                 std::uint64_t memory_bound) {
    return allowed(width, height, &pixels, true, memory_bound, who);
}

bool detail::jpeg_size_allowed(const jpeg_frame& frame, bool cmyk_profile, std::uint64_t file_bytes,
                               const QString& who, std::uint64_t memory_bound) {
    load_pixels pixels = jpeg_load_pixels(frame, cmyk_profile);
    pixels.file_bytes = file_bytes;
    return load_size_allowed(frame.size.width, frame.size.height, pixels, who, memory_bound);
}

void detail::say_bytes_cannot_hold(std::uint64_t bytes, std::uint64_t width, std::uint64_t height,
                                   bool size_of_format, const QString& who) {
    cant_load_line(who) << ". It is damaged: its " << bytes << " bytes cannot hold the " << width
                        << "x" << height << " pixels "
                        << (size_of_format ? "of its format." : "its header declares.")
                        << std::endl;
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

bool detail::declared_size_allowed(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                   const QString& who, std::uint64_t memory_bound) {
    const std::optional<declared_dimensions> size = declared_size(file, format);
    if (!size) return true;
    const std::optional<unsigned> bits =
        format == FIF_PNG ? png_bitmap_bits(file) : std::optional<unsigned>();
    load_pixels pixels = bits ? png_load_pixels(*bits) : load_pixels();
    pixels.file_bytes = std::uint64_t(file.size());
    return allowed(size->width, size->height, &pixels, false, memory_bound, who);
}

}  // namespace kv
