// A PICT's bitmap size is known only at the opcode that draws it: FreeImage walks the opcodes
// before it, and so does this reader, step for step, through a cursor that moves as FreeImage's
// memory stream does.

#include <cstdint>
#include <cstdlib>

#include "kv/image/declared_size_bytes.h"

namespace kv::detail::declared {

namespace {

// FreeImage's memory stream: a seek may go past the end; a read there gives zeros and leaves
// the position at the end. Reads are counted: a walk that reads far more than the file holds
// goes round in circles (where FreeImage would never finish) and gives up.
class stream_cursor {
public:
    explicit stream_cursor(const file_bytes& file) : file(file), budget(file.size() * 8 + 4096) {}

    std::int64_t position() const { return at; }
    bool at_end() const { return std::uint64_t(at) >= file.size(); }
    bool exhausted() const { return budget <= 0; }

    std::uint32_t read8() {
        --budget;
        if (at_end()) {
            at = std::int64_t(file.size());
            return 0;
        }
        return file.u8(std::uint64_t(at++));
    }
    std::uint32_t read16() {
        const std::uint32_t high = read8();
        return high << 8 | read8();
    }
    std::uint32_t read32() {
        const std::uint32_t high = read16();
        return high << 16 | read16();
    }
    // count bytes read and let go.
    void skip_read(std::int64_t count) {
        budget -= count;
        at = at_end() || count > std::int64_t(file.size()) - at ? std::int64_t(file.size())
                                                                : at + count;
    }
    void seek(std::int64_t offset) {
        if (at + offset >= 0) at += offset;
    }
    // Whether two bytes are left from here (FreeImage's two-byte read).
    bool has_two() const { return !at_end() && file.has(std::uint64_t(at), 2); }
    std::uint32_t peek(std::int64_t ahead) const { return file.u8(std::uint64_t(at + ahead)); }

private:
    const file_bytes& file;
    std::int64_t at = 0;
    std::int64_t budget;
};

struct rect {
    std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
};

rect read_rect(stream_cursor& in) {
    rect r;
    r.top = in.read16();
    r.left = in.read16();
    r.bottom = in.read16();
    r.right = in.read16();
    return r;
}

// The pixel map after its bounds: its pixel size, the rest skipped.
std::uint32_t read_pixel_map(stream_cursor& in) {
    in.skip_read(18);
    const std::uint32_t pixel_size = in.read16();
    in.skip_read(16);
    return pixel_size;
}

// False where FreeImage throws (an entry beyond the table).
bool skip_colour_table(stream_cursor& in) {
    in.read32();
    const std::uint32_t flags = in.read16();
    const std::uint32_t colours = (in.read16() + 1) & 0xFFFF;
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Past the end every entry reads as 0, which FreeImage accepts.
        if (in.at_end()) {
            in.read8();
            break;
        }
        std::uint32_t index = in.read16();
        if (flags & 0x8000) index = i;  // device tables: the entries in order
        if (index >= colours) return false;
        in.skip_read(6);
    }
    return true;
}

void skip_bits(stream_cursor& in, const rect& bounds, std::uint32_t row_bytes,
               std::uint32_t pixel_size) {
    const std::int64_t height = std::int64_t(bounds.bottom) - std::int64_t(bounds.top);
    std::uint32_t pixel_width = (bounds.right - bounds.left) & 0xFFFF;
    if (pixel_size <= 8) row_bytes &= 0x7FFF;
    if (pixel_size == 16) pixel_width = (pixel_width * 2) & 0xFFFF;
    if (row_bytes == 0) row_bytes = pixel_width;
    if (row_bytes < 8) {
        in.seek(std::int64_t(row_bytes) * height);
        return;
    }
    for (std::int64_t i = 0; i < height; ++i) {
        // Past the end every row reads a length of 0.
        if (in.at_end()) {
            in.read8();
            break;
        }
        in.seek(row_bytes > 250 ? in.read16() : in.read8());
    }
}

// Bytes after opcodes 0x00-0xA1 that have no case of their own; -1: a word gives the length.
constexpr signed char opcode_lengths[0xA2] = {
    0,  0,  8,  2,  1,  2,  4,  4,  2, 8, 8, 4,  4,  2,  4,  4,   // 0x00
    8,  1,  0,  0,  0,  2,  2,  0,  0, 0, 6, 6,  0,  6,  0,  6,   // 0x10
    8,  4,  6,  2,  -1, -1, -1, -1, 0, 0, 0, 0,  -1, -1, -1, -1,  // 0x20
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,   // 0x30
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,   // 0x40
    8,  8,  8,  8,  8,  8,  8,  8,  0, 0, 0, 0,  0,  0,  0,  0,   // 0x50
    12, 12, 12, 12, 12, 12, 12, 12, 4, 4, 4, 4,  4,  4,  4,  4,   // 0x60
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,  0,  0,  0,  0,   // 0x70
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,  0,  0,  0,  0,   // 0x80
    0,  0,  -1, -1, -1, -1, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1,  // 0x90
    2,  0};

enum class picture { none, direct_bits, jpeg, pixel_map, bit_map };

declared_dimensions bounds_size(const rect& r) {
    return {std::uint64_t(std::llabs(std::int64_t(r.right) - std::int64_t(r.left))),
            std::uint64_t(std::llabs(std::int64_t(r.bottom) - std::int64_t(r.top)))};
}

}  // namespace

std::optional<declared_dimensions> pict_size(const file_bytes& file) {
    stream_cursor in(file);
    in.seek(512);  // the empty header
    in.read16();   // the version 1 picture size
    read_rect(in);
    std::uint32_t b = 0;
    do {
        if (in.at_end()) return std::nullopt;  // FreeImage reads zeros forever
        b = in.read8();
    } while (b == 0);
    if (b != 0x11) return std::nullopt;
    const std::uint32_t version = in.read8();
    if (version == 2 && in.read8() != 0xFF) return std::nullopt;

    picture kind = picture::none;
    rect direct_bounds;
    std::uint32_t row_bytes = 0;
    while (kind == picture::none) {
        if (in.exhausted()) return std::nullopt;
        const std::int64_t start = in.position();
        std::uint32_t opcode = 0;
        if (version == 1 || start % 2 != 0) opcode = in.read8();
        if (version == 2) opcode = in.read16();

        if (opcode == 0xFF || opcode == 0xFFFF) return std::nullopt;  // vector data only
        if (opcode < 0xA2) {
            switch (opcode) {
                case 0x01: {
                    const std::uint32_t length = in.read16();
                    if (length == 0x0A)
                        read_rect(in);
                    else
                        in.seek(std::int64_t(length) - 2);
                    break;
                }
                case 0x12:
                case 0x13:
                case 0x14: {
                    const std::uint32_t pattern = in.read16();
                    if (pattern == 2) {
                        in.seek(13);
                    } else if (pattern == 1) {
                        in.seek(8);
                        const std::uint32_t pattern_row_bytes = in.read16();
                        const rect bounds = read_rect(in);
                        const std::uint32_t pixel_size = read_pixel_map(in);
                        if (!skip_colour_table(in)) return std::nullopt;
                        skip_bits(in, bounds, pattern_row_bytes, pixel_size);
                    } else {
                        return std::nullopt;
                    }
                    break;
                }
                case 0x70:
                case 0x71:
                case 0x72:
                case 0x73:
                case 0x74:
                case 0x75:
                case 0x76:
                case 0x77:
                    in.seek((in.read16() - 2) & 0xFFFF);
                    break;
                case 0x90:
                case 0x91:
                case 0x98:
                case 0x99:
                    row_bytes = in.read16();
                    kind = row_bytes & 0x8000 ? picture::pixel_map : picture::bit_map;
                    break;
                case 0x9A:
                    in.read32();
                    in.read16();
                    direct_bounds = read_rect(in);
                    read_pixel_map(in);
                    in.skip_read(18);  // source and destination rectangles, mode
                    kind = picture::direct_bits;
                    break;
                case 0xA1: {
                    in.read16();
                    in.seek(in.read16());
                    break;
                }
                default:
                    if (opcode_lengths[opcode] < 0)
                        in.seek(in.read16());
                    else
                        in.seek(opcode_lengths[opcode]);
                    break;
            }
        } else if (opcode == 0x0C00) {
            in.skip_read(24);  // the extended version 2 header
        } else if (opcode == 0x8200) {
            // QuickTime: the JPEG stream starts at the first FF D8 within the opcode's length.
            const std::uint64_t length = in.read32();
            bool found = false;
            for (std::uint64_t i = 0; !found && i < length;) {
                if (!in.has_two()) return std::nullopt;  // FreeImage loops here for ever
                found = in.peek(0) == 0xFF && in.peek(1) == 0xD8;
                if (!found) {
                    in.read8();
                    ++i;
                }
            }
            if (!found) return std::nullopt;
            kind = picture::jpeg;
        } else if (opcode >= 0xA2 && opcode <= 0xAF) {
            in.seek(in.read16());
        } else if ((opcode >= 0xB0 && opcode <= 0xCF) || (opcode >= 0x8000 && opcode <= 0x80FF)) {
            // reserved, without data
        } else if ((opcode >= 0xD0 && opcode <= 0xFE) || opcode >= 8100) {
            // 8100 in decimal, as FreeImage has it.
            in.seek(std::int32_t(in.read32()));
        } else if (opcode >= 0x100 && opcode <= 0x7FFF) {
            in.seek((opcode >> 7) & 0xFF);
        } else {
            return std::nullopt;
        }
        if (start == in.position()) return std::nullopt;
    }

    switch (kind) {
        case picture::direct_bits:
            return bounds_size(direct_bounds);
        case picture::jpeg: {
            const byte_range rest{std::uint64_t(in.position()), file.size()};
            return jpeg_frame_size(file, &rest, 1);
        }
        case picture::pixel_map: {
            const rect bounds = read_rect(in);
            return bounds_size(bounds);
        }
        case picture::bit_map: {
            // Sides of 16 bits here, as FreeImage keeps them.
            const rect bounds = read_rect(in);
            return declared_dimensions{(bounds.right - bounds.left) & 0xFFFF,
                                       (bounds.bottom - bounds.top) & 0xFFFF};
        }
        case picture::none:
            break;
    }
    return std::nullopt;
}

}  // namespace kv::detail::declared
