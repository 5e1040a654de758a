#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../file_bytes.h"
#include "fixtures.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/image_simple.h"
#include "tiff_bytes.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;
using tiff_bytes::blob;
using tiff_bytes::entry;

// The samples of a TIFF made here: 8- or 16-bit integers, or 16- or 32-bit floats.
struct samples {
    int bits;
    int format;  // SampleFormat: 1 unsigned, 3 floating point
    bool alpha;  // a fourth, associated alpha sample
};

// The bytes of a small RGB(A) image, each sample half of its full scale, little-endian.
QByteArray pixels(const samples& s, int w, int h) {
    const int count = w * h * (s.alpha ? 4 : 3);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (s.format == 3 && s.bits == 32) {
            const float half = 0.5f;
            out.append(reinterpret_cast<const char*>(&half), 4);
        } else if (s.format == 3) {
            out.append(char(0x00)).append(char(0x38));  // 0.5 as a half-precision float
        } else if (s.bits == 16) {
            out.append(char(0x00)).append(char(0x80));
        } else {
            out.append(char(0x80));
        }
    }
    return out;
}

// The layouts of a TIFF that carries a profile: the metadata beside it that FreeImage reads.
struct layout {
    const char* name;
    bool big = false;         // BigTIFF
    bool big_endian = false;  // MM: 8-bit samples only
    samples kind = {8, 1, false};
    bool exif = true;  // an Exif directory
    bool photoshop_and_xmp = false;
};

// A w x h RGB TIFF of one strip whose first directory holds the profile, its entries in order.
QByteArray tiff_with_profile(const layout& l, const QByteArray& profile, int w, int h) {
    tiff_bytes::layout file;
    file.big = l.big;
    file.big_endian = l.big_endian;
    const QByteArray strip = pixels(l.kind, w, h);
    file.blobs = {strip, profile};
    const int spp = l.kind.alpha ? 4 : 3;
    std::vector<entry> main = {{256, 4, 1, std::uint64_t(w)},
                               {257, 4, 1, std::uint64_t(h)},
                               {258, 3, 1, std::uint64_t(l.kind.bits)},
                               {259, 3, 1, 1},
                               {262, 3, 1, 2},
                               {273, 4, 1, blob(0)},
                               {277, 3, 1, std::uint64_t(spp)},
                               {278, 4, 1, std::uint64_t(h)},
                               {279, 4, 1, std::uint64_t(strip.size())},
                               {284, 3, 1, 1},
                               {339, 3, 1, std::uint64_t(l.kind.format)},
                               {34675, 7, std::uint64_t(profile.size()), blob(1)}};
    if (l.kind.alpha) main.push_back({338, 3, 1, 1});
    if (l.exif) {
        main.push_back({34665, std::uint16_t(l.big ? 18 : 13), 1, tiff_bytes::directory(1)});
        file.directories.resize(2);
        file.directories[1] = {{34855, 3, 1, 100}};  // ISO speed
    }
    if (l.photoshop_and_xmp) {
        const QByteArray xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
        file.blobs.push_back(tiff_bytes::thumbnail_resource(1036, 4, 4, QByteArray(64, 'j')));
        file.blobs.push_back(xmp);
        main.push_back({34377, 7, std::uint64_t(file.blobs[2].size()), blob(2)});
        main.push_back({700, 1, std::uint64_t(xmp.size()), blob(3)});
    }
    std::sort(main.begin(), main.end(),
              [](const entry& a, const entry& b) { return a.tag < b.tag; });
    file.directories.resize(std::max<std::size_t>(file.directories.size(), 1));
    file.directories[0] = main;
    return tiff_bytes::file(file);
}

QByteArray jpeg_profile(const QString& path) {
    kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0));
    const FIICCPROFILE* record = back ? FreeImage_GetICCProfile(back.get()) : nullptr;
    return record && record->data
               ? QByteArray(static_cast<const char*>(record->data), int(record->size))
               : QByteArray();
}

}  // namespace

// Fault: of a TIFF with an Exif directory, FreeImage hands over bytes that are not the file's
// as its profile (it copies them after its TIFF reader freed them): the line named no profile,
// the profile was dropped and the pixels taken for sRGB. The profile is the file's, on every
// layout that lost it: its description in the line, its bytes in the output.
TEST(tiff_profile, file_profile_is_used_and_written) {
    const QByteArray wide = fixture::wide_gamut_profile();
    const QByteArray large = fixture::large_rgb_printer_profile();
    ASSERT_GT(large.size(), 1500000);
    const struct {
        layout shape;
        const QByteArray& profile;
        const char* description;
    } cases[] = {
        {{"8-bit"}, wide, "Test wide gamut"},
        {{"8-bit, no Exif directory", false, false, {8, 1, false}, false}, wide, "Test wide gamut"},
        {{"big-endian", false, true}, wide, "Test wide gamut"},
        {{"BigTIFF", true}, wide, "Test wide gamut"},
        {{"16-bit RGBa", false, false, {16, 1, true}}, wide, "Test wide gamut"},
        {{"16-bit floating point", false, false, {16, 3, false}}, wide, "Test wide gamut"},
        {{"32-bit floating point", false, false, {32, 3, false}}, wide, "Test wide gamut"},
        {{"Photoshop resources and XMP", false, false, {8, 1, false}, true, true},
         wide,
         "Test wide gamut"},
        {{"large printer profile"}, large, "Test large printer"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape.name);
        const QString path = dir.filePath(QString(c.shape.name) + ".tif");
        ASSERT_TRUE(test_files::write_file(path, tiff_with_profile(c.shape, c.profile, 24, 16)));
        EXPECT_EQ(kv::detail::tiff_icc_profile(test_files::read_file(path)), c.profile);

        fi_image image;
        const std::string log = fixture::load_logged(image, path);
        EXPECT_NE(log.find(" has embedded ICC profile. Description: " + std::string(c.description) +
                           "\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
        EXPECT_EQ(image.width(), 24);
        image.convert_to_32_bits();
        const QString output = path + ".jpg";
        ASSERT_TRUE(image.save(output, "", 95, 1, false, false, true));
        EXPECT_TRUE(jpeg_profile(output) == c.profile);
    }
}

// The profile tag is read within the file's bytes alone: one whose bytes lie past its end, or of
// a type that holds no bytes, is none, as FreeImage's TIFF reader has it.
TEST(tiff_profile, tag_beyond_the_bytes_is_none) {
    const QByteArray profile = fixture::wide_gamut_profile();
    const QByteArray whole = tiff_with_profile({"plain"}, profile, 4, 4);
    EXPECT_EQ(kv::detail::tiff_icc_profile(whole), profile);
    const int at = whole.indexOf(profile);
    ASSERT_GT(at, 0);

    const QByteArray cut = whole.left(at + profile.size() - 1);
    EXPECT_TRUE(kv::detail::tiff_icc_profile(cut).isEmpty());

    QByteArray of_shorts = whole;
    const int entry = of_shorts.indexOf(QByteArray("\x73\x87\x07\x00", 4));  // 34675, UNDEFINED
    ASSERT_GT(entry, 0);
    of_shorts[entry + 2] = 3;
    EXPECT_TRUE(kv::detail::tiff_icc_profile(of_shorts).isEmpty());
    EXPECT_TRUE(kv::detail::tiff_icc_profile(QByteArray("II*\0", 4)).isEmpty());
}
