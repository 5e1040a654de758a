#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../file_bytes.h"
#include "fixtures.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/image_simple.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

// A smooth picture in sRGB, 24 bits.
kv::fi_bitmap picture() {
    return kv::fi_bitmap(FreeImage_ConvertTo24Bits(fixture::bitmap_32(48, 32, [](int x, int y) {
                                                       return 0xff000000u |
                                                              std::uint32_t(40 + 4 * x) << 16 |
                                                              std::uint32_t(30 + 6 * y) << 8 |
                                                              std::uint32_t(220 - 3 * x);
                                                   }).get()));
}

// The bitmap's colours run from one profile to another in place.
void convert(FIBITMAP* bitmap, const QByteArray& from, const QByteArray& to) {
    kv::cms_profile source(cmsOpenProfileFromMem(from.constData(), cmsUInt32Number(from.size())));
    kv::cms_profile target(cmsOpenProfileFromMem(to.constData(), cmsUInt32Number(to.size())));
    kv::cms_transform transform(
        cmsCreateTransform(source.get(), TYPE_BGR_8, target.get(), TYPE_BGR_8, 0, 0));
    ASSERT_TRUE(transform);
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, int(y));
        cmsDoTransform(transform.get(), row, row, FreeImage_GetWidth(bitmap));
    }
}

// Mean absolute difference of the colour bytes of two 24-bit bitmaps of one size.
double mean_difference(FIBITMAP* a, FIBITMAP* b) {
    const unsigned w = FreeImage_GetWidth(a), h = FreeImage_GetHeight(a);
    double sum = 0;
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* p = FreeImage_GetScanLine(a, int(y));
        const BYTE* q = FreeImage_GetScanLine(b, int(y));
        for (unsigned i = 0; i < 3 * w; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (3.0 * w * h);
}

using test_files::read_file;
using test_files::write_file;

void append_32(QByteArray& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out += char(v >> shift);
}

// A PNG chunk: length, type, data, CRC.
QByteArray chunk(const char* type, const QByteArray& data, std::uint32_t length) {
    QByteArray out;
    append_32(out, length);
    out += QByteArray(type, 4) + data;
    const auto* typed = reinterpret_cast<const Bytef*>(out.constData()) + 4;
    append_32(out, std::uint32_t(crc32(0, typed, uInt(data.size() + 4))));
    return out;
}

QByteArray deflated(const QByteArray& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.constData()), uLong(bytes.size()), 9);
    out.truncate(int(size));
    return out;
}

// iCCP data: profile name, NUL, compression method, compressed profile.
QByteArray iccp(const QByteArray& name, char method, const QByteArray& stream) {
    return name + QByteArray(1, '\0') + QByteArray(1, method) + stream;
}

}  // namespace

// Fault: FreeImage hands over no profile of a PNG (nor of a JPEG 2000 file), so the loader
// assumed sRGB and the output's colours were wrong. The picture, stored in a file's own colour
// space with that space's profile, comes out of the road (load, JPEG with the profile) within
// 2 levels of the picture once colour-managed, as it does from a file without a profile.
TEST(embedded_profile, colours_survive_the_road) {
    const QByteArray wide = fixture::wide_gamut_profile();
    const QByteArray swapped = fixture::swapped_profile();
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        int flags;
        QByteArray profile;
        bool written_by_exiftool;  // FreeImage writes no profile into this format
    } cases[] = {
        {"wide gamut.png", FIF_PNG, 0, wide, false},
        {"red and green swapped.png", FIF_PNG, 0, swapped, false},
        {"no profile.png", FIF_PNG, 0, QByteArray(), false},
        {"wide gamut.jp2", FIF_JP2, 1, wide, true},
        {"red and green swapped.jp2", FIF_JP2, 1, swapped, true},
        {"red and green swapped.webp", FIF_WEBP, WEBP_LOSSLESS, swapped, false},
    };
    QTemporaryDir dir;
    const kv::fi_bitmap original = picture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::fi_bitmap stored(FreeImage_Clone(original.get()));
        const QString path = dir.filePath(c.name);
        if (!c.profile.isEmpty()) {
            convert(stored.get(), fixture::srgb_profile(), c.profile);
            if (!c.written_by_exiftool) fixture::attach_profile(stored.get(), c.profile);
        }
        ASSERT_TRUE(fixture::save(stored.get(), c.format, path, c.flags));
        if (c.written_by_exiftool) {
            ASSERT_TRUE(write_file(path + ".icc", c.profile));
            ASSERT_TRUE(fixture::exiftool(path, {"-ICC_Profile<=" + path + ".icc"}));
        }

        fi_image image;
        const std::string log = fixture::load_logged(image, path);
        EXPECT_NE(log.find(c.profile.isEmpty() ? "has no embedded ICC profile"
                                               : "has embedded ICC profile. Description: Test"),
                  std::string::npos)
            << log;
        image.convert_to_32_bits();
        const QString output = path + ".jpg";
        ASSERT_TRUE(image.save(output, "", 95, 1, false, false, true));

        kv::fi_bitmap back(FreeImage_Load(FIF_JPEG, QFile::encodeName(output).constData(), 0));
        ASSERT_TRUE(back);
        const FIICCPROFILE* record = FreeImage_GetICCProfile(back.get());
        ASSERT_TRUE(record && record->size);
        convert(back.get(), QByteArray(static_cast<const char*>(record->data), int(record->size)),
                fixture::srgb_profile());
        const double difference = mean_difference(back.get(), original.get());
        RecordProperty(c.name, std::to_string(difference));
        EXPECT_LE(difference, 2.0);
    }
}

// A damaged profile is no profile: the file loads, a line says so, and the profile comes from
// the tags as for a file without one.
TEST(embedded_profile, damaged_ones_are_ignored) {
    QTemporaryDir dir;
    const kv::fi_bitmap original = picture();
    const QString plain_path = dir.filePath("plain.png");
    ASSERT_TRUE(fixture::save(original.get(), FIF_PNG, plain_path));
    const QByteArray plain = read_file(plain_path);
    const QByteArray profile = fixture::wide_gamut_profile();
    const QByteArray stream = deflated(profile);
    const QByteArray good = iccp("test", 0, stream);
    const struct {
        const char* name;
        QByteArray data;
        std::uint32_t length;  // 0: the data's
        bool bad_crc;
        const char* why;
    } cases[] = {
        {"crc", good, 0, true, "CRC does not match"},
        {"stream cut short", iccp("test", 0, stream.left(stream.size() / 2)), 0, false,
         "does not inflate"},
        {"profile cut short", iccp("test", 0, deflated(profile.left(200))), 0, false,
         "truncated profile"},
        {"name without end", QByteArray(90, 'n') + stream, 0, false, "without a profile name"},
        {"empty name", iccp("", 0, stream), 0, false, "bad profile name"},
        {"unknown compression", iccp("test", 1, stream), 0, false, "unknown compression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged_chunk =
            chunk("iCCP", c.data, c.length ? c.length : std::uint32_t(c.data.size()));
        if (c.bad_crc) damaged_chunk[damaged_chunk.size() - 1] = char(damaged_chunk.back() ^ 1);
        const QString path = dir.filePath(QString(c.name) + ".png");
        ASSERT_TRUE(write_file(path, plain.left(33) + damaged_chunk + plain.mid(33)));  // past IHDR
        fi_image image;
        const std::string log = fixture::load_logged(image, path);
        EXPECT_NE(log.find(QFile::encodeName(path).toStdString() +
                           " has a damaged embedded ICC profile ("),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_NE(log.find("has no embedded ICC profile. Trying EXIF..."), std::string::npos);
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
                  "sRGB built-in");
        EXPECT_EQ(image.width(), 48);
    }

    // A chunk that claims more bytes than the file holds: libpng refuses such a file, the
    // reader never reads past its end.
    testing::internal::CaptureStderr();
    const QByteArray past_end = plain.left(33) + chunk("iCCP", good, 0x7fffffff) + plain.mid(33);
    EXPECT_TRUE(kv::detail::embedded_icc_profile(past_end, FIF_PNG, "past.png").isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "past.png has a damaged embedded ICC profile (iCCP chunk longer than the file). "
              "Ignoring it.\n");

    // A JPEG 2000 colour box whose profile claims more bytes than the box holds.
    const QString jp2 = dir.filePath("damaged.jp2");
    ASSERT_TRUE(fixture::save(original.get(), FIF_JP2, jp2, 1));
    ASSERT_TRUE(write_file(jp2 + ".icc", profile));
    ASSERT_TRUE(fixture::exiftool(jp2, {"-ICC_Profile<=" + jp2 + ".icc"}));
    QByteArray bytes = read_file(jp2);
    const int colour = bytes.indexOf("colr");
    ASSERT_GT(colour, 0);
    bytes[colour + 7] = char(0x7f);  // the profile's size, first byte
    ASSERT_TRUE(write_file(jp2, bytes));
    fi_image image;
    const std::string log = fixture::load_logged(image, jp2);
    EXPECT_NE(log.find("has a damaged embedded ICC profile (colour box with a truncated profile)"),
              std::string::npos)
        << log;
    EXPECT_EQ(image.width(), 48);
}
