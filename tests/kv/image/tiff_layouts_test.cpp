// TIFF layouts whose samples FreeImage's reader takes for others: loaded as ImageMagick shows
// them, or refused in one line.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../../file_bytes.h"
#include "cmyk_fixtures.h"
#include "fixtures.h"
#include "kv/image/image_simple.h"
#include "kv/image/tiff_layouts.h"
#include "tiff_bytes.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;
using tiff_bytes::entry;

constexpr int width = 40, height = 24;

// Sample s of a smooth picture at (x, y), 0 to 1; the first reaches its least at the left edge.
double level(int x, int y, int s) {
    switch (s % 4) {
        case 0:
            return x / double(width - 1) * (0.55 + 0.45 * std::sin(y / 3.0));
        case 1:
            return 0.5 + 0.45 * std::cos(x / 5.0 + y / 4.0);
        case 2:
            return (x + y) / double(width + height);
        default:
            return 0.2 + 0.6 * y / height;
    }
}

// The samples of the w x h pixels from the top-left (0 past the picture), `count` a pixel of
// `bits` each in the byte order given: level scaled to the bits' range, at least 1 where
// darkest_one (and never 0 then).
QByteArray samples(int w, int h, int count, int bits, bool big_endian, bool darkest_one = false) {
    const double most = bits == 8 ? 255 : 65535;
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < count; ++s) {
                std::uint32_t v = 0;
                if (x < width && y < height) {
                    v = std::uint32_t(std::lround(level(x, y, s) * most));
                    if (darkest_one) v = std::max<std::uint32_t>(v, 1);
                }
                for (int b = 0; b < bits / 8; ++b)
                    out.append(char(v >> 8 * (big_endian ? bits / 8 - 1 - b : b) & 0xFF));
            }
    return out;
}

// The entries every picture here has, its pixels in blob 0 of `bytes`: one strip of them, or
// one tile of 48 x 32 that runs past the picture's right and bottom edges.
std::vector<entry> picture(bool tiled, int bytes) {
    std::vector<entry> entries{{256, 4, 1, width}, {257, 4, 1, height}, {259, 3, 1, 1}};
    if (tiled)
        entries.insert(entries.end(), {{322, 3, 1, 48},
                                       {323, 3, 1, 32},
                                       {324, 4, 1, tiff_bytes::blob(0)},
                                       {325, 4, 1, std::uint64_t(bytes)}});
    else
        entries.insert(entries.end(), {{273, 4, 1, tiff_bytes::blob(0)},
                                       {278, 3, 1, height},
                                       {279, 4, 1, std::uint64_t(bytes)}});
    return entries;
}

// The file: entries in tag order, blobs 0 (the pixels) and after.
QByteArray tiff(std::vector<entry> entries, std::vector<QByteArray> blobs, bool big_endian) {
    std::sort(entries.begin(), entries.end(),
              [](const entry& a, const entry& b) { return a.tag < b.tag; });
    tiff_bytes::layout file;
    file.big_endian = big_endian;
    file.blobs = std::move(blobs);
    file.directories = {std::move(entries)};
    return tiff_bytes::file(file);
}

// A value of each sample, `count` of them: within the entry where they fit, else in a blob
// added.
entry per_sample(std::uint16_t tag, int count, std::uint16_t value, std::vector<QByteArray>& blobs,
                 bool big_endian) {
    if (count <= 2) return {tag, 3, std::uint64_t(count), value};
    QByteArray values;
    for (int i = 0; i < count; ++i) {
        values.append(char(big_endian ? value >> 8 : value & 0xFF));
        values.append(char(big_endian ? value & 0xFF : value >> 8));
    }
    blobs.push_back(values);
    return {tag, 3, std::uint64_t(count), tiff_bytes::blob(int(blobs.size()) - 1)};
}

// ImageMagick's rendering of the file as 8-bit RGB, flattened on white, rows top-down, by its
// arguments before the output; empty when it fails.
QByteArray imagemagick_rgb(const QString& path, const QStringList& arguments) {
    return fixture::imagemagick_output(QStringList{path} + arguments +
                                       QStringList{"-background", "white", "-alpha", "remove",
                                                   "-alpha", "off", "-depth", "8", "rgb:-"});
}

// Loads the file as the program does; what it said on standard error into *errors.
bool load(fi_image& image, const QString& path, std::string* errors) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = image.load(path, false, false, true);
    testing::internal::GetCapturedStdout();
    *errors = testing::internal::GetCapturedStderr();
    return loaded;
}

// How far the loaded picture lies from ImageMagick's rendering, in 8-bit levels (16-bit channels
// taken to 8 bits): its worst channel and their mean; and whether every pixel is opaque.
struct difference {
    int worst = 0;
    double mean = 0;
    bool opaque = true;
};

difference against(const fi_image& image, const QByteArray& expected) {
    difference d;
    const bool wide = image.bytes_per_pixel() == 8;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            int rgb[3], alpha;
            if (wide) {
                const auto* p = reinterpret_cast<const std::uint16_t*>(image.row(y)) + 4 * x;
                for (int c = 0; c < 3; ++c) rgb[c] = int(std::lround(p[c] / 257.0));
                alpha = p[3] == 0xFFFF ? 255 : 0;
            } else {
                const kv::pixel_argb p = image.get(x, y);
                for (int c = 0; c < 3; ++c) rgb[c] = int(p >> (16 - 8 * c) & 0xFF);
                alpha = int(p >> 24);
            }
            d.opaque = d.opaque && alpha == 255;
            for (int c = 0; c < 3; ++c) {
                const auto level = static_cast<unsigned char>(expected[(y * width + x) * 3 + c]);
                d.worst = std::max(d.worst, std::abs(rgb[c] - level));
                d.mean += std::abs(rgb[c] - level);
            }
        }
    d.mean /= 3.0 * image.width() * image.height();
    return d;
}

// The file loads as the program loads it, opaque, in bytes_per_pixel, as ImageMagick renders it
// (expected): within `worst` levels a channel and a level on the mean.
void expect_shown_as(const QString& path, const QByteArray& expected, int bytes_per_pixel,
                     int worst) {
    ASSERT_EQ(expected.size(), width * height * 3);
    fi_image image;
    std::string errors;
    ASSERT_TRUE(load(image, path, &errors)) << errors;
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    EXPECT_EQ(image.bytes_per_pixel(), bytes_per_pixel);
    const difference d = against(image, expected);
    EXPECT_TRUE(d.opaque);
    EXPECT_LE(d.worst, worst);
    EXPECT_LE(d.mean, 1);
}

}  // namespace

// Fault: an 8-bit grey TIFF that leaves SamplesPerPixel to its default of 1 came out pale and
// posterised: FreeImage takes it for grey and alpha, and makes a transparency table of each
// sample's neighbour. Grey, signed grey, white-is-zero and palette files without the tag, and
// one with it, load opaque as ImageMagick shows them, within a level.
TEST(tiff_layouts, one_sample_left_to_its_default_is_shown_as_imagemagick_shows_it) {
    std::vector<std::uint16_t> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(std::uint16_t(i * 257));
    for (int i = 0; i < 256; ++i) palette.push_back(std::uint16_t((255 - i) * 257));
    for (int i = 0; i < 256; ++i) palette.push_back(std::uint16_t((i * 7 % 256) * 257));
    QByteArray colour_map;
    for (std::uint16_t v : palette) colour_map.append(char(v >> 8)).append(char(v & 0xFF));

    const struct {
        const char* name;
        std::uint64_t photometric;
        std::vector<entry> more;
    } cases[] = {
        // Big-endian, uncompressed, and no tag but those it needs.
        {"grey", 1, {}},
        {"grey with SamplesPerPixel", 1, {{277, 3, 1, 1}}},
        {"signed grey", 1, {{339, 3, 1, 2}}},
        {"white is zero", 0, {}},
        {"palette", 3, {{320, 3, 768, tiff_bytes::blob(1)}}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pixels = samples(width, height, 1, 8, true, true);
        std::vector<entry> entries = picture(false, pixels.size());
        entries.push_back({258, 3, 1, 8});
        entries.push_back({262, 3, 1, c.photometric});
        entries.insert(entries.end(), c.more.begin(), c.more.end());
        const QString path = dir.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(test_files::write_file(path, tiff(entries, {pixels, colour_map}, true)));
        expect_shown_as(path, imagemagick_rgb(path, {"-colorspace", "sRGB"}), 4, 1);
    }
}

// Fault: a tiled CMYK TIFF of signed 8-bit samples came out as a grey near-negative: FreeImage
// types signed samples by their bits a pixel (one 32-bit grey sample), and hands over the CMYK
// samples of tiles as they are (unsigned ones as RGBA). Such samples are converted, as ImageMagick
// shows them within a level: without a profile as FreeImage converts strips, with a CMYK profile
// through it. A strip of unsigned samples keeps FreeImage's own conversion.
TEST(tiff_layouts, cmyk_samples_handed_over_as_they_are_are_shown_as_imagemagick_shows_them) {
    const QString missing = fixture::imagemagick_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    QByteArray profile = test_files::read_file(fixture::ghostscript_profile("default_cmyk.icc"));
    ASSERT_FALSE(profile.isEmpty());
    const struct {
        const char* name;
        bool tiled;
        int bits;
        bool is_signed;
        bool big_endian;
        bool with_profile;
        int worst;  // levels a channel may lie off; a level on the mean
    } cases[] = {
        {"tiled signed", true, 8, true, false, false, 1},
        {"tiled signed big-endian", true, 8, true, true, false, 1},
        {"strip signed", false, 8, true, false, false, 1},
        {"tiled", true, 8, false, false, false, 1},
        {"tiled 16-bit", true, 16, false, true, false, 1},
        {"strip", false, 8, false, false, false, 1},
        // ImageMagick's transform is of 16-bit samples: some lie several levels off.
        {"tiled signed with a profile", true, 8, true, false, true, 8},
        {"strip signed with a profile", false, 8, true, true, true, 8},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed samples are written as the bytes of the unsigned levels: ImageMagick shows
        // them as they are, those past 127 too.
        const QByteArray pixels = c.tiled ? samples(48, 32, 4, c.bits, c.big_endian)
                                          : samples(width, height, 4, c.bits, c.big_endian);
        std::vector<QByteArray> blobs{pixels};
        std::vector<entry> entries = picture(c.tiled, pixels.size());
        entries.push_back(per_sample(258, 4, std::uint16_t(c.bits), blobs, c.big_endian));
        entries.push_back({262, 3, 1, 5});
        entries.push_back({277, 3, 1, 4});
        entries.push_back({332, 3, 1, 1});
        if (c.is_signed) entries.push_back(per_sample(339, 4, 2, blobs, c.big_endian));
        if (c.with_profile) {
            blobs.push_back(profile);
            entries.push_back(
                {34675, 7, std::uint64_t(profile.size()), tiff_bytes::blob(int(blobs.size()) - 1)});
        }
        const QString path = dir.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(test_files::write_file(path, tiff(entries, blobs, c.big_endian)));
        const QStringList arguments =
            c.with_profile ? QStringList{"-profile", fixture::ghostscript_profile("srgb.icc")}
                           : QStringList{"-colorspace", "sRGB"};
        expect_shown_as(path, imagemagick_rgb(path, arguments), c.bits == 16 ? 8 : 4, c.worst);
    }
}

// Fault: layouts of several samples a pixel that FreeImage takes for one (signed ones, typed by
// their bits a pixel; 16-bit grey and alpha where SampleFormat is written) or for colour (16-bit
// grey and alpha where it is left out) were written as a wrong picture. Each is refused in one
// line naming the file, whichever way its tags are written.
TEST(tiff_layouts, samples_taken_for_others_are_refused_in_one_line) {
    const struct {
        const char* name;
        std::uint64_t photometric;
        int samples;
        int bits;
        int format;  // SampleFormat of each sample; 0: left out
        std::uint16_t count_type;
        const char* said;
    } cases[] = {
        {"signed RGBA", 2, 4, 8, 2, 3, "4 signed samples a pixel of 8"},
        {"signed grey and alpha", 1, 2, 8, 2, 3, "2 signed samples a pixel of 8"},
        {"signed 16-bit grey and alpha", 1, 2, 16, 2, 3, "2 signed samples a pixel of 16"},
        {"16-bit grey and alpha", 1, 2, 16, 1, 3, "2 unsigned samples a pixel of 16"},
        {"16-bit grey and alpha without SampleFormat", 1, 2, 16, 0, 3,
         "2 unsigned samples a pixel of 16"},
        // libtiff reads a count of any integer type.
        {"16-bit grey and alpha, its count a LONG", 1, 2, 16, 0, 4,
         "2 unsigned samples a pixel of 16"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pixels = samples(width, height, c.samples, c.bits, false);
        std::vector<QByteArray> blobs{pixels};
        std::vector<entry> entries = picture(false, pixels.size());
        entries.push_back(per_sample(258, c.samples, std::uint16_t(c.bits), blobs, false));
        entries.push_back({262, 3, 1, c.photometric});
        entries.push_back({277, c.count_type, 1, std::uint64_t(c.samples)});
        entries.push_back({338, 3, 1, 2});  // unassociated alpha
        if (c.format)
            entries.push_back(per_sample(339, c.samples, std::uint16_t(c.format), blobs, false));
        const QString path = dir.filePath(QString(c.name) + ".tif");
        ASSERT_TRUE(test_files::write_file(path, tiff(entries, blobs, false)));

        fi_image image;
        std::string errors;
        EXPECT_FALSE(load(image, path, &errors));
        EXPECT_EQ(fixture::load_lines(errors),
                  "Can't load " + QFile::encodeName(path).toStdString() + ". Its " + c.said +
                      " bits are not a layout that the system's FreeImage decodes.\n");
    }
}

// Before a TIFF's decoder starts, its bitmap is counted in the pixel type its header tells: the
// type and bits FreeImage's reader gives each of these layouts, strips or tiles, in either byte
// order. A layout whose type only its decode tells tells none, and is counted as a 32-bit bitmap:
// no answer's load takes less, so no file that its answer's count takes is refused before.
TEST(tiff_layouts, the_header_tells_the_pixel_type_that_freeimage_gives) {
    struct typed {
        FREE_IMAGE_TYPE type;
        unsigned bits;
    };
    const std::optional<typed> none;
    const struct {
        const char* name;
        std::uint64_t photometric;
        int samples, bits;
        int format;  // SampleFormat of each sample; 0: left out
        bool tiled, big_endian;
        std::optional<typed> told;
    } cases[] = {
        {"1-bit grey", 1, 1, 1, 0, false, false, typed{FIT_BITMAP, 1}},
        {"4-bit grey, white is zero", 0, 1, 4, 1, false, true, typed{FIT_BITMAP, 4}},
        {"grey", 1, 1, 8, 0, true, false, typed{FIT_BITMAP, 8}},
        {"16-bit grey", 1, 1, 16, 1, false, true, typed{FIT_UINT16, 16}},
        {"32-bit grey", 1, 1, 32, 0, false, false, typed{FIT_UINT32, 32}},
        {"float grey", 1, 1, 32, 3, false, false, typed{FIT_FLOAT, 32}},
        {"double grey", 1, 1, 64, 3, false, true, typed{FIT_DOUBLE, 64}},
        {"4-bit palette", 3, 1, 4, 0, false, false, typed{FIT_BITMAP, 4}},
        {"palette", 3, 1, 8, 0, true, true, typed{FIT_BITMAP, 8}},
        {"RGB", 2, 3, 8, 0, false, false, typed{FIT_BITMAP, 24}},
        {"16-bit RGB", 2, 3, 16, 0, false, true, typed{FIT_RGB16, 48}},
        {"16-bit RGB, tiled", 2, 3, 16, 1, true, false, typed{FIT_RGB16, 48}},
        {"float RGB", 2, 3, 32, 3, false, false, typed{FIT_RGBF, 96}},
        {"RGBA", 2, 4, 8, 1, true, false, typed{FIT_BITMAP, 32}},
        {"16-bit RGBA", 2, 4, 16, 0, false, true, typed{FIT_RGBA16, 64}},
        {"float RGBA", 2, 4, 32, 3, false, false, typed{FIT_RGBAF, 128}},
        {"float RGBA, tiled", 2, 4, 32, 3, true, true, typed{FIT_RGBAF, 128}},
        {"CMYK", 5, 4, 8, 0, false, false, none},
        {"16-bit CMYK", 5, 4, 16, 0, false, false, none},
        {"16-bit CMYK, tiled", 5, 4, 16, 0, true, false, none},
        {"Lab", 8, 3, 8, 0, false, false, none},
        {"grey and alpha", 1, 2, 8, 0, false, false, none},
        {"signed 16-bit grey", 1, 1, 16, 2, false, false, none},
        {"signed RGB", 2, 3, 8, 2, false, false, none},
        {"half-float RGB", 2, 3, 16, 3, false, false, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int across = c.tiled ? 48 : width, down = c.tiled ? 32 : height;
        const QByteArray pixels(((across * c.samples * c.bits + 7) / 8) * down, '\0');
        std::vector<QByteArray> blobs{pixels};
        std::vector<entry> entries = picture(c.tiled, pixels.size());
        entries.push_back(per_sample(258, c.samples, std::uint16_t(c.bits), blobs, c.big_endian));
        entries.push_back({262, 3, 1, c.photometric});
        entries.push_back({277, 3, 1, std::uint64_t(c.samples)});
        if (c.samples == 2 || (c.samples == 4 && c.photometric != 5))
            entries.push_back({338, 3, 1, 2});  // unassociated alpha
        if (c.format)
            entries.push_back(
                per_sample(339, c.samples, std::uint16_t(c.format), blobs, c.big_endian));
        if (c.photometric == 3) {
            blobs.push_back(QByteArray(6 << c.bits, '\0'));
            entries.push_back(
                {320, 3, std::uint64_t(3) << c.bits, tiff_bytes::blob(int(blobs.size()) - 1)});
        }
        const QByteArray file = tiff(entries, blobs, c.big_endian);
        kv::fi_memory memory(FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(file.constData())), DWORD(file.size())));
        const kv::fi_bitmap decoded(FreeImage_LoadFromMemory(FIF_TIFF, memory.get(), 0));
        ASSERT_TRUE(decoded);

        const std::optional<kv::detail::tiff_bitmap> told = kv::detail::tiff_bitmap_type(file);
        ASSERT_EQ(told.has_value(), c.told.has_value());
        if (told) {
            EXPECT_EQ(told->type, c.told->type);
            EXPECT_EQ(told->bits, c.told->bits);
            EXPECT_EQ(FreeImage_GetImageType(decoded.get()), told->type);
            EXPECT_EQ(FreeImage_GetBPP(decoded.get()), told->bits);
        } else {
            const kv::detail::load_pixels answer = kv::detail::bitmap_load_pixels(decoded.get());
            EXPECT_GE(kv::detail::load_bytes(width, height, answer, false),
                      kv::detail::load_bytes(width, height, kv::detail::load_pixels(), false));
        }
    }
}
