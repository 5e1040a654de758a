/*
 * Builds test JPEG files byte by byte. segment wraps each marker body with its length field. made
 * lays out SOI, a DQT of ones, then either arithmetic conditioning or one-code Huffman tables as
 * the frame marker calls for, an optional DRI, the frame header, first-pass scans each followed by
 * zero data, and EOI. repeated_scans and empty_arithmetic_scans build on made, copying its scans
 * or inserting segments after the SOI. named_scans, nine_components and with_comments assemble or
 * edit files directly.
 */
#include "jpeg_frames.h"

#include <algorithm>

namespace jpeg_frames {

std::string segment(std::uint8_t marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker, so a 65-byte DQT body gives
    // 67, written 0x00 0x43. A body of 65534 bytes or more no longer fits those two bytes.
    const std::size_t length = body.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + body;
}

std::string icc_segment(const std::string& profile, int number, int count) {
    // The 12 bytes include the identifier's terminating zero; number and count follow as one byte
    // each.
    return segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(number) + char(count) + profile);
}

namespace {

bool arithmetic(std::uint8_t marker) {
    // Every marker from SOF9 up is taken as arithmetic-coded.
    return marker >= 0xC9;
}

bool progressive(std::uint8_t marker) {
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// One scan of components first to first + count - 1 (ids from 1): the DC coefficients of a
// progressive frame, all 64 of a sequential one.
std::string scan(int first, int count, bool dc_only) {
    std::string body(1, char(count));
    for (int c = first; c < first + count; ++c) body += {char(c), char(0x00)};
    // Spectral selection 0 to 0 or 0 to 63, then a zero approximation byte.
    body += {char(0), char(dc_only ? 0 : 63), char(0)};
    return segment(0xDA, body);
}

}  // namespace

std::string made(const frame& f, int data_bytes) {
    std::string file{char(0xFF), char(0xD8)};
    // Table 0 at 8-bit precision with all 64 entries 1; every component of the frame points at it.
    file += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    if (arithmetic(f.marker)) {
        // The DC conditioning of table 0 (its default) and the AC one.
        file += segment(0xCC, std::string{char(0x00), char(0x10), char(0x10), char(0x05)});
    } else {
        // One code of one bit in each table: DC category 0, AC end of block. A zero bit each.
        std::string counts(16, '\0');
        counts[0] = 1;
        file += segment(0xC4, std::string(1, char(0x00)) + counts + std::string(1, '\0') +
                                  std::string(1, char(0x10)) + counts + std::string(1, '\0'));
    }
    if (f.restart_interval)
        file += segment(
            0xDD, std::string{char(f.restart_interval >> 8), char(f.restart_interval & 0xFF)});
    std::string sof{char(f.precision),  char(f.height >> 8),  char(f.height & 0xFF),
                    char(f.width >> 8), char(f.width & 0xFF), char(f.components)};
    for (int c = 1; c <= f.components; ++c)
        sof += {char(c), char(c == 1 ? f.first_sampling : 0x11), char(0)};
    file += segment(f.marker, sof);
    // A negative data_bytes yields no data at all.
    const std::string data(std::size_t(std::max(data_bytes, 0)), '\0');
    for (int first = 1; first <= f.components; first += 4) {
        // Five components give a scan of components 1 to 4 and then one of component 5 alone.
        file += scan(first, std::min(4, f.components - first + 1), progressive(f.marker));
        file += data;
    }
    return file + std::string{char(0xFF), char(0xD9)};
}

std::string repeated_scans(const frame& f, int passes, const std::string& between, int data_bytes) {
    const std::string once = made(f, data_bytes);
    const std::size_t scans = once.find("\xFF\xDA");
    // From the first SOS to just before EOI: every scan with its data, copied again below after
    // `between`.
    const std::string pass = once.substr(scans, once.size() - 2 - scans);
    std::string file = once.substr(0, once.size() - 2);
    file.reserve(file.size() +
                 std::size_t(std::max(passes - 1, 0)) * (between.size() + pass.size()));
    // With passes of 1 or less no copy is added, and the file is made's own.
    for (int i = 1; i < passes; ++i) file += between + pass;
    return file + std::string{char(0xFF), char(0xD9)};
}

std::string empty_arithmetic_scans(std::uint16_t width, std::uint16_t height, int components,
                                   int scans, const std::string& ahead) {
    frame f;
    f.marker = 0xCA;
    f.width = width;
    f.height = height;
    f.components = components;
    // Adobe's version 100, no flags, no transform: CMYK as it stands.
    const std::string adobe =
        components == 4 ? segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\0", 12)) : "";
    // Inserted at offset 2, right after SOI: the Adobe segment, then `ahead`, both before the DQT.
    return repeated_scans(f, scans, "", 0).insert(2, adobe + ahead);
}

std::string named_scans(std::uint16_t width, std::uint16_t height,
                        const std::vector<component>& components,
                        const std::vector<std::vector<std::uint8_t>>& scans) {
    std::string file{char(0xFF), char(0xD8)};
    file += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string sof{char(8),          char(height >> 8),  char(height & 0xFF),
                    char(width >> 8), char(width & 0xFF), char(components.size())};
    for (const component& c : components) sof += {char(c.id), char(c.sampling), char(0)};
    file += segment(0xCA, sof);
    for (const auto& named : scans) {
        std::string body(1, char(named.size()));
        for (const std::uint8_t id : named) body += {char(id), char(0x00)};
        // Three zero bytes: Ss 0, Se 0, Ah/Al 0, a DC first scan, with every identifier on table
        // 0. No DAC precedes, so the decoder's default conditioning applies.
        file += segment(0xDA, body + std::string(3, '\0'));
    }
    return file + std::string{char(0xFF), char(0xD9)};
}

std::string with_comments(const std::string& file, std::uint64_t n) {
    std::string out = file.substr(0, 2);
    out.reserve(file.size() + 4 * n);
    // Each COM carries length 2, the length field alone.
    for (std::uint64_t i = 0; i < n; ++i) out += {char(0xFF), char(0xFE), char(0x00), char(0x02)};
    return out + file.substr(2);
}

std::string nine_components() {
    std::string file{char(0xFF), char(0xD8)};
    file += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    // Precision 8, height 1, width 47, nine components.
    std::string sof{char(8), char(0), char(1), char(0), char(47), char(9)};
    for (int c = 1; c <= 9; ++c) sof += {char(c), char(0x11), char(0)};
    file += segment(0xCA, sof);
    file += scan(1, 1, true) + std::string(8, '\0');
    return file + std::string{char(0xFF), char(0xD9)};
}

std::string progressive_64250() {
    frame f;
    f.marker = 0xC2;
    f.width = 64250;
    f.height = 64250;
    // Three components by default, so one interleaved DC scan followed by 1000 zero bytes.
    return made(f, 1000);
}

}  // namespace jpeg_frames
