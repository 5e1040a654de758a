// The bound on what an arithmetic-coded JPEG's scans cost libjpeg, against files that libjpeg
// encodes itself and files of empty scans made byte by byte.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "../../file_bytes.h"
#include "jpeg_encoded.h"
#include "jpeg_frames.h"
#include "kv/image/jpeg_markers.h"
#include "kv/image/jpeg_scan_cost.h"
#include "kv/image/store_freeimage.h"
#include "load_lines.h"

using fixture::load_lines;

namespace {

// ghostscript's small CMYK profile (5 KB); empty where it is not installed.
std::string cmyk_profile() {
    return test_files::read_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc").toStdString();
}

kv::detail::jpeg_markers walked(const std::string& file) {
    return kv::detail::walk_jpeg_markers(reinterpret_cast<const unsigned char*>(file.data()),
                                         file.size(), true);
}

}  // namespace

// Without the floor, the scans of libjpeg's own files pass, sequential and progressive: 5.3
// (YCbCr) to 6 (grey, CMYK) times the frame's blocks, twice 6 for a CMYK one with a profile,
// which is decoded twice, however its segments cut the profile. Empty DC scans pass up to 12 times
// the frame's blocks, 6 times where the frame is CMYK with a profile; one more is refused in one
// line. A scan naming an identifier that the frame repeats counts each component libjpeg takes for
// it. Huffman-coded scans, which libjpeg passes over without bytes, are not counted.
TEST(jpeg_scan_cost, arithmetic_scans_are_held_to_twelve_passes_over_the_frame) {
    const std::string profile = cmyk_profile();
    if (profile.empty()) GTEST_SKIP() << "ghostscript's CMYK profile is not installed";
    const auto photo = [&](int components, bool progressive, bool with_profile) {
        return jpeg_encoded::noise(
            {640, 480, components, progressive, true, false, with_profile ? profile : ""});
    };
    // 8x6 blocks of each component.
    const auto empty = [](int components, int scans, const std::string& ahead = "") {
        return jpeg_frames::empty_arithmetic_scans(64, 48, components, scans, ahead);
    };
    const std::string in_app2 = jpeg_frames::icc_segment(profile);
    // The profile cut after its first 10 bytes: FreeImage joins the two, and finds it CMYK.
    const std::string cut = jpeg_frames::icc_segment(profile.substr(0, 10), 1, 2) +
                            jpeg_frames::icc_segment(profile.substr(10), 2, 2);
    // A frame giving its first two components one identifier, sampled 1x1 and 3x3.
    const auto repeated = [](int scans) {
        return jpeg_frames::named_scans(48, 48, {{1, 0x11}, {1, 0x33}, {2, 0x11}},
                                        std::vector<std::vector<std::uint8_t>>(
                                            std::size_t(scans), std::vector<std::uint8_t>{1, 1}));
    };
    jpeg_frames::frame huffman;
    huffman.marker = 0xC2;
    huffman.width = 64;
    huffman.height = 48;
    const std::string refused = "Can't load scans.jpg. Its ";
    const std::string more = " times over, more than the 12 the JPEG decoder takes.\n";
    const struct {
        const char* what;
        std::string file;
        std::string lines;
    } cases[] = {
        {"libjpeg's YCbCr, progressive", photo(3, true, false), ""},
        {"libjpeg's grey, progressive", photo(1, true, false), ""},
        {"libjpeg's CMYK, progressive", photo(4, true, false), ""},
        {"libjpeg's CMYK, progressive, with its profile", photo(4, true, true), ""},
        {"libjpeg's CMYK, sequential, with its profile", photo(4, false, true), ""},
        {"12 empty CMYK scans", empty(4, 12), ""},
        {"13 empty CMYK scans", empty(4, 13),
         refused + "13 arithmetic-coded scans would decode its 192 blocks 13" + more},
        {"13 empty grey scans", empty(1, 13),
         refused + "13 arithmetic-coded scans would decode its 48 blocks 13" + more},
        {"6 empty CMYK scans with a profile", empty(4, 6, in_app2), ""},
        {"7 empty CMYK scans with a profile", empty(4, 7, in_app2),
         refused +
             "7 arithmetic-coded scans, decoded twice for its CMYK profile, would decode its 192 "
             "blocks 14" +
             more},
        {"7 empty CMYK scans with a profile whose first segment holds 10 bytes", empty(4, 7, cut),
         refused +
             "7 arithmetic-coded scans, decoded twice for its CMYK profile, would decode its 192 "
             "blocks 14" +
             more},
        {"7 empty grey scans with a profile", empty(1, 7, in_app2), ""},
        {"100 empty Huffman-coded scans", jpeg_frames::repeated_scans(huffman, 100, "", 0), ""},
        // 44 blocks: 4, 36 and 4; a scan naming the repeated identifier twice decodes 40.
        {"13 empty scans naming a repeated identifier twice", repeated(13), ""},
        {"14 empty scans naming a repeated identifier twice", repeated(14),
         refused + "14 arithmetic-coded scans would decode its 44 blocks 13" + more},
        {"66 empty scans naming a repeated identifier twice", repeated(66),
         refused + "66 arithmetic-coded scans would decode its 44 blocks 60" + more},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const kv::detail::jpeg_markers markers = walked(c.file);
        ASSERT_TRUE(markers.frame);
        testing::internal::CaptureStderr();
        EXPECT_EQ(kv::detail::jpeg_arithmetic_scans_allowed(
                      markers, QByteArray::fromStdString(c.file), "scans.jpg", 0),
                  c.lines.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), c.lines);
    }
}

// Progressive arithmetic-coded CMYK (with Adobe's APP14) and grey JPEGs of a few kilobytes, of
// 100 DC scans of all their components without a byte of data: libjpeg would decode 100 times
// the blocks of 8000x8000 pixels, for a minute and more, twice where the CMYK one carries a CMYK
// profile; and one of 12000x12000 whose 66 scans name an identifier that its frame repeats, each
// decoding two components. Each is refused in one line, from a file and from memory. The same scans
// over a small frame cost little and load, as libjpeg's own arithmetic-coded progressive files do.
TEST(jpeg_scan_cost, empty_arithmetic_scans_over_a_large_frame_are_refused) {
    const std::string profile = cmyk_profile();
    if (profile.empty()) GTEST_SKIP() << "ghostscript's CMYK profile is not installed";
    const std::string in_app2 = jpeg_frames::icc_segment(profile);
    const std::string more = " times over, more than the 12 the JPEG decoder takes.\n";
    const struct {
        const char* what;
        std::string file;
        std::string line;  // after "Can't load <name>. Its "; empty: loaded
    } cases[] = {
        {"CMYK", jpeg_frames::empty_arithmetic_scans(8000, 8000, 4, 100),
         "100 arithmetic-coded scans would decode its 4000000 blocks 100" + more},
        {"CMYK with a CMYK profile",
         jpeg_frames::empty_arithmetic_scans(8000, 8000, 4, 100, in_app2),
         "100 arithmetic-coded scans, decoded twice for its CMYK profile, would decode its "
         "4000000 blocks 200" +
             more},
        {"grey", jpeg_frames::empty_arithmetic_scans(8000, 8000, 1, 100),
         "100 arithmetic-coded scans would decode its 1000000 blocks 100" + more},
        {"a repeated identifier named twice",
         jpeg_frames::named_scans(
             12000, 12000, {{1, 0x11}, {1, 0x33}, {2, 0x11}},
             std::vector<std::vector<std::uint8_t>>(66, std::vector<std::uint8_t>{1, 1})),
         "66 arithmetic-coded scans would decode its 2750000 blocks 60" + more},
        {"CMYK, small", jpeg_frames::empty_arithmetic_scans(400, 300, 4, 100, in_app2), ""},
        {"libjpeg's CMYK, progressive, with its profile",
         jpeg_encoded::noise({640, 480, 4, true, true, false, profile}), ""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("scans.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QByteArray::fromStdString(c.file);
        if (!c.line.empty()) {
            EXPECT_LT(bytes.size(), 8000);
        }
        ASSERT_TRUE(test_files::write_file(path, bytes));
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        EXPECT_EQ(image.decode_file(path), c.line.empty());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  c.line.empty()
                      ? ""
                      : "Can't load " + QFile::encodeName(path).toStdString() + ". Its " + c.line);
        EXPECT_EQ(image.failure_said(), !c.line.empty());
        EXPECT_FALSE(image.size_refused());

        fixture::expect_memory_load(bytes, c.line);
    }
}
