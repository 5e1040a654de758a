#include "kv/image/jpeg_markers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kv::detail {

namespace {

// SOF0 to SOF15 and JPG, which libjpeg reads as a frame it does not decode.
bool starts_frame(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC;
}

// The processes libjpeg decodes: baseline, extended and progressive, Huffman or arithmetic.
bool decoded_frame(std::uint32_t marker) {
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
}

bool progressive(std::uint32_t marker) {
    return marker == 0xC2 || marker == 0xCA;
}

// The markers libjpeg reads (a frame, a table, a scan, APPn, COM, the ends, TEM): it stops at
// any other with an error that FreeImage's handler lets pass, as a mark without a segment.
bool known_to_libjpeg(std::uint32_t marker) {
    return (marker >= 0xC0 && marker <= 0xDD) || (marker >= 0xE0 && marker <= 0xEF) ||
           marker == 0xFE || marker == 0x01;
}

bool saved_segment(std::uint32_t marker) {
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

class reader {
public:
    reader(const unsigned char* bytes, std::uint64_t size) : bytes(bytes), size(size) {}

    // libjpeg's next_marker, and its entropy decoders inside a scan: what is no 0xFF passed,
    // then the fill bytes; a stuffed zero is passed as data. The position after the marker's
    // code, or false at the end of the bytes.
    bool next_marker(std::uint64_t& at, std::uint32_t& marker) const {
        for (;;) {
            if (at >= size) return false;
            const void* found = std::memchr(bytes + at, 0xFF, std::size_t(size - at));
            if (!found) return false;
            at = std::uint64_t(static_cast<const unsigned char*>(found) - bytes);
            while (at < size && bytes[at] == 0xFF) ++at;
            if (at >= size) return false;
            marker = bytes[at++];
            if (marker != 0x00) return true;
        }
    }
    bool has(std::uint64_t at, std::uint64_t count) const {
        return at <= size && count <= size - at;
    }
    std::uint32_t u8(std::uint64_t at) const { return bytes[at]; }
    std::uint32_t stream(std::uint64_t at) const { return jpeg_stream_byte(bytes, size, at); }
    std::uint32_t length_at(std::uint64_t at) const { return stream(at) << 8 | stream(at + 1); }
    std::uint32_t be16(std::uint64_t at) const {
        return std::uint32_t(bytes[at]) << 8 | bytes[at + 1];
    }

private:
    const unsigned char* bytes;
    std::uint64_t size;
};

// The frame header whose length field is at `at`; none when libjpeg stops at it.
std::optional<jpeg_frame> frame_at(const reader& in, std::uint64_t at, std::uint32_t marker) {
    if (!decoded_frame(marker) || !in.has(at, 8)) return std::nullopt;
    jpeg_frame frame;
    frame.marker = marker;
    frame.precision = in.u8(at + 2);
    frame.size = {in.be16(at + 5), in.be16(at + 3)};
    frame.components = in.u8(at + 7);
    if (!frame.size.width || !frame.size.height || !frame.components ||
        in.be16(at) != 8 + 3 * frame.components || !in.has(at + 8, 3 * frame.components))
        return std::nullopt;
    for (std::uint32_t c = 0; c < frame.components; ++c) {
        frame.ids.push_back(std::uint8_t(in.u8(at + 8 + 3 * c)));
        frame.sampling.push_back(std::uint8_t(in.u8(at + 9 + 3 * c)));
    }
    return frame;
}

// The blocks of the frame's component at index: its own, as a scan of it alone decodes them, or
// in whole MCUs, as a scan of several and libjpeg's coefficients take them. 0 past the last.
std::uint64_t component_blocks(const jpeg_frame& frame, std::size_t index, bool whole_mcus) {
    if (index >= frame.sampling.size()) return 0;
    // libjpeg refuses factors outside 1 to 4 before it decodes.
    const auto factor = [](unsigned f) { return std::uint64_t(f < 1 ? 1 : f > 4 ? 4 : f); };
    std::uint64_t max_h = 1, max_v = 1;
    for (const std::uint8_t s : frame.sampling) {
        max_h = std::max(max_h, factor(s >> 4));
        max_v = std::max(max_v, factor(s & 15));
    }
    const auto up = [](std::uint64_t n, std::uint64_t d) { return (n + d - 1) / d; };
    const std::uint64_t h = factor(frame.sampling[index] >> 4),
                        v = factor(frame.sampling[index] & 15);
    const std::uint64_t across = up(frame.size.width * h, max_h * 8),
                        down = up(frame.size.height * v, max_v * 8);
    return whole_mcus ? up(across, h) * h * up(down, v) * v : across * down;
}

// The blocks that the scan whose header's length field is at `at` decodes: those of each
// component it names, as libjpeg's get_sos finds them. It takes the scan's i-th identifier for
// the frame's first component with it from index i on (among its first four), so that a frame
// repeating an identifier has its components named in turn. None where libjpeg stops: at an
// identifier it finds no such component of, or at a component named twice.
std::optional<std::uint64_t> scan_blocks_at(const reader& in, std::uint64_t at,
                                            std::uint32_t components, const jpeg_frame& frame) {
    const std::size_t searched = std::min<std::size_t>(frame.ids.size(), 4);
    std::vector<std::size_t> named;
    std::uint64_t blocks = 0;
    for (std::uint32_t i = 0; i < components; ++i) {
        const std::uint32_t id = in.stream(at + 3 + 2 * std::uint64_t(i));
        std::size_t c = i;
        while (c < searched && frame.ids[c] != id) ++c;
        if (c >= searched || std::find(named.begin(), named.end(), c) != named.end())
            return std::nullopt;
        named.push_back(c);
        blocks += component_blocks(frame, c, components > 1);
    }
    return blocks;
}

}  // namespace

bool arithmetic_coded(const jpeg_frame& frame) {
    return frame.marker >= 0xC9;
}

std::uint64_t jpeg_frame_blocks(const jpeg_frame& frame) {
    std::uint64_t blocks = 0;
    for (std::size_t c = 0; c < frame.sampling.size(); ++c)
        blocks += component_blocks(frame, c, true);
    return blocks;
}

jpeg_markers walk_jpeg_markers(const unsigned char* bytes, std::uint64_t size, bool whole) {
    jpeg_markers found;
    const reader in(bytes, size);
    if (!in.has(0, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8) return found;
    bool scanned = false;
    std::uint64_t at = 2;
    std::uint32_t marker = 0;
    // At the end of the bytes, FreeImage's source hands libjpeg an EOI.
    while (in.next_marker(at, marker)) {
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || !known_to_libjpeg(marker))
            continue;
        if (marker == 0xD8 || marker == 0xD9) break;
        const std::uint64_t field = in.length_at(at);
        if (starts_frame(marker)) {
            if (found.frame) break;
            found.frame = frame_at(in, at, marker);
            if (!found.frame) break;
        } else if (marker == 0xDA) {
            if (!found.frame || !in.has(at, 3)) break;
            const std::uint32_t components = in.u8(at + 2);
            if (field != 6 + 2 * components || components < 1 || components > 4) break;
            // A second scan where the first held every component ends libjpeg with an error.
            if (scanned && !found.frame->multiple_scans) break;
            const std::optional<std::uint64_t> blocks =
                scan_blocks_at(in, at, components, *found.frame);
            if (!blocks) break;
            if (!scanned) {
                found.frame->multiple_scans =
                    progressive(found.frame->marker) || components < found.frame->components;
                found.segments_ahead_of_scans = found.segments.size();
            }
            scanned = true;
            ++found.scans;
            found.scan_blocks += *blocks;
            if (!whole) break;
        } else if (saved_segment(marker)) {
            // A bogus length: libjpeg saves nothing and reads on after it.
            if (field < 2) {
                at += 2;
                continue;
            }
            found.segments.push_back({marker, at - 2, field - 2});
        } else if (marker == 0xDC) {
            // DNL, skipped; a bogus length as above.
            if (field < 2) {
                at += 2;
                continue;
            }
        } else if (field < 2 || (marker == 0xDD && field != 4)) {
            // A table with a length that cannot be its own; one whose entries do not add up to
            // its length stops libjpeg too, and walking on by the length only hides more.
            break;
        }
        at += field;
    }
    if (!scanned) found.segments_ahead_of_scans = found.segments.size();
    return found;
}

}  // namespace kv::detail
