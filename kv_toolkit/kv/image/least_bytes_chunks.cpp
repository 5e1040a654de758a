// The fewest bytes of the chunked formats (PNG, MNG, PSD, GIF, IFF/LBM, SGI): their codings'
// densest.

#include "kv/image/declared_size_bytes.h"
#include "kv/image/least_bytes.h"

namespace kv::detail::declared {

namespace {

using least = std::optional<coded_size>;

// Deflate's densest: a 258-byte match in two bits of code.
constexpr std::uint64_t deflate_most_per_byte = 1032;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

least sized(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    return coded_size{{width, height}, bytes};
}

// The filtered rows (a filter byte each) of the image an IHDR at data declares, deflated at the
// densest; interlacing adds rows.
least ihdr_least(const file_bytes& file, std::uint64_t data) {
    if (!file.has(data, 13)) return std::nullopt;
    const std::uint64_t width = file.be32(data), height = file.be32(data + 4);
    const std::uint32_t depth = file.u8(data + 8), colour = file.u8(data + 9);
    static const std::uint64_t channels[] = {1, 0, 3, 1, 2, 0, 4};
    if (colour > 6 || !channels[colour] || depth < 1 || depth > 16 || (depth & (depth - 1)) ||
        !within_limit(width, height))
        return std::nullopt;
    const std::uint64_t rows = height * (1 + ceil_div(width * channels[colour] * depth, 8));
    return sized(width, height, ceil_div(rows, deflate_most_per_byte));
}

}  // namespace

least png_least(const file_bytes& file) {
    if (!file.has(0, 29) || file.be32(0) != 0x89504E47 || file.be32(12) != 0x49484452)
        return std::nullopt;
    return ihdr_least(file, 16);
}

// An MNG's first IHDR is decoded as a PNG (FreeImage's chunk walk ends there); a JPEG image
// (JHDR) has no bound, and neither has a file without an IHDR.
least mng_least(const file_bytes& file) {
    if (!file.has(0, 8) || file.be32(0) != 0x8A4D4E47) return std::nullopt;
    for (std::uint64_t at = 8; file.has(at, 8);) {
        const std::uint64_t length = file.be32(at), data = at + 8;
        const std::uint32_t tag = file.be32(at + 4);
        if (tag == 0x49484452) return length == 13 ? ihdr_least(file, data) : std::nullopt;
        if (tag == 0x4A484452 || tag == 0x4D454E44) return std::nullopt;  // JHDR, MEND
        at = data + length + 4;
    }
    return std::nullopt;
}

std::optional<declared_dimensions> psd_size(const file_bytes& file) {
    if (!file.has(0, 26) || file.be32(0) != 0x38425053) return std::nullopt;
    const std::uint32_t version = file.be16(4);
    if (version != 1 && version != 2) return std::nullopt;
    return declared_dimensions{file.be32(18), file.be32(14)};
}

// The merged image after the header's sections: its channels raw, in PackBits rows (a count a
// row, then at most 128 bytes from two), or deflated.
least psd_least(const file_bytes& file) {
    if (!psd_size(file)) return std::nullopt;
    const std::uint32_t version = file.be16(4);
    const std::uint64_t channels = file.be16(12), height = file.be32(14), width = file.be32(18);
    const std::uint64_t depth = file.be16(22);
    if (!channels || (depth != 1 && depth != 8 && depth != 16 && depth != 32) ||
        !within_limit(width, height))
        return std::nullopt;
    std::uint64_t at = 26;
    for (int section = 0; section < 2; ++section) {
        if (!file.has(at, 4)) return std::nullopt;
        at += 4 + std::uint64_t(file.be32(at));
    }
    if (version == 1) {
        if (!file.has(at, 4)) return std::nullopt;
        at += 4 + std::uint64_t(file.be32(at));
    } else {
        if (!file.has(at, 8) || file.be32(at)) return std::nullopt;
        at += 8 + std::uint64_t(file.be32(at + 4));
    }
    if (!file.has(at, 2)) return std::nullopt;
    const std::uint32_t compression = file.be16(at);
    const std::uint64_t rows = channels * height, row = ceil_div(width * depth, 8);
    switch (compression) {
        case 0:
            return sized(width, height, rows * row);
        case 1:
            return sized(width, height,
                         rows * (version == 1 ? 2 : 4) + rows * 2 * ceil_div(row, 128));
        case 2:
        case 3:
            return sized(width, height, ceil_div(rows * row, deflate_most_per_byte));
        default:
            return std::nullopt;
    }
}

// LZW codes of at most 12 bits: a code of b bits gives at most 2^b pixels, so a byte at most
// 8 * 4096 / 12.
least gif_least(const QByteArray& file) {
    const auto size = declared_size(file, FIF_GIF);
    if (!size || !within_limit(size->width, size->height)) return std::nullopt;
    return sized(size->width, size->height, ceil_div(size->width * size->height * 3, 8192));
}

// The last BMHD before the BODY: raw planes, or ByteRun1 (at most 128 bytes from two).
least iff_least(const file_bytes& file) {
    if (!file.has(0, 12) || file.be32(0) != 0x464F524D) return std::nullopt;
    least found;
    for (std::uint64_t at = 12; file.has(at, 8);) {
        const std::uint64_t length = file.be32(at + 4), data = at + 8;
        if (file.be32(at) == 0x424F4459) break;                   // BODY
        if (file.be32(at) == 0x424D4844 && file.has(data, 20)) {  // BMHD
            const std::uint64_t width = file.be16(data), height = file.be16(data + 2);
            const std::uint64_t planes = file.u8(data + 8) + (file.u8(data + 9) & 1);
            const std::uint32_t compression = file.u8(data + 10);
            found = std::nullopt;
            if (planes && compression <= 1 && within_limit(width, height)) {
                const std::uint64_t bytes = height * ceil_div(width * planes, 8);
                found = sized(width, height, compression ? ceil_div(bytes, 128) * 2 : bytes);
            }
        }
        at = data + length + (length & 1);
    }
    return found;
}

// The 512-byte header, then raw planes, or a run-length file's offset and length tables (eight
// bytes a row of each channel) and at least one row of runs of at most 127 pixels behind a count
// byte (rows may share their runs).
least sgi_least(const file_bytes& bytes) {
    if (!bytes.has(0, 512) || bytes.be16(0) != 474 || bytes.u8(3) != 1) return std::nullopt;
    const std::uint32_t dimension = bytes.be16(4);
    const std::uint64_t width = bytes.be16(6);
    const std::uint64_t height = dimension < 2 ? 1 : bytes.be16(8);
    const std::uint64_t channels = dimension < 3 ? 1 : bytes.be16(10);
    if (channels < 1 || channels > 4 || !within_limit(width, height)) return std::nullopt;
    if (bytes.u8(2) == 0) return sized(width, height, 512 + width * height * channels);
    if (bytes.u8(2) == 1)
        return sized(width, height, 512 + 8 * height * channels + 2 * ceil_div(width, 127));
    return std::nullopt;
}

}  // namespace kv::detail::declared
