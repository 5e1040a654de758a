// libFuzzer target of the JPEG road that runs in the program's own process: a JPEG's bytes
// loaded as the program loads them (the thumbnails hidden, the size checks, FreeImage's JPEG
// plug-in over libjpeg, again keeping CMYK samples as a CMYK file is loaded, the bitmap widened
// to 32 bits). Every block is guarded (guarded_allocator.cpp): a write past one inside FreeImage
// or libjpeg, which are not instrumented, aborts the run as a crash. A file decoded has the frame
// header that the program's checks read.
#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "guarded_allocator.h"
#include "kv/image/declared_size.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/error_lines.h"
#include "kv/image/freeimage_decode.h"
#include "kv/image/size_limit.h"
#include "qstring_output_stub.h"

namespace {

constexpr std::uint64_t max_decoded_pixels = std::uint64_t(1) << 22;

FREE_IMAGE_FORMAT format_of(const QByteArray& bytes) {
    FIMEMORY* memory = FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    FreeImage_CloseMemory(memory);
    return format;
}

// A file libjpeg decodes has the frame header that the program's walk of the markers finds.
void load(const QByteArray& bytes, int flags) {
    const kv::fi_bitmap bitmap =
        kv::detail::decode_with_freeimage(bytes, FIF_JPEG, flags, true, "fuzz");
    if (!bitmap) return;
    const std::optional<kv::detail::jpeg_frame> frame = kv::detail::jpeg_frame_header(bytes);
    if (!frame || frame->size.width != FreeImage_GetWidth(bitmap.get()) ||
        frame->size.height != FreeImage_GetHeight(bitmap.get()))
        std::abort();
    const kv::fi_bitmap wide(FreeImage_ConvertTo32Bits(bitmap.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 22)) return 0;
    {
        const QByteArray fed = kv::detail::without_embedded_thumbnails(
            QByteArray(reinterpret_cast<const char*>(data), int(size)));
        // Another format takes another road.
        if (format_of(fed) != FIF_JPEG) return 0;
        // A size the checks let through whose bitmaps (and a progressive frame's coefficients)
        // would pass the run's memory bound is left out; the checks refuse the larger ones.
        const std::optional<kv::detail::jpeg_frame> frame = kv::detail::jpeg_frame_header(fed);
        if (frame && frame->size.width * frame->size.height > max_decoded_pixels &&
            kv::image_size_refusal(frame->size.width, frame->size.height).empty())
            return 0;
        // The lines are held, not written.
        const kv::detail::error_line_hold hold;
        load(fed, JPEG_ACCURATE);
        load(fed, JPEG_ACCURATE | JPEG_CMYK);
    }
    guarded_blocks_check();
    return 0;
}
