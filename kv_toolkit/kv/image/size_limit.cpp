#include "kv/image/size_limit.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <ostream>

#include "kv/image/declared_size.h"
#include "kv/image/error_lines.h"
#include "kv/image/least_bytes.h"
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

std::string image_size_refusal(std::uint64_t width, std::uint64_t height) {
    // Either side beyond 2^29 already is too many pixels; the product cannot overflow after.
    if (width > max_image_pixels || height > max_image_pixels || width * height > max_image_pixels)
        return "more than " + std::to_string(max_image_pixels) + " pixels";
    const std::uint64_t bytes = width * height * 4;
    const std::uint64_t memory = physical_memory();
    if (memory && bytes > memory / 2)
        return "its bitmap of " + std::to_string(bytes >> 20) +
               " MB would take more than half of the memory (" + std::to_string(memory >> 20) +
               " MB)";
    return std::string();
}

bool detail::size_allowed(std::uint64_t width, std::uint64_t height, const QString& who) {
    const std::string refusal = image_size_refusal(width, height);
    if (refusal.empty()) return true;
    error_lines() << "Can't load " << (who.isEmpty() ? QString("image") : who) << ". Its size of "
                  << width << "x" << height << " pixels is too large: " << refusal << "."
                  << std::endl;
    return false;
}

bool detail::bytes_hold_declared(const QByteArray& file, FREE_IMAGE_FORMAT format,
                                 const QString& who) {
    const std::optional<coded_size> least = least_coded_bytes(file, format);
    if (!least || std::uint64_t(file.size()) >= least->least_bytes) return true;
    error_lines() << "Can't load " << (who.isEmpty() ? QString("image") : who)
                  << ". It is damaged: its " << file.size() << " bytes cannot hold the "
                  << least->size.width << "x" << least->size.height
                  << " pixels its header declares." << std::endl;
    return false;
}

namespace {

// The size that FreeImage's header-only load reads, when it has one for the format.
std::optional<detail::declared_dimensions> header_only_size(FIMEMORY* memory,
                                                            FREE_IMAGE_FORMAT format, int flags) {
    if (!FreeImage_FIFSupportsNoPixels(format)) return std::nullopt;
    fi_bitmap header;
    {
        // What the codec says of the file, it says again in the full load; a file refused here
        // gets its one line.
        const detail::error_line_hold quiet;
        header.reset(FreeImage_LoadFromMemory(format, memory, flags | FIF_LOAD_NOPIXELS));
    }
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    // A header that does not load is left to the full load to report.
    if (!header) return std::nullopt;
    return detail::declared_dimensions{FreeImage_GetWidth(header.get()),
                                       FreeImage_GetHeight(header.get())};
}

}  // namespace

bool detail::declared_size_allowed(const QByteArray& file, FIMEMORY* memory,
                                   FREE_IMAGE_FORMAT format, int flags, const QString& who) {
    std::optional<declared_dimensions> size = declared_size(file, format);
    // A JPEG whose frame header the walk does not find has none that libjpeg finds; a PNG
    // without an IHDR none that libpng finds.
    if (!size && format != FIF_JPEG && format != FIF_PNG)
        size = header_only_size(memory, format, flags);
    if (!size) return true;
    return size_allowed(size->width, size->height, who);
}

}  // namespace kv
