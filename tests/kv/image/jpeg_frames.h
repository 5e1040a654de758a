#pragma once

// JPEG files made byte by byte around a frame header of any kind, size and component count, as
// a hostile user would write them: quantisation and coding tables, the scans of a first pass
// and a little entropy-coded data (which a decoder reads as flat blocks, or as whatever its
// arithmetic decoder makes of it), then the end. Shared by the tests and the JPEG fuzz target's
// seeds; needs the standard library only.

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_frames {

struct frame {
    std::uint8_t marker = 0xC0;  // SOF0 to SOF15
    std::uint16_t width = 16, height = 16;
    int components = 3;
    std::uint8_t first_sampling = 0x11;  // the first component's; the others' are 0x11
    std::uint8_t precision = 8;
    std::uint16_t restart_interval = 0;  // a DRI segment when not 0
};

// A segment of the marker: its length field, then the body (under 64 KB).
std::string segment(std::uint8_t marker, const std::string& body);

// A profile (under 64 KB) in one APP2 segment, as libjpeg writes a small one; or a part of one,
// the segment numbered `number` of `count`.
std::string icc_segment(const std::string& profile, int number = 1, int count = 1);

// The file's bytes: every component in a scan of the first pass (interleaved four at most), each
// followed by data_bytes zero bytes.
std::string made(const frame& f, int data_bytes = 8);

// made(f, data_bytes) with its scans made `passes` times over, `between` ahead of each pass but
// the first: for a progressive frame of at most 4 components, a file of that many scans (libjpeg
// warns once of the repeated progression and decodes each scan again).
std::string repeated_scans(const frame& f, int passes, const std::string& between = "",
                           int data_bytes = 1);

// A progressive arithmetic-coded (SOF10) frame of 1 (grey) or 4 (CMYK, with Adobe's APP14)
// components, each 1x1, after a DQT of ones: `scans` DC scans of all its components, no byte of
// entropy-coded data after any, then EOI; `ahead` after the SOI. libjpeg's arithmetic decoder
// decodes every block of every scan from zero data.
std::string empty_arithmetic_scans(std::uint16_t width, std::uint16_t height, int components,
                                   int scans, const std::string& ahead = "");

// A component of a frame made by named_scans.
struct component {
    std::uint8_t id = 1;
    std::uint8_t sampling = 0x11;
};

// A progressive arithmetic-coded (SOF10) frame of these components (after a DQT of ones), then a
// DC scan naming each of `scans`' identifiers in turn, no byte of entropy-coded data after any,
// then EOI. A frame may repeat an identifier, and a scan name one the frame has not.
std::string named_scans(std::uint16_t width, std::uint16_t height,
                        const std::vector<component>& components,
                        const std::vector<std::vector<std::uint8_t>>& scans);

// The file with n COM segments of no data after its SOI.
std::string with_comments(const std::string& file, std::uint64_t n);

// The 128 bytes of a progressive, arithmetic-coded (SOF10) frame of 47x1 pixels in 9
// components, its first component's DC scan with 8 bytes of data.
std::string nine_components();

// A progressive frame (SOF2) declaring 64250x64250 pixels in 3 components, a few hundred bytes.
std::string progressive_64250();

}  // namespace jpeg_frames
