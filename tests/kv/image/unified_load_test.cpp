#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../../file_bytes.h"
#include "fixtures.h"
#include "kv/image/image_simple.h"
#include "kv/image/load_ahead.h"
#include "kv/image/tone.h"
#include "png_files.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

// The upright 3 x 2 picture; pixel values hold their place.
kv::pixel_argb upright(int x, int y) {
    return 0xff000000u | (40 + 60 * x) << 16 | (50 + 100 * y) << 8 | (10 * x + 20 * y + 5);
}

// The stored pixels of a file whose EXIF orientation is n: the stored pixel (x, y) shows at
// display(n, x, y), after the EXIF definitions (stored width sw, height sh).
QPoint display(int n, int x, int y, int sw, int sh) {
    switch (n) {
        case 2:
            return {sw - 1 - x, y};
        case 3:
            return {sw - 1 - x, sh - 1 - y};
        case 4:
            return {x, sh - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {sh - 1 - y, x};
        case 7:
            return {sh - 1 - y, sw - 1 - x};
        case 8:
            return {y, sw - 1 - x};
        default:
            return {x, y};
    }
}

kv::fi_bitmap stored_32(int n) {
    const int sw = n >= 5 ? 2 : 3, sh = n >= 5 ? 3 : 2;
    return fixture::bitmap_32(sw, sh, [=](int x, int y) {
        const QPoint d = display(n, x, y, sw, sh);
        return upright(d.x(), d.y());
    });
}

fixture::rgba16 wide(kv::pixel_argb p) {
    return {std::uint16_t(((p >> 16) & 0xff) * 257 + 1), std::uint16_t(((p >> 8) & 0xff) * 257 + 2),
            std::uint16_t((p & 0xff) * 257 + 3), 65535};
}

kv::fi_bitmap stored_64(int n) {
    const int sw = n >= 5 ? 2 : 3, sh = n >= 5 ? 3 : 2;
    return fixture::bitmap_64(sw, sh, [=](int x, int y) {
        const QPoint d = display(n, x, y, sw, sh);
        return wide(upright(d.x(), d.y()));
    });
}

TEST(unified_load, every_orientation_turns_upright) {
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        const char* suffix;
        bool sixteen_bits;
        bool rgb;  // 24 bits a pixel, turned as they are widened
    } kinds[] = {{"PNG", FIF_PNG, "png", false, false},
                 {"RGB PNG", FIF_PNG, "png", false, true},
                 {"TIFF", FIF_TIFF, "tif", false, false},
                 {"RGB TIFF", FIF_TIFF, "tif", false, true},
                 {"16-bit TIFF", FIF_TIFF, "tiff", true, false},
                 {"16-bit PNG", FIF_PNG, "png", true, false}};
    QTemporaryDir dir;
    const auto path_of = [&](const auto& kind, int n) {
        return dir.filePath(QString("o%1 %2.%3").arg(n).arg(kind.name).arg(kind.suffix));
    };
    std::vector<std::pair<QString, QStringList>> tagging;
    for (const auto& kind : kinds)
        for (int n = 1; n <= 8; ++n) {
            kv::fi_bitmap bitmap = kind.sixteen_bits ? stored_64(n) : stored_32(n);
            if (kind.rgb) bitmap.reset(FreeImage_ConvertTo24Bits(bitmap.get()));
            ASSERT_TRUE(fixture::save(bitmap.get(), kind.format, path_of(kind, n)));
            tagging.push_back({path_of(kind, n), {QString("-Orientation#=%1").arg(n)}});
        }
    ASSERT_TRUE(fixture::exiftool_each(tagging));
    for (const auto& kind : kinds) {
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(std::string(kind.name) + " orientation " + std::to_string(n));
            const QString path = path_of(kind, n);

            fi_image image;
            testing::internal::CaptureStdout();
            const bool ok = image.load(path, false, false, true);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok);
            ASSERT_EQ(image.width(), 3);
            ASSERT_EQ(image.height(), 2);
            EXPECT_EQ(image.is_tiff, kind.format == FIF_TIFF);
            EXPECT_FALSE(image.is_jpeg || image.is_raw);
            EXPECT_FALSE(image.metadata.empty());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    if (kind.sixteen_bits) {
                        ASSERT_EQ(image.bytes_per_pixel(), 8);
                        const auto* c =
                            reinterpret_cast<const std::uint16_t*>(image.row(y)) + 4 * x;
                        const fixture::rgba16 want = wide(upright(x, y));
                        EXPECT_EQ(fixture::rgba16({c[0], c[1], c[2], c[3]}), want) << x << "," << y;
                    } else {
                        EXPECT_EQ(image.get(x, y), upright(x, y)) << x << "," << y;
                    }
                }
        }
    }
}

// Fault: a turned image with a grey or CMYK profile logged Little CMS errors, since transforms
// were built for its narrow pixels before they were widened. Its pixels turn as any others.
TEST(unified_load, turned_narrow_images_log_no_profile_errors) {
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        int bpp;
        QByteArray profile;
    } cases[] = {{"grey.jpg", FIF_JPEG, 8, fixture::grey_profile()},
                 {"cmyk profile.tif", FIF_TIFF, 24, fixture::cmyk_profile()},
                 {"grey profile.png", FIF_PNG, 8, fixture::grey_profile()}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::fi_bitmap picture = stored_32(6);
        kv::fi_bitmap bitmap(c.bpp == 8 ? FreeImage_ConvertToGreyscale(picture.get())
                                        : FreeImage_ConvertTo24Bits(picture.get()));
        fixture::attach_profile(bitmap.get(), c.profile);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(fixture::save(bitmap.get(), c.format, path));
        ASSERT_TRUE(fixture::exiftool(path, {"-Orientation#=6"}));

        fi_image turned, kept;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(turned.load(path, false, false, true));
        const std::string errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(errors.find("LCMS2"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("create_transform"), std::string::npos) << errors;
        EXPECT_NE(turned.get_icc_profile_transform(), nullptr);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(kept.load(path, false, false, false));
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        kept.correct_orientation(kv::orientation_code("Rotate 90 CW"));
        ASSERT_EQ(turned.width(), 3);
        ASSERT_EQ(kept.width(), 3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(turned.get(x, y), kept.get(x, y)) << x << "," << y;
    }
}

TEST(unified_load, profile_from_exif_tags) {
    const struct {
        const char* name;
        QStringList tags;
        const char* description;
        const char* log;
    } cases[] = {
        {"sRGB", {"-ColorSpace#=1"}, "sRGB built-in", "sRGB profile detected\n"},
        {"Adobe by interop",
         {"-ColorSpace#=65535", "-InteropIndex=R03"},
         "Adobe RGB (1998)",
         "AdobeRGB profile detected\n"},
        {"Uncalibrated",
         {"-ColorSpace#=65535"},
         "sRGB built-in",
         "Can't figure out color profile via EXIF! Assuming sRGB\n"},
        {"no tags",
         {},
         "sRGB built-in",
         "EXIF profile detection failed or not available. Assuming sRGB\n"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::fi_bitmap bitmap(FreeImage_ConvertTo24Bits(fixture::bitmap_32(4, 4, upright).get()));
        const QString path = dir.filePath(QString(c.name) + ".jpg");
        ASSERT_TRUE(fixture::save(bitmap.get(), FIF_JPEG, path, JPEG_QUALITYSUPERB));
        if (!c.tags.isEmpty()) ASSERT_TRUE(fixture::exiftool(path, c.tags));
        fi_image image;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(image.load(path, false, false, true));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
                  c.description);
        EXPECT_TRUE(image.is_jpeg);
        EXPECT_EQ(image.metadata.count("Orientation"), 0u);
    }
}

// A file named like a camera RAW file is brightened: gamma 1/2.2, then the black and white
// point with 0.1 percent clipped.
TEST(unified_load, raw_named_file_is_brightened) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(10, 10, [](int x, int) {
        return x < 5 ? kv::pixel_argb(0xff404040u) : kv::pixel_argb(0xff808080u);
    });
    const QString path = dir.filePath("camera.NEF");
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_PNG, path));
    fi_image image;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(image.load(path, false, false, true));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(image.is_raw);
    // Gamma: 64 -> 136, 128 -> 186. Sums 408 and 558 with no pixel clipped: black 407 / 3,
    // white 559 / 3, so 136 -> 1 and 186 -> 253.
    EXPECT_EQ(image.get(0, 0), 0xff010101u);
    EXPECT_EQ(image.get(9, 9), 0xfffdfdfdu);
    EXPECT_NE(log.find("<- gamma"), std::string::npos);
    EXPECT_NE(log.find("<- adjust_black_white"), std::string::npos);

    // An image already marked RAW is brightened again by a plain load of any file.
    const QString png = dir.filePath("plain.png");
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_PNG, png));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(image.load(png, true, false, true));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(image.get(0, 0), 0xff010101u);
}

TEST(unified_load, plain_loads_and_other_stores) {
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = stored_32(6);
    // PNG bytes under a TIFF name: every store reads them, by content.
    const QString tagged = dir.filePath("tagged.png"), path = dir.filePath("turned.tif");
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_PNG, tagged));
    ASSERT_TRUE(fixture::exiftool(tagged, {"-Orientation#=6"}));
    ASSERT_TRUE(QFile::copy(tagged, path));

    // Plain: no tags, no flags, no turn.
    fi_image plain;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(plain.load(path, true, false, true));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(plain.metadata.empty());
    EXPECT_FALSE(plain.is_tiff);
    EXPECT_EQ(plain.width(), 2);

    // A TIFF is turned by the FreeImage store only.
    kv::image_unified<kv::image_simple<4, unsigned char>> bgra;
    kv::image_unified<kv::image_crossbreed> qt;
    ASSERT_TRUE(bgra.load(path, false, false, true));
    ASSERT_TRUE(qt.load(path, false, false, true));
    EXPECT_TRUE(bgra.is_tiff);
    EXPECT_EQ(bgra.metadata.at("Orientation"), "Rotate 90 CW");
    EXPECT_EQ(bgra.width(), 2);
    EXPECT_EQ(qt.width(), 2);

    // The same pixels as PNG are turned by the Qt-read stores too.
    const QString png = dir.filePath("turned.png");
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_PNG, png));
    ASSERT_TRUE(fixture::exiftool(png, {"-Orientation#=6"}));
    kv::image_unified<kv::image_simple<1, unsigned char>> grey;
    ASSERT_TRUE(bgra.load(png, false, false, true));
    ASSERT_TRUE(qt.load(png, false, false, true));
    ASSERT_TRUE(grey.load(png, false, false, true));
    EXPECT_EQ(bgra.width(), 3);
    EXPECT_EQ(qt.get(2, 1), upright(2, 1));
    EXPECT_EQ(grey.width(), 3);

    fi_image missing;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.load(dir.filePath("missing.png"), false, false, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Whether the tags were read is told apart from whether the pixels were: a tool that gives no
// answer leaves an image without tags and without its turn, which the caller must know.
TEST(unified_load, tells_whether_the_tags_were_read) {
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.png");
    ASSERT_TRUE(fixture::save(stored_32(6).get(), FIF_PNG, path));
    ASSERT_TRUE(fixture::exiftool(path, {"-Orientation#=6"}));

    fi_image image;
    kv::image_unified<kv::image_simple<4, unsigned char>> bgra;
    bool tags_ok = false;
    ASSERT_TRUE(image.load(path, false, false, true, &tags_ok));
    EXPECT_TRUE(tags_ok);
    tags_ok = false;
    ASSERT_TRUE(image.load(path, true, false, true, &tags_ok));
    EXPECT_TRUE(tags_ok) << "pixels only: no tags asked for";

    const fixture::stand_in_tool tool(dir.path(), fixture::stand_in_tool::failing::reads);
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain);
        tags_ok = plain;
        ASSERT_TRUE(image.load(path, false, false, true, &tags_ok));
        EXPECT_FALSE(tags_ok);
        EXPECT_EQ(image.width(), 2) << "stored as it was, not turned";
        tags_ok = plain;
        ASSERT_TRUE(bgra.load(path, false, false, true, &tags_ok));
        EXPECT_FALSE(tags_ok);
    }
}

}  // namespace

namespace {

// Pixels, profile, tags and flags of a loaded image, for comparing two loads of one file.
struct loaded_picture {
    explicit loaded_picture(const fi_image& image)
        : width(image.width()),
          height(image.height()),
          bytes_per_pixel(image.bytes_per_pixel()),
          metadata(image.metadata),
          flags{image.is_jpeg, image.is_tiff, image.is_raw} {
        for (int y = 0; y < height; ++y)
            pixels.append(reinterpret_cast<const char*>(image.row(y)), width * bytes_per_pixel);
        if (const FIICCPROFILE* p = image.get_icc_profile(); p && p->data)
            profile = QByteArray(static_cast<const char*>(p->data), int(p->size));
        // Little CMS stamps a profile it makes (the built-in sRGB) with the time.
        if (profile.size() >= 36) profile.replace(24, 12, QByteArray(12, '\0'));
        metadata.erase("FileAccessDate");  // every read of a file changes it
    }
    bool operator==(const loaded_picture& o) const {
        return std::tie(width, height, bytes_per_pixel, pixels, profile, metadata, flags) ==
               std::tie(o.width, o.height, o.bytes_per_pixel, o.pixels, o.profile, o.metadata,
                        o.flags);
    }
    int width, height, bytes_per_pixel;
    QByteArray pixels, profile;
    exif_tag_map metadata;
    std::tuple<bool, bool, bool> flags;
};

}  // namespace

// A load in two halves gives what load gives, also when another file is loaded while it is
// under way: turned, with an embedded profile, with transparency, named like camera RAW.
TEST(unified_load, a_load_ahead_finishes_as_load_does) {
    QTemporaryDir dir;
    kv::fi_bitmap turned(FreeImage_ConvertTo24Bits(stored_32(6).get())), adobe = stored_32(6);
    fixture::attach_profile(adobe.get(), fixture::adobe_profile());
    kv::fi_bitmap clear = fixture::bitmap_32(5, 4, [](int x, int y) {
        return kv::pixel_argb((x * 60u) << 24 | 0x336699u) + kv::pixel_argb(y);
    });
    const struct {
        const char* name;
        FIBITMAP* bitmap;
        FREE_IMAGE_FORMAT format;
        QStringList tags;
    } cases[] = {
        {"turned.jpg", turned.get(), FIF_JPEG, {"-Orientation#=6", "-Artist=Ann"}},
        {"adobe.tif", adobe.get(), FIF_TIFF, {"-Orientation#=6"}},
        {"clear.png", clear.get(), FIF_PNG, {"-XMP-dc:Title=Clear"}},
        {"camera.NEF", clear.get(), FIF_PNG, {}},
    };
    const QString other = dir.filePath("other.png");
    ASSERT_TRUE(fixture::save(stored_32(1).get(), FIF_PNG, other));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(fixture::save(c.bitmap, c.format, path));
        if (!c.tags.isEmpty()) ASSERT_TRUE(fixture::exiftool(path, c.tags));
        testing::internal::CaptureStdout();
        fi_image loaded, ahead, meanwhile;
        bool tags_ok = false;
        ASSERT_TRUE(loaded.load(path, false, false, true));
        kv::load_ahead load(path);
        ASSERT_TRUE(meanwhile.load(other, false, false, true));
        ASSERT_TRUE(load.finish(ahead, true, &tags_ok));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(tags_ok);
        EXPECT_EQ(loaded_picture(ahead), loaded_picture(loaded));
        EXPECT_EQ(meanwhile.metadata.at("FileName"), "other.png");
        EXPECT_GT(load.times().decode, 0);
    }
}

// The decode's lines on standard error wait for finish(): a load that is given up unfinished
// (a job cancelled before the file's turn) says nothing, a finished one says them once.
TEST(unified_load, a_load_ahead_holds_its_lines_until_finished) {
    QTemporaryDir dir;
    const QString path = dir.filePath("one bit.png");
    kv::fi_bitmap one_bit(FreeImage_Allocate(8, 8, 1));
    ASSERT_TRUE(fixture::save(one_bit.get(), FIF_PNG, path));
    const std::string line =
        "Can't load " + path.toStdString() + ". Unsupported bits per pixel 1\n";

    kv::exiftool_worker_init();  // its line goes to standard error
    testing::internal::CaptureStderr();
    { kv::load_ahead given_up(path); }  // its worker has ended when it goes
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    fi_image image;
    kv::load_ahead load(path);
    EXPECT_FALSE(load.finish(image, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_FALSE(image.is_valid());
}

// A PNG whose comment inflates to 20 MB in 20 KB is refused in one line by every store's load,
// and by a load ahead, before the metadata tool reads its tags: none come back.
TEST(unified_load, compressed_text_past_the_bound_is_refused_before_its_tags_are_read) {
    QTemporaryDir dir;
    const QString path = dir.filePath("comment.png");
    const std::string comment = png_files::chunk(
        "zTXt", std::string("Comment\0\0", 9) + png_files::deflated(std::string(20 << 20, 'a')));
    ASSERT_TRUE(test_files::write_file(
        path, QByteArray::fromStdString(png_files::of_type(8, 8, 8, 2, comment))));
    const std::string line = "Can't load " + path.toStdString() +
                             ". Its zTXt chunk inflates to more than 8000000 bytes, the most the "
                             "metadata tool is given of one chunk.\n";
    kv::exiftool_worker_init();  // its line goes to standard error

    fi_image image, ahead;
    kv::image_unified<kv::image_simple<4, unsigned char>> bgra;
    const std::function<bool(bool*)> loads[] = {
        [&](bool* tags_ok) { return image.load(path, false, false, true, tags_ok); },
        [&](bool* tags_ok) { return kv::load_ahead(path).finish(ahead, true, tags_ok); },
        [&](bool* tags_ok) { return bgra.load(path, false, false, true, tags_ok); },
    };
    for (const auto& load : loads) {
        bool tags_ok = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(&tags_ok));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_FALSE(tags_ok);
    }
    for (const fi_image* refused : {&image, &ahead}) {
        EXPECT_TRUE(refused->failure_said());
        EXPECT_TRUE(refused->metadata.empty());
    }
    EXPECT_TRUE(bgra.metadata.empty());
}

// Fault: an HDR that failed cost three lines and more: the decoder's, then the brightening that
// camera RAW files get (HDR among them) of a picture that was not there. It costs one line, the
// decoder's reason in it.
TEST(unified_load, a_failed_hdr_costs_one_line) {
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.hdr");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Its header declares 40 x 40; its reader cannot read its data.
        file.write("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40 +X 40\n" + QByteArray(300, '\x02'));
    }
    fi_image image;
    kv::exiftool_worker_init();  // its line goes to standard error
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(image.load(path, false, false, true));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't load " + path.toStdString() +
                  ". Its decoder failed; the decoder said: FreeImage Error (fif=26, format=HDR "
                  "Format): 'RGBE bad file format: wrong scanline width'\n");
    EXPECT_EQ(printed.find("does not support"), std::string::npos) << printed;
    EXPECT_TRUE(image.failure_said());
}
