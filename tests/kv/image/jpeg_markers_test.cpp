// The walk of a JPEG's markers against libjpeg itself, read as FreeImage reads it: every
// APPn and COM segment saved, a marker libjpeg does not know passed (FreeImage's error
// handler returns from that error alone), the whole file consumed. The segments the walk
// reports are those libjpeg saved, and its frame is the one libjpeg decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

// libjpeg's header needs stdio's FILE first.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "jpeg_encoded.h"
#include "jpeg_frames.h"
#include "jpeg_thumbnails.h"
#include "kv/image/jpeg_markers.h"

namespace {

struct segment {
    std::uint32_t marker;
    std::uint64_t length;
    // As much as lies within the file; libjpeg reads the end it makes up past it.
    std::string data;
    bool operator==(const segment& o) const {
        const std::size_t n = std::min(data.size(), o.data.size());
        return marker == o.marker && length == o.length && data.compare(0, n, o.data, 0, n) == 0;
    }
};

std::ostream& operator<<(std::ostream& out, const segment& s) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X/%llu", unsigned(s.marker),
                  static_cast<unsigned long long>(s.length));
    return out << text;
}

struct reading {
    bool frame = false;
    std::uint64_t width = 0, height = 0, components = 0;
    bool multiple_scans = false;
    std::uint64_t scans = 0;
    std::uint64_t scan_blocks = 0;  // every block of every scan, as its entropy decoder takes them
    std::vector<segment> segments;
};

struct handler : jpeg_error_mgr {
    std::jmp_buf jump;
};

// FreeImage's error handler: an unknown marker is passed, any other error ends the decode.
void error_exit(j_common_ptr info) {
    if (info->err->msg_code == JERR_UNKNOWN_MARKER) return;
    std::longjmp(static_cast<handler*>(info->err)->jump, 1);
}

void no_output(j_common_ptr) {}

// libjpeg's progress hook, called before each row of MCUs that it decodes: the blocks of each
// scan it decodes, from the scan's own counts.
struct scan_monitor : jpeg_progress_mgr {
    std::map<int, std::uint64_t> blocks;  // by scan number
};

void monitor_scan(j_common_ptr common) {
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    static_cast<scan_monitor*>(info->progress)->blocks[info->input_scan_number] =
        std::uint64_t(info->MCUs_per_row) * info->MCU_rows_in_scan *
        std::uint64_t(info->blocks_in_MCU);
}

// What libjpeg reads of the file: the header, every scan, up to EOI. FreeImage reads the saved
// segments after the start of the decode, which consumes every scan of a frame of several.
reading read_by_libjpeg(const std::string& file) {
    jpeg_decompress_struct info;
    handler errors;
    info.err = jpeg_std_error(&errors);
    errors.error_exit = error_exit;
    errors.output_message = no_output;
    jpeg_create_decompress(&info);
    scan_monitor monitor;
    monitor.progress_monitor = monitor_scan;
    info.progress = &monitor;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()),
                 static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
    reading read;
    std::vector<JSAMPLE> row;
    if (!setjmp(errors.jump)) {
        jpeg_read_header(&info, TRUE);
        read.frame = true;
        read.width = info.image_width;
        read.height = info.image_height;
        read.components = std::uint64_t(info.num_components);
        read.multiple_scans = jpeg_has_multiple_scans(&info);
        jpeg_start_decompress(&info);
        row.resize(std::size_t(info.output_width) * std::size_t(info.output_components));
        JSAMPROW rows[1] = {row.data()};
        while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
        // What jpeg_finish_decompress reads, without the end that frees the saved segments.
        while (jpeg_consume_input(&info) != JPEG_REACHED_EOI) {
        }
    }
    read.scans = std::uint64_t(info.input_scan_number);
    for (const auto& scan : monitor.blocks) read.scan_blocks += scan.second;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        read.segments.push_back(
            {m->marker, m->original_length,
             std::string(reinterpret_cast<const char*>(m->data), m->data_length)});
    jpeg_destroy_decompress(&info);
    return read;
}

reading read_by_walk(const std::string& file) {
    const kv::detail::jpeg_markers walked = kv::detail::walk_jpeg_markers(
        reinterpret_cast<const unsigned char*>(file.data()), file.size(), true);
    reading read;
    if (walked.frame) {
        read.frame = true;
        read.width = walked.frame->size.width;
        read.height = walked.frame->size.height;
        read.components = walked.frame->components;
        read.multiple_scans = walked.frame->multiple_scans;
    }
    read.scans = walked.scans;
    read.scan_blocks = walked.scan_blocks;
    for (const kv::detail::jpeg_segment& s : walked.segments) {
        const std::uint64_t body = s.at + 4;
        const std::string data = body < file.size() ? file.substr(body, s.length) : std::string();
        read.segments.push_back({s.marker, s.length, data});
    }
    return read;
}

// The scans are compared unless scans_too is false.
void expect_same(const reading& walk, const reading& libjpeg, bool scans_too = true) {
    EXPECT_EQ(walk.segments, libjpeg.segments);
    if (scans_too) {
        EXPECT_EQ(walk.scans, libjpeg.scans);
        EXPECT_EQ(walk.scan_blocks, libjpeg.scan_blocks);
    }
    if (!libjpeg.frame) return;
    ASSERT_TRUE(walk.frame);
    EXPECT_EQ(walk.width, libjpeg.width);
    EXPECT_EQ(walk.height, libjpeg.height);
    EXPECT_EQ(walk.components, libjpeg.components);
    EXPECT_EQ(walk.multiple_scans, libjpeg.multiple_scans);
}

// A 40x24 photo of noise encoded by libjpeg: entropy-coded data full of stuffed zeros, in one
// scan or in progressive ones, with a restart marker after every MCU or none.
std::string encoded(bool progressive, bool restarts) {
    jpeg_encoded::coding c;
    c.progressive = progressive;
    c.restarts = restarts;
    return jpeg_encoded::noise(c);
}

std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (const int b : list) out += char(b);
    return out;
}

}  // namespace

// Each sequence stands ahead of a JFXX, an Exif, an APP13 and a COM segment, after the SOI,
// between the two scans of a progressive photo, and after the one scan of a baseline one.
TEST(jpeg_markers, segments_are_those_libjpeg_reads) {
    jpeg_frames::frame tiny;
    tiny.width = tiny.height = 8;
    const std::string thumbnail = jpeg_frames::made(tiny);
    const std::string segments =
        jpeg_thumbnails::jfxx(thumbnail) + jpeg_thumbnails::exif(thumbnail, true) +
        bytes({0xFF, 0xED, 0x00, 0x06, 'I', 'P', 'T', 'C'}) + bytes({0xFF, 0xFE, 0x00, 0x03, 'c'});
    const struct {
        const char* what;
        std::string ahead;
    } cases[] = {
        {"nothing", ""},
        {"stuffed zero", bytes({0xFF, 0x00})},
        {"fill", bytes({0xFF, 0xFF, 0xFF})},
        {"bytes that are no marker", bytes({0x12, 0x34, 0x00})},
        {"TEM", bytes({0xFF, 0x01})},
        {"reserved 0x02", bytes({0xFF, 0x02})},
        {"reserved 0x7F, a length-like pair after it", bytes({0xFF, 0x7F, 0x00, 0x40})},
        {"reserved 0xBF", bytes({0xFF, 0xBF})},
        {"DHP", bytes({0xFF, 0xDE})},
        {"EXP", bytes({0xFF, 0xDF})},
        {"JPG0", bytes({0xFF, 0xF0})},
        {"JPG13", bytes({0xFF, 0xFD})},
        {"restart marker", bytes({0xFF, 0xD3})},
        {"every mark", bytes({0xFF, 0x00, 0xFF, 0x02, 0xFF, 0xBF, 0xFF, 0xDE, 0xFF, 0xDF, 0xFF,
                              0xF0, 0xFF, 0xFD, 0xFF, 0x01})},
        {"APP3 of length 0", bytes({0xFF, 0xE3, 0x00, 0x00})},
        {"APP3 of length 1", bytes({0xFF, 0xE3, 0x00, 0x01})},
        {"COM of length 2", bytes({0xFF, 0xFE, 0x00, 0x02})},
        {"DNL", bytes({0xFF, 0xDC, 0x00, 0x04, 0x00, 0x08})},
        {"DNL of length 1", bytes({0xFF, 0xDC, 0x00, 0x01})},
        {"APP2 ICC profile", bytes({0xFF, 0xE2, 0x00, 0x0E}) + std::string("ICC_PROFILE\0", 12)},
        // Where libjpeg ends, the walk ends.
        {"EOI", bytes({0xFF, 0xD9})},
        {"second SOI", bytes({0xFF, 0xD8})},
        {"lossless frame", bytes({0xFF, 0xC3, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0})},
        {"JPG", bytes({0xFF, 0xC8, 0x00, 0x04, 0, 0})},
        {"DQT of length 1", bytes({0xFF, 0xDB, 0x00, 0x01})},
        {"DRI of length 5", bytes({0xFF, 0xDD, 0x00, 0x05, 0, 0, 0})},
        {"scan header of a wrong length", bytes({0xFF, 0xDA, 0x00, 0x07, 1, 1, 0, 0, 63, 0})},
    };
    const struct {
        const char* what;
        std::string photo;
        bool between;
    } places[] = {{"ahead of the frame", jpeg_thumbnails::photo(false), false},
                  {"between the scans", jpeg_thumbnails::photo(true), true},
                  {"after the one scan", jpeg_thumbnails::photo(false), true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            std::string file = place.photo;
            if (place.between &&
                file.find("\xFF\xDA", file.find("\xFF\xDA") + 2) == std::string::npos)
                file.insert(file.size() - 2, c.ahead + segments);
            else
                file = jpeg_thumbnails::inserted(file, c.ahead + segments, place.between);
            const reading libjpeg = read_by_libjpeg(file);
            expect_same(read_by_walk(file), libjpeg);
        }
    }
}

// The frame and whether libjpeg keeps the whole image's coefficients: progressive frames, and
// sequential ones whose first scan leaves components out.
TEST(jpeg_markers, frames_are_those_libjpeg_reads) {
    for (const int marker : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA})
        for (const int components : {1, 3, 4, 5})
            for (const int sampling : {0x11, 0x22, 0x41}) {
                SCOPED_TRACE(std::to_string(marker) + " " + std::to_string(components) + " " +
                             std::to_string(sampling));
                jpeg_frames::frame f;
                f.marker = std::uint8_t(marker);
                f.width = 35;
                f.height = 21;
                f.components = components;
                f.first_sampling = std::uint8_t(sampling);
                const std::string file = jpeg_frames::made(f);
                const reading libjpeg = read_by_libjpeg(file);
                ASSERT_TRUE(libjpeg.frame);
                // libjpeg looks for a scan's components among the frame's first four only: it
                // stops at the scan of the fifth, and so does the walk.
                expect_same(read_by_walk(file), libjpeg);
            }
}

// The blocks each scan decodes, which bound the time of an arithmetic-coded frame's decode:
// photos encoded by libjpeg in each process, coding and colour space, at a size of partial MCUs
// (a scan of one component decodes its own blocks, a scan of several whole MCUs), and a frame of
// empty DC scans repeated.
TEST(jpeg_markers, scan_blocks_are_those_libjpeg_decodes) {
    for (const int components : {1, 3, 4})
        for (const bool progressive : {false, true})
            for (const bool arithmetic : {false, true}) {
                SCOPED_TRACE(std::to_string(components) + (progressive ? " progressive" : "") +
                             (arithmetic ? " arithmetic" : ""));
                const std::string photo =
                    jpeg_encoded::noise({41, 23, components, progressive, arithmetic, false, ""});
                const reading libjpeg = read_by_libjpeg(photo);
                expect_same(read_by_walk(photo), libjpeg);
                EXPECT_GT(libjpeg.scan_blocks, 0u);
            }
    // YCbCr, its chroma halved: 3x2 MCUs of 16x16, its luma 6x3 blocks of its own and 6x4 in
    // whole MCUs, each chroma 3x2. libjpeg's progression: two DC scans of all three, four AC scans
    // of the luma, two of each chroma.
    EXPECT_EQ(read_by_walk(jpeg_encoded::noise({41, 23, 3, true, false, false, ""})).scan_blocks,
              2u * (24 + 6 + 6) + 4u * 18 + 4u * 6);
    const std::string scans = jpeg_frames::empty_arithmetic_scans(41, 23, 4, 7);
    const reading libjpeg = read_by_libjpeg(scans);
    expect_same(read_by_walk(scans), libjpeg);
    EXPECT_EQ(libjpeg.scan_blocks, 7u * 4 * 6 * 3);
}

// A frame that repeats a component identifier, which libjpeg decodes: it takes a scan's i-th
// identifier for the frame's first component with it from index i on, so that a scan naming a
// repeated identifier twice decodes two components (1x1 and 3x3 here: 4 and 36 blocks in whole
// MCUs), not the first one twice. Where libjpeg stops at a scan (a component named twice, an
// identifier out of the frame's order or one the frame has not), the walk stops.
TEST(jpeg_markers, scans_of_a_frame_repeating_an_identifier_are_those_libjpeg_decodes) {
    using jpeg_frames::component;
    const std::vector<component> repeated = {{1, 0x11}, {1, 0x33}, {2, 0x11}};
    const std::vector<component> plain = {{1, 0x11}, {2, 0x11}, {3, 0x11}};
    const struct {
        const char* what;
        std::vector<component> frame;
        std::vector<std::vector<std::uint8_t>> scans;
        std::uint64_t scans_read, blocks;
    } cases[] = {
        {"the repeated identifier twice, then the other",
         repeated,
         {{1, 1}, {2}, {1, 1}},
         3,
         40 + 4 + 40},
        {"the repeated identifier alone", repeated, {{1}, {1}}, 2, 4 + 4},
        {"one identifier for every component",
         {{1, 0x11}, {1, 0x11}, {1, 0x11}},
         {{1, 1, 1}},
         1,
         3 * 36},
        {"a component named twice", {{1, 0x11}, {2, 0x11}, {2, 0x11}}, {{1}, {2, 2}, {1}}, 1, 36},
        {"out of the frame's order", plain, {{1}, {2, 1}, {1}}, 1, 36},
        {"an identifier the frame has not", plain, {{1, 2, 3}, {4}, {1}}, 1, 3 * 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = jpeg_frames::named_scans(48, 48, c.frame, c.scans);
        const reading libjpeg = read_by_libjpeg(file);
        expect_same(read_by_walk(file), libjpeg);
        EXPECT_EQ(libjpeg.scans, c.scans_read);
        EXPECT_EQ(libjpeg.scan_blocks, c.blocks);
    }
}

// The counts the program bounds, at the bounds and one past them: the scans of a progressive
// frame (its DC scan repeated, with marks and segments between the scans) and the segments
// libjpeg keeps, ahead of the frame and between the scans. The walk counts as libjpeg does.
TEST(jpeg_markers, bounded_counts_are_those_libjpeg_reads) {
    using kv::detail::max_jpeg_saved_segments;
    using kv::detail::max_jpeg_scans;
    jpeg_frames::frame progressive;
    progressive.marker = 0xC2;
    progressive.width = 40;
    progressive.height = 24;
    jpeg_frames::frame arithmetic = progressive;
    arithmetic.marker = 0xCA;
    arithmetic.components = 4;
    const std::string com = bytes({0xFF, 0xFE, 0x00, 0x03, 'c'});
    const std::string app5 = bytes({0xFF, 0xE5, 0x00, 0x02});
    // n segments, alternately COM and APP5.
    const auto segments = [&](std::uint64_t n) {
        std::string out;
        for (std::uint64_t i = 0; i < n; ++i) out += i % 2 ? app5 : com;
        return out;
    };
    const auto ahead = [](const std::string& file, const std::string& inserted) {
        return std::string(file).insert(2, inserted);
    };
    const int most = int(max_jpeg_scans);
    const std::uint64_t half = max_jpeg_saved_segments / 2;
    const struct {
        const char* what;
        std::string file;
        std::uint64_t scans, segments;
    } cases[] = {
        {"scans at the bound", jpeg_frames::repeated_scans(progressive, most), max_jpeg_scans, 0},
        {"a scan past it", jpeg_frames::repeated_scans(progressive, most + 1), max_jpeg_scans + 1,
         0},
        {"arithmetic scans past it, marks between",
         jpeg_frames::repeated_scans(arithmetic, most + 1, bytes({0xFF, 0x02, 0xFF, 0x00})),
         max_jpeg_scans + 1, 0},
        {"scans past it, a segment between each",
         jpeg_frames::repeated_scans(progressive, most + 1, com), max_jpeg_scans + 1,
         max_jpeg_scans},
        {"segments at the bound",
         ahead(jpeg_frames::repeated_scans(progressive, 2, segments(half)), segments(half - 1)), 2,
         max_jpeg_saved_segments - 1},
        {"segments at the bound",
         ahead(jpeg_frames::repeated_scans(progressive, 2, segments(half)), segments(half)), 2,
         max_jpeg_saved_segments},
        {"a segment past it",
         ahead(jpeg_frames::repeated_scans(progressive, 2, segments(half)), segments(half + 1)), 2,
         max_jpeg_saved_segments + 1},
        {"segments past it, bogus lengths between",
         ahead(jpeg_frames::made(progressive),
               segments(max_jpeg_saved_segments + 1) + bytes({0xFF, 0xE3, 0x00, 0x00})),
         1, max_jpeg_saved_segments + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const reading libjpeg = read_by_libjpeg(c.file);
        const reading walk = read_by_walk(c.file);
        EXPECT_EQ(libjpeg.scans, c.scans);
        EXPECT_EQ(libjpeg.segments.size(), c.segments);
        expect_same(walk, libjpeg);
    }
}

// Photos with thumbnails behind marks, and photos of noise encoded by libjpeg (markers met
// inside entropy-coded data, restarts out of turn), their bytes changed at random: whatever libjpeg
// reads, the walk reports, in the same order; where libjpeg meets an error in a table's entries
// (the walk goes on by the table's length) the walk may report more after it.
TEST(jpeg_markers, changed_bytes_keep_what_libjpeg_reads_reported) {
    jpeg_frames::frame tiny;
    tiny.width = tiny.height = 8;
    const std::string thumbnail = jpeg_frames::made(tiny);
    std::vector<std::string> files;
    for (const std::string& mark : jpeg_thumbnails::passed_marks())
        for (const bool between : {false, true})
            files.push_back(jpeg_thumbnails::inserted(jpeg_thumbnails::photo(between),
                                                      mark + jpeg_thumbnails::jfxx(thumbnail) +
                                                          mark +
                                                          jpeg_thumbnails::exif(thumbnail, between),
                                                      between));
    for (const bool progressive : {false, true})
        for (const bool restarts : {false, true})
            files.push_back(jpeg_thumbnails::inserted(
                encoded(progressive, restarts),
                jpeg_thumbnails::jfxx(thumbnail) + jpeg_thumbnails::exif(thumbnail, restarts),
                progressive));
    std::mt19937 random(38);
    const char interesting[] = {char(0xFF), char(0x00), char(0xD8), char(0xD9), char(0xDA),
                                char(0xE0), char(0xE1), char(0xC2), char(0xF0), char(0x02)};
    int reached = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string file = files[std::size_t(i) % files.size()];
        for (int n = 1 + int(random() % 3); n > 0; --n) {
            const std::size_t at = 2 + random() % (file.size() - 2);
            file[at] = random() % 2 ? interesting[random() % sizeof interesting] : char(random());
        }
        SCOPED_TRACE(i);
        const reading libjpeg = read_by_libjpeg(file);
        const reading walk = read_by_walk(file);
        ASSERT_GE(walk.segments.size(), libjpeg.segments.size());
        EXPECT_EQ(std::vector<segment>(walk.segments.begin(),
                                       walk.segments.begin() + long(libjpeg.segments.size())),
                  libjpeg.segments);
        if (libjpeg.frame) {
            ASSERT_TRUE(walk.frame);
            EXPECT_EQ(walk.width, libjpeg.width);
            EXPECT_EQ(walk.components, libjpeg.components);
        }
        // The bound on the time of the scans counts no fewer blocks than libjpeg decodes.
        EXPECT_GE(walk.scan_blocks, libjpeg.scan_blocks);
        reached += libjpeg.segments.size() >= 2;
    }
    EXPECT_GT(reached, 3000);
}
