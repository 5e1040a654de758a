#include "kv/image/declared_size_bytes.h"
#include "kv/image/least_bytes.h"

namespace kv::detail::declared {

namespace {

bool chunk_is(const file_bytes& file, std::uint64_t at, std::string_view tag) {
    return file.has(at, 4) && file.text(at, 4) == tag;
}

// The size of a VP8 key frame or a VP8L image whose chunk starts at at; none for another
// chunk, or a frame that is no key frame (libwebp decodes none).
std::optional<declared_dimensions> bitstream_size(const file_bytes& file, std::uint64_t at) {
    const std::uint64_t data = at + 8;
    if (chunk_is(file, at, "VP8 ")) {
        if (!file.has(data, 10) || (file.u8(data) & 1) || file.u8(data + 3) != 0x9D ||
            file.u8(data + 4) != 0x01 || file.u8(data + 5) != 0x2A)
            return std::nullopt;
        return declared_dimensions{file.le16(data + 6) & 0x3FFFu, file.le16(data + 8) & 0x3FFFu};
    }
    if (chunk_is(file, at, "VP8L")) {
        if (!file.has(data, 5) || file.u8(data) != 0x2F) return std::nullopt;
        const std::uint32_t bits = file.le32(data + 1);
        return declared_dimensions{(bits & 0x3FFFu) + 1, (bits >> 14 & 0x3FFFu) + 1};
    }
    return std::nullopt;
}

}  // namespace

// FreeImage's reader decodes the first image's bitstream. Without a VP8X chunk that is the one
// chunk after the RIFF header, of the size its header declares; with one, the canvas: a still
// image has its size (libwebp's mux refuses another), an animation's first frame lies within it.
std::optional<header_size> webp_header_size(const file_bytes& file) {
    if (!chunk_is(file, 0, "RIFF") || !chunk_is(file, 8, "WEBP")) return std::nullopt;
    std::optional<header_size> found;
    if (chunk_is(file, 12, "VP8X")) {
        if (!file.has(20, 10)) return std::nullopt;
        const auto side = [&](std::uint64_t at) {
            return std::uint64_t(file.le16(at) | file.u8(at + 2) << 16) + 1;
        };
        const bool animation = file.u8(20) & 0x02;
        found = header_size{{side(24), side(27)}, !animation};
    } else if (const auto size = bitstream_size(file, 12)) {
        found = header_size{*size, true};
    }
    if (!found || !found->size.width || !found->size.height) return std::nullopt;
    return found;
}

}  // namespace kv::detail::declared
