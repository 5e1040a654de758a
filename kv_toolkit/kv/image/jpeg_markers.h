#pragma once

// A JPEG's markers as libjpeg (libjpeg62-turbo) reads them under FreeImage's JPEG plug-in: the
// one walk from which both the frame header the program checks and the segments it hides from
// FreeImage are taken.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv::detail {

struct declared_dimensions {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// A JPEG's frame header, as libjpeg reads it before the first scan.
struct jpeg_frame {
    // SOF0 to SOF15 but DHT, JPG and DAC: the process (baseline, extended, progressive,
    // lossless, hierarchical) and the coding (Huffman to SOF7, arithmetic from SOF9).
    std::uint32_t marker = 0;
    std::uint32_t precision = 0;  // bits a sample
    declared_dimensions size;     // as declared: a side may be 0
    std::uint32_t components = 0;
    // Each component's sampling factors, horizontal in the high nibble, as declared.
    std::vector<std::uint8_t> sampling;
    // Each component's identifier, which scans name it by; a frame may repeat one (libjpeg
    // takes the components of a repeated one in turn).
    std::vector<std::uint8_t> ids;
    // Whether libjpeg decodes the frame from several scans, keeping the whole image's
    // coefficients: a progressive frame, or one whose first scan leaves components out. Known
    // from the first scan's header; false when none was reached.
    bool multiple_scans = false;
};

// A segment that libjpeg keeps for FreeImage (APP0 to APP15, COM).
struct jpeg_segment {
    std::uint32_t marker = 0;
    std::uint64_t at = 0;      // the position of its marker's 0xFF
    std::uint64_t length = 0;  // of its data after the length field; 0 for a bogus length
};

struct jpeg_markers {
    std::optional<jpeg_frame> frame;
    std::vector<jpeg_segment> segments;  // in the order libjpeg reads them
    // How many of them stand ahead of the first scan's header: libjpeg has read those alone when
    // FreeImage takes them from a frame of one scan (all of them when no scan was reached).
    std::size_t segments_ahead_of_scans = 0;
    std::uint64_t scans = 0;  // the scan headers passed, as libjpeg reads them
    // The blocks those scans decode together, as libjpeg decodes them, bytes or none: each scan,
    // every block of each component it names (a component's own blocks in a scan of it alone, in
    // whole MCUs in a scan of several).
    std::uint64_t scan_blocks = 0;
};

// Whether libjpeg decodes the frame's scans with its arithmetic decoder (SOF9 to SOF15).
bool arithmetic_coded(const jpeg_frame& frame);

// The blocks of all the frame's components, each in whole MCUs as libjpeg keeps their
// coefficients: a scan of every component decodes them once.
std::uint64_t jpeg_frame_blocks(const jpeg_frame& frame);

// The most scans, and the most segments libjpeg keeps, that a JPEG given to libjpeg may have.
// libjpeg decodes each scan over the whole image's coefficients of its components, empty or
// not, and appends each kept segment to the end of a list (a time of their count squared).
// Encoders write 6 to 18 progressive scans (a few dozen at most) and no more than a few hundred
// segments: an ICC profile takes 255 at most.
constexpr std::uint64_t max_jpeg_scans = 100;
constexpr std::uint64_t max_jpeg_saved_segments = 4096;

// The byte at `at` of a JPEG's bytes as libjpeg reads it: past their end FreeImage's source
// hands libjpeg an EOI marker, again and again.
inline std::uint8_t jpeg_stream_byte(const unsigned char* bytes, std::uint64_t size,
                                     std::uint64_t at) {
    return at < size ? bytes[at] : (at - size) % 2 ? 0xD9 : 0xFF;
}

// The walk of libjpeg's marker reader, with its entropy decoders between scans: what is no
// marker, fill bytes and stuffed zeros passed, restart markers and TEM passed as marks without
// a segment, and so every marker libjpeg does not know (0x02 to 0xBF, DHP, EXP, JPG0 to JPG13),
// whose error FreeImage's handler lets pass; a bogus length of a segment libjpeg saves or skips
// read past. It ends where libjpeg ends: at EOI, at the end of the bytes, or at an error (a
// second SOI, a second frame, an unsupported process, a frame or a scan header whose length
// does not match it, a scan before the frame, a second scan of a frame of one, a scan naming a
// component that libjpeg does not find or one twice). With whole false it ends at the first
// scan's header, which is enough for the frame. Reads only within the bytes.
jpeg_markers walk_jpeg_markers(const unsigned char* bytes, std::uint64_t size, bool whole);

}  // namespace kv::detail
