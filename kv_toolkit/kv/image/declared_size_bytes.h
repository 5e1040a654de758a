#pragma once

// The byte access that the declared-size readers share: every offset and size in 64 bits, no
// read outside the file.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string_view>

#include "kv/image/declared_size.h"

namespace kv::detail::declared {

class file_bytes {
public:
    explicit file_bytes(const QByteArray& file)
        : bytes(reinterpret_cast<const unsigned char*>(file.constData())),
          length(std::uint64_t(file.size())) {}

    std::uint64_t size() const { return length; }
    // Whether count bytes from at lie within the file.
    bool has(std::uint64_t at, std::uint64_t count) const {
        return at <= length && count <= length - at;
    }
    // Byte at, or 0 past the end (a short read into a zeroed header).
    std::uint32_t u8(std::uint64_t at) const { return at < length ? bytes[at] : 0; }
    std::uint32_t be16(std::uint64_t at) const { return u8(at) << 8 | u8(at + 1); }
    std::uint32_t be32(std::uint64_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le16(std::uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t le32(std::uint64_t at) const { return le16(at) | le16(at + 2) << 16; }
    // The count characters from at, which lie within the file.
    std::string_view text(std::uint64_t at, std::uint64_t count) const {
        return std::string_view(reinterpret_cast<const char*>(bytes) + at, std::size_t(count));
    }

private:
    const unsigned char* bytes;
    std::uint64_t length;
};

// The side that FreeImage_Allocate makes of a 32-bit field it was handed as an int: abs of it.
inline std::uint64_t int_side(std::uint32_t field) {
    const std::int64_t value = std::int32_t(field);
    return std::uint64_t(value < 0 ? -value : value);
}

// The frame header of the JPEG stream in [begin, end) of the given pieces of the file (JNG's
// JDAT chunks), found by libjpeg's walk of the markers before the first scan; and its size.
struct byte_range {
    std::uint64_t begin = 0, end = 0;
};
std::optional<jpeg_frame> jpeg_frame_in(const file_bytes& file, const byte_range* pieces,
                                        std::size_t count);
std::optional<declared_dimensions> jpeg_frame_size(const file_bytes& file, const byte_range* pieces,
                                                   std::size_t count);

std::optional<declared_dimensions> pict_size(const file_bytes& file);
std::optional<declared_dimensions> png_size(const file_bytes& file);
std::optional<declared_dimensions> xbm_size(const file_bytes& file);

}  // namespace kv::detail::declared
