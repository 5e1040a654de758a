// The fewest bytes of a TIFF's first image, for the compressions that bound the bytes one byte
// gives: none, PackBits, LZW and deflate. Fax, JPEG and the others are left without a bound.

#include "kv/image/declared_size_bytes.h"
#include "kv/image/least_bytes.h"
#include "kv/image/tiff_directory.h"

namespace kv::detail::declared {

namespace {

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The first directory's entries, classic or BigTIFF, in the file's byte order.
class tiff_directory_reader {
public:
    explicit tiff_directory_reader(const file_bytes& file) : file(file) {}

    bool open() {
        if (!file.has(0, 16)) return false;
        const std::uint32_t order = file.be16(0);
        if (order != 0x4949 && order != 0x4D4D) return false;
        little = order == 0x4949;
        const std::uint32_t magic = u16(2);
        if (magic == 42) {
            directory = u32(4);
        } else if (magic == 43 && u16(4) == 8) {
            big = true;
            directory = u64(8);
        } else {
            return false;
        }
        if (!file.has(directory, big ? 8 : 2)) return false;
        count = big ? u64(directory) : u16(directory);
        return true;
    }

    // The first value of the tag's entry, of any integer type that libtiff takes for it (BYTE,
    // SHORT, LONG, LONG8 and their signed types, a signed one not below 0), or fallback where it
    // has none.
    std::uint64_t value(std::uint32_t tag, std::uint64_t fallback) const {
        const std::uint64_t entries = directory + (big ? 8 : 2), size = big ? 20 : 12;
        for (std::uint64_t i = 0; i < count && file.has(entries + i * size, size); ++i) {
            const std::uint64_t entry = entries + i * size;
            if (u16(entry) != tag) continue;
            const std::uint32_t type = u16(entry + 2);
            const std::uint64_t values = big ? u64(entry + 4) : u32(entry + 4);
            const std::uint64_t width = std::uint64_t(tiff_integer_width(type));
            if (!width || !values) return fallback;
            const std::uint64_t inline_size = big ? 8 : 4, field = entry + (big ? 12 : 8);
            const std::uint64_t at = values * width <= inline_size ? field
                                     : big                         ? u64(field)
                                                                   : u32(field);
            if (!file.has(at, width)) return fallback;
            const std::uint64_t read = width == 1   ? file.u8(at)
                                       : width == 2 ? u16(at)
                                       : width == 4 ? u32(at)
                                                    : u64(at);
            return tiff_integer_negative(type, read) ? fallback : read;
        }
        return fallback;
    }

private:
    std::uint32_t u16(std::uint64_t at) const { return little ? file.le16(at) : file.be16(at); }
    std::uint32_t u32(std::uint64_t at) const { return little ? file.le32(at) : file.be32(at); }
    std::uint64_t u64(std::uint64_t at) const {
        return little ? std::uint64_t(u32(at + 4)) << 32 | u32(at)
                      : std::uint64_t(u32(at)) << 32 | u32(at + 4);
    }

    const file_bytes& file;
    bool little = true, big = false;
    std::uint64_t directory = 0, count = 0;
};

}  // namespace

std::optional<declared_dimensions> tiff_size(const file_bytes& file) {
    tiff_directory_reader directory(file);
    if (!directory.open()) return std::nullopt;
    return declared_dimensions{directory.value(256, 0), directory.value(257, 0)};
}

// The samples' bytes raw; PackBits at most 128 bytes from two; LZW codes of at most 12 bits,
// each at most 4096 bytes; deflate at its densest.
std::optional<coded_size> tiff_least(const file_bytes& file) {
    tiff_directory_reader directory(file);
    if (!directory.open()) return std::nullopt;
    const std::uint64_t width = directory.value(256, 0), height = directory.value(257, 0);
    const std::uint64_t bits = directory.value(258, 1), samples = directory.value(277, 1);
    const std::uint64_t compression = directory.value(259, 1);
    // YCbCr may be subsampled: fewer samples than pixels.
    if (!bits || bits > 64 || !samples || samples > 64 || directory.value(262, 0) == 6 ||
        !within_limit(width, height))
        return std::nullopt;
    const std::uint64_t data = height * ceil_div(width * samples * bits, 8);
    std::uint64_t least = 0;
    switch (compression) {
        case 1:
            least = data;
            break;
        case 32773:
            least = ceil_div(data, 128) * 2;
            break;
        case 5:
            least = ceil_div(data * 3, 8192);
            break;
        case 8:
        case 32946:
            least = ceil_div(data, 1032);
            break;
        default:
            return std::nullopt;
    }
    return coded_size{{width, height}, least};
}

}  // namespace kv::detail::declared
