#include "kv/image/freeimage_decode.h"

#include <string>

#include "kv/decoder/isolated_decode.h"
#include "kv/image/declared_size.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/error_lines.h"
#include "kv/image/jpeg_markers.h"
#include "kv/image/jpeg_scan_cost.h"
#include "kv/image/least_bytes.h"
#include "kv/image/png_chunks.h"
#include "kv/image/size_limit.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/tiff_layouts.h"

namespace kv::detail {

namespace {

void set(bool* flag) {
    if (flag) *flag = true;
}

// False, after one line naming who, for a JPEG frame that FreeImage's JPEG plug-in cannot take:
// it decodes 1 component (grey), 3 (RGB) and 4 (CMYK); another count it writes a byte a
// component into a bitmap of 8 or 16 bits a pixel, past the bitmap's end from 5 up.
bool jpeg_frame_taken(const jpeg_frame& frame, const QString& who) {
    if (frame.components == 1 || frame.components == 3 || frame.components == 4) return true;
    cant_load_line(who) << ". Its JPEG frame of " << frame.components
                        << " components is not one the JPEG decoder takes (1, 3 or 4)."
                        << std::endl;
    return false;
}

// False, after one line naming who, for a JPEG of more scans (where the pixels are decoded) or
// more segments that libjpeg keeps than it is given: each costs libjpeg time without a byte.
bool jpeg_markers_taken(const jpeg_markers& walked, bool pixels, const QString& who) {
    const bool scans = pixels && walked.scans > max_jpeg_scans;
    if (!scans && walked.segments.size() <= max_jpeg_saved_segments) return true;
    cant_load_line(who) << ". Its "
                        << (scans ? std::to_string(walked.scans) + " scans are more than the " +
                                        std::to_string(max_jpeg_scans)
                                  : std::to_string(walked.segments.size()) +
                                        " APPn and COM segments are more than the " +
                                        std::to_string(max_jpeg_saved_segments))
                        << " the JPEG decoder takes." << std::endl;
    return false;
}

// False, after one line naming who, for a PNG with a chunk that FreeImage is not handed (see
// png_chunk_refused).
bool png_chunks_taken(const QByteArray& file, const QString& who) {
    const std::optional<png_chunk> chunk = png_chunk_refused(file);
    if (!chunk) return true;
    const std::string name = chunk->type.empty() ? "a chunk" : "its " + chunk->type + " chunk";
    const std::string length = std::to_string(chunk->length) + " bytes";
    cant_load_line(who) << ". "
                        << (chunk->past_end ? "It is damaged: " + name + " of " + length +
                                                  " runs past the end of the file."
                                            : "Its " + chunk->type + " chunk of " + length +
                                                  " is more than the " +
                                                  std::to_string(max_png_chunk_read_whole) +
                                                  " bytes the PNG decoder takes.")
                        << std::endl;
    return false;
}

fi_bitmap decoded_here(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags, bool flipped,
                       const QString& who, bool* refused, bool* said) {
    const bool pixels = !(flags & FIF_LOAD_NOPIXELS);
    // A JPEG whose frame header the walk does not find has none that libjpeg finds.
    if (format == FIF_JPEG) {
        const jpeg_markers walked =
            walk_jpeg_markers(reinterpret_cast<const unsigned char*>(file.constData()),
                              std::uint64_t(file.size()), true);
        const std::optional<jpeg_frame>& frame = walked.frame;
        if (frame && !jpeg_frame_taken(*frame, who)) {
            set(said);
            return nullptr;
        }
        if (frame && pixels &&
            !jpeg_size_allowed(*frame, jpeg_holds_cmyk_profile(file, walked),
                               std::uint64_t(file.size()), who)) {
            set(refused);
            set(said);
            return nullptr;
        }
        if (!jpeg_markers_taken(walked, pixels, who) ||
            (pixels && !jpeg_arithmetic_scans_allowed(walked, file, who))) {
            set(said);
            return nullptr;
        }
    }
    if (format == FIF_PNG && !png_chunks_taken(file, who)) {
        set(said);
        return nullptr;
    }
    fi_memory memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(file.constData())), DWORD(file.size())));
    if (!memory) return nullptr;
    if (format != FIF_JPEG && pixels && !declared_size_allowed(file, format, who)) {
        set(refused);
        set(said);
        return nullptr;
    }
    const freeimage_message_run messages;
    fi_bitmap bitmap(FreeImage_LoadFromMemory(format, memory.get(), flags));
    if (bitmap && flipped) FreeImage_FlipVertical(bitmap.get());
    return bitmap;
}

// The pixels a byte of a file whose size the program does not read may decode to, and so its
// decoder's time and memory. A camera RAW's sensor data takes a bit a pixel at least (16 leave
// room for a turned sensor's wider picture); a file of another format is one whose header the
// program cannot read, as no good file of those formats measured was (bench/README.md). 128 KB
// get 2^21 pixels, 5 seconds.
constexpr std::uint64_t unsized_pixels_a_byte = 16;

std::uint64_t most_pixels_of_bytes(std::uint64_t bytes) {
    return bytes > max_image_pixels / unsized_pixels_a_byte ? max_image_pixels
                                                            : bytes * unsized_pixels_a_byte;
}

fi_bitmap decoded_apart(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags, bool flipped,
                        const QString& who, bool* refused, bool* said,
                        const decoder::file_origin* origin,
                        const std::function<bool(FIBITMAP*)>& answer_allowed) {
    // The size read here, before the decoder starts, for the formats whose header the program
    // reads: the decoder's answer is held to it, and its time bound follows from it. Its bitmap
    // is counted beside the file's bytes, which this process holds: in the pixel type a TIFF's
    // header tells, with what is made of it; else as a 32-bit one, the least any answer's load
    // takes, so that no file is refused here that its answer's count would take.
    const std::optional<header_size> declared = header_declared_size(file, format);
    const std::optional<tiff_bitmap> typed =
        format == FIF_TIFF ? tiff_bitmap_type(file) : std::nullopt;
    load_pixels beside_file = typed ? type_load_pixels(typed->type, typed->bits) : load_pixels();
    beside_file.file_bytes = std::uint64_t(file.size());
    if (declared && !(flags & FIF_LOAD_NOPIXELS) &&
        !load_size_allowed(declared->size.width, declared->size.height, beside_file, who)) {
        set(refused);
        set(said);
        return nullptr;
    }
    decoder::decode_request request;
    request.format = format;
    request.max_pixels = max_image_pixels;
    if (declared) {
        const declared_dimensions& size = declared->size;
        request.known_pixels = size.width <= UINT32_MAX && size.height <= UINT32_MAX
                                   ? size.width * size.height
                                   : UINT64_MAX;
        request.declared_width = size.width;
        request.declared_height = size.height;
        request.declared_exact = declared->exact;
        if (format == FIF_TIFF) request.pixel_bytes = tiff_pixel_bytes(file);
    } else {
        // The decoder's bounds follow from the file's bytes: the size it reads is its own word.
        request.max_pixels = most_pixels_of_bytes(std::uint64_t(file.size()));
    }
    request.flags = flags;
    request.flipped = flipped;
    if (origin) request.origin = *origin;
    request.max_bitmap_bytes = request.memory_bound = max_bitmap_bytes();
    request.answer_allowed = answer_allowed;
    decoder::isolated_result decoded = decoder::decode_isolated(file, request);
    if (decoded.answer_refused) {
        set(refused);
        set(said);
        return nullptr;
    }
    if (!decoded.lines.empty()) {
        // A decode that failed with the decoder's reason: its words in the file's one line.
        cant_load_line(who) << ". Its decoder failed; " << decoded.lines << std::endl;
        set(said);
        return nullptr;
    }
    if (decoded.size_refused &&
        !size_allowed(decoded.declared_width, decoded.declared_height, who)) {
        set(refused);
        set(said);
    } else if (decoded.size_refused && !declared) {
        // Within the size limit but beyond the bound of the file's bytes.
        cant_load_line(who) << ". The program cannot read its size, and the "
                            << decoded.declared_width << "x" << decoded.declared_height
                            << " pixels its decoder found are more than the " << request.max_pixels
                            << " its " << file.size() << " bytes allow (" << unsized_pixels_a_byte
                            << " a byte)." << std::endl;
        set(said);
    } else if (decoded.size_refused || !decoded.failure.empty()) {
        // A refusal that the check here does not confirm is the decoder's lie.
        cant_load_line(who) << ". Its decoder "
                            << (decoded.failure.empty()
                                    ? "gave an answer that does not hold together"
                                    : decoded.failure)
                            << "." << std::endl;
        set(said);
        return nullptr;
    }
    return std::move(decoded.bitmap);
}

}  // namespace

bool decoded_in_process(FREE_IMAGE_FORMAT format) {
    return format == FIF_JPEG || format == FIF_PNG;
}

fi_bitmap decode_with_freeimage(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                                bool flipped, const QString& who, bool* refused, bool* said,
                                const decoder::file_origin* origin,
                                const std::function<bool(FIBITMAP*)>& answer_allowed) {
    // No decoder for a format that FreeImage here decodes no file of: G3, which it does not
    // read, and JPEG XR, which its codec fails whatever the file.
    if (format == FIF_JXR || !FreeImage_FIFSupportsReading(format)) {
        const char* name = FreeImage_GetFormatFromFIF(format);
        cant_load_line(who) << ". Its format (" << (name ? name : "unknown")
                            << ") is not one that the system's FreeImage decodes." << std::endl;
        set(said);
        return nullptr;
    }
    // Before either road: a decoder would make the bitmap and fill it from bytes not there.
    if (!(flags & FIF_LOAD_NOPIXELS) && !bytes_hold_declared(file, format, who)) {
        set(said);
        return nullptr;
    }
    return decoded_in_process(format)
               ? decoded_here(file, format, flags, flipped, who, refused, said)
               : decoded_apart(file, format, flags, flipped, who, refused, said, origin,
                               answer_allowed);
}

}  // namespace kv::detail
