/*
 * Checks the pixel stores behind image_unified: plain blocks of 1, 3 or 4 bytes, FreeImage bitmaps
 * and QImage-backed images. Each is tested for construction, fill, size correction, copying and
 * conversion between depths and between stores. A failed assert is thrown as a std::string and
 * read through assertion_text. FreeImage's error handler is checked on stderr, including how
 * message runs collapse repeats. Sizes too large must fail as bad_alloc, as an invalid bitmap or
 * as one call to the out-of-memory reporter.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kv/foundation/exception.h"
#include "kv/image/image_simple.h"

namespace {

using grey_image = kv::image_unified<kv::image_simple<1, unsigned char>>;
using rgb_image = kv::image_unified<kv::image_simple<3, unsigned char>>;
using bgra_image = kv::image_unified<kv::image_simple<4, unsigned char>>;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// Returns the std::string that call throws, which is how the asserts here report. With nothing
// thrown it returns "<nothing thrown>", so a missing assert fails the text match instead of
// passing; other exception types propagate.
std::string assertion_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::string& text) {
        return text;
    }
    return "<nothing thrown>";
}

// The filling constructor gives four-byte pixels of opaque black, 0xff000000, in a block aligned
// to 16 bytes; one- and three-byte stores fill with zeros.
TEST(plain_store, constructors_fill_and_align) {
    bgra_image four(2, 3, true);
    ASSERT_EQ(four.pixel_count, 6);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(four.data) % 16, 0u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reinterpret_cast<kv::pixel_argb*>(four.data)[i], 0xff000000u);

    grey_image one(2, 3, true);
    rgb_image three(2, 3, true);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(one.data[i], 0);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(three.data[i], 0);
    EXPECT_EQ(three.get(1, 2)[0], 0);
}

TEST(plain_store, empty_and_corrected_sizes) {
    // An empty image has null data, and its rect's right and bottom are -1, a QRect of zero size
    // at the origin.
    grey_image empty(0, 0, true);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.pixel_count, 0);
    EXPECT_EQ(empty.rect().right(), -1);
    EXPECT_EQ(empty.rect().bottom(), -1);

    // The form with a third integer replaces each side of zero or less with 10, so -5 x 0 becomes
    // 10 x 10, 100 pixels.
    bgra_image corrected(-5, 0, 4);
    EXPECT_EQ(corrected.width(), 10);
    EXPECT_EQ(corrected.height(), 10);
    EXPECT_EQ(corrected.pixel_count, 100);

    // Negative sizes in the first family give an empty image, not a block too small.
    grey_image negative(-3, 4, true);
    EXPECT_EQ(negative.pixel_count, 0);
    EXPECT_EQ(negative.data, nullptr);
}

// Copy and assignment give a separate pixel block with the same pixels, metadata and format flags;
// a new image has empty metadata and clear flags.
TEST(plain_store, copies_carry_pixels_metadata_and_flags) {
    bgra_image a(3, 2, true);
    a.get(2, 1) = {{1, 2, 3, 4}};
    a.metadata["Orientation"] = "Rotate 90 CW";
    a.is_jpeg = true;
    a.is_raw = true;

    bgra_image copy(a);
    EXPECT_NE(copy.data, a.data);
    EXPECT_EQ(copy.get(2, 1), a.get(2, 1));
    EXPECT_EQ(copy.metadata, a.metadata);
    EXPECT_TRUE(copy.is_jpeg && copy.is_raw && !copy.is_tiff);

    bgra_image assigned(1, 1, true);
    assigned = a;
    EXPECT_EQ(assigned.width(), 3);
    EXPECT_EQ(assigned.get(2, 1), a.get(2, 1));
    EXPECT_EQ(assigned.metadata, a.metadata);

    auto* before = a.data;
    // Assignment to itself, written through *&a, must keep the same block and its contents.
    a = *&a;
    EXPECT_EQ(a.data, before);
    EXPECT_EQ(a.get(2, 1), (kv::pixel<4>{{1, 2, 3, 4}}));
    EXPECT_TRUE(a.is_jpeg);

    EXPECT_TRUE(bgra_image(3, 2, true).metadata.empty());
    EXPECT_FALSE(bgra_image(3, 2, true).is_jpeg);
}

// (2^31 - 1)^2 pixels of four bytes come to almost 2^64 bytes, and 2^62 pixels of four bytes to
// 2^64, so neither count fits and both throw bad_alloc.
TEST(plain_store, too_large_sizes_fail_cleanly) {
    // 2^31 - 1 squared pixels of four bytes do not fit a 64-bit byte count.
    EXPECT_THROW(bgra_image(2147483647, 2147483647, false), std::bad_alloc);
    EXPECT_THROW(kv::detail::plain_block_bytes(std::int64_t(1) << 62, 4), std::bad_alloc);
    // Past 32 bits the count stays exact.
    EXPECT_EQ(kv::detail::plain_block_bytes(std::int64_t(65536) * 65536, 1),
              std::size_t(1) << 32 | 32);
}

// Pixel 7 of a 3-wide image sits at x = 7 % 3 = 1, y = 7 / 3 = 2, counted from first.
TEST(pixel_iterator, position_from_the_first_pixel) {
    bgra_image image(3, 4, true);
    kv::unified_pixel_iterator<kv::image_simple<4, unsigned char>> it;
    it.first = reinterpret_cast<kv::pixel<4>*>(image.data);
    it.pixel = it.first + 7;
    it.width = 3;
    it.bytes_per_pixel = 4;
    EXPECT_EQ(it.x(), 1);
    EXPECT_EQ(it.y(), 2);
}

TEST(freeimage_store, constructors) {
    // A default FreeImage store has no bitmap: zero sizes, and its ARGB view has null data and
    // zero sizes.
    kv::image_freeimage none;
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.width() + none.height() + none.bytes_per_pixel(), 0);
    const kv::image_access_argb32 view = none.to_image_access_argb32();
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.width + view.height + view.row_padding, 0);

    kv::image_freeimage grey(3, 2, static_cast<unsigned char>(7));
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    // Three one-byte pixels make a pitch of 4, the bitmap's row padding.
    EXPECT_EQ(grey.pitch(), 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.row(y)[x], 7);

    kv::image_freeimage black(2, 2, kv::pixel_argb(0xff000000u));
    kv::image_freeimage zero(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(black.get(x, y), 0xff000000u);
            EXPECT_EQ(zero.get(x, y), 0u);
        }

    // The integer third argument picks one byte when 1 and four bytes otherwise, and a width of 0
    // becomes 10, as for the plain store.
    fi_image init(2, 2, true), uninit(2, 2, false), scaler_one(4, 3, 1), scaler_four(0, 3, 3);
    EXPECT_EQ(init.get(1, 1), 0xff000000u);
    EXPECT_EQ(uninit.get(1, 1), 0u);
    EXPECT_EQ(scaler_one.bytes_per_pixel(), 1);
    EXPECT_EQ(scaler_four.bytes_per_pixel(), 4);
    EXPECT_EQ(scaler_four.width(), 10);
}

// FreeImage makes a bitmap of the sizes' magnitudes; the fill covers that bitmap, and an 8-bit
// fill never writes a negative width's worth of bytes.
TEST(freeimage_store, fills_cover_the_bitmap_of_negative_sizes) {
    const struct {
        const char* name;
        std::function<kv::image_freeimage()> make;
        int bytes_per_pixel;
        kv::pixel_argb pixel;
    } cases[] = {
        {"8-bit, width -3",
         [] { return kv::image_freeimage(-3, 2, static_cast<unsigned char>(7)); }, 1, 7},
        {"8-bit, height -2",
         [] { return kv::image_freeimage(3, -2, static_cast<unsigned char>(9)); }, 1, 9},
        {"32-bit, width -3", [] { return kv::image_freeimage(-3, 2, kv::pixel_argb(0xff102030u)); },
         4, 0xff102030u},
        {"front end, height -2", [] { return kv::image_freeimage(fi_image(3, -2, true)); }, 4,
         0xff000000u},
    };
    // Each case asks for a negative side and must get the 3 x 2 bitmap of the magnitudes with
    // every pixel filled, read by byte for 8-bit bitmaps and as ARGB for 32-bit ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kv::image_freeimage image = c.make();
        ASSERT_EQ(image.width(), 3);
        ASSERT_EQ(image.height(), 2);
        ASSERT_EQ(image.bytes_per_pixel(), c.bytes_per_pixel);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(c.bytes_per_pixel == 1 ? image.row(y)[x] : image.get(x, y), c.pixel)
                    << x << "," << y;
    }
}

TEST(freeimage_store, pixel_access_asserts_four_bytes) {
    kv::image_freeimage grey(3, 2, static_cast<unsigned char>(7));
    // get on a one-byte bitmap asserts bpp_==4; the text must start with the condition and name
    // the method. to_image_access_argb32 has its own check on bytes_per_pixel().
    const std::string text = assertion_text([&] { grey.get(0, 0); });
    EXPECT_EQ(text.rfind("assert \"bpp_==4\" failed at ../kv_toolkit/kv/image_simple.h:", 0), 0u)
        << text;
    EXPECT_NE(text.find(" in kv::pixel_argb& kv::image_freeimage::get(int, int) const\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        assertion_text([&] { grey.to_image_access_argb32(); }).find("\"bytes_per_pixel()==4\""),
        std::string::npos);
}

TEST(freeimage_store, depth_conversions) {
    kv::image_freeimage image(2, 1);
    // Little-endian storage puts blue 10, green 20 and red 31 in the first three bytes.
    image.get(0, 0) = 0xff1f140au;  // bytes 10, 20, 31
    FIBITMAP* before = image.get_bitmap();
    // Converting to the depth a bitmap already has, or to an unsupported count such as 5, keeps
    // the same bitmap.
    image.convert_to_32_bits();
    EXPECT_EQ(image.get_bitmap(), before);
    image.convert_to_bytes_per_pixel(5);
    EXPECT_EQ(image.get_bitmap(), before);

    kv::image_freeimage grey = image;
    grey.convert_to_8_bits();
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    EXPECT_EQ(grey.row(0)[0], 20);
    FIBITMAP* grey_bitmap = grey.get_bitmap();
    // A second conversion to 8 bits keeps the bitmap already made.
    grey.convert_to_8_bits();
    EXPECT_EQ(grey.get_bitmap(), grey_bitmap);

    // 8 bytes: the three 16-bit channels over 768.
    kv::image_freeimage wide = image;
    wide.convert_to_64_bits();
    ASSERT_EQ(wide.bytes_per_pixel(), 8);
    auto* channels = reinterpret_cast<std::uint16_t*>(wide.row(0));
    channels[0] = 65535, channels[1] = 0, channels[2] = 768;
    wide.convert_to_8_bits();
    // With channels 65535, 0 and 768, the grey byte is (65535 + 0 + 768) / 768 = 86.
    EXPECT_EQ(wide.row(0)[0], (65535 + 768) / 768);

    kv::image_freeimage three = image;
    three.convert_to_bytes_per_pixel(3);
    ASSERT_EQ(three.bytes_per_pixel(), 3);
    // Converting 3-byte pixels to 8 bits asserts that the depth is 4 or 8 bytes.
    EXPECT_NE(assertion_text([&] { three.convert_to_8_bits(); }).find("\"bpp==4||bpp==8\""),
              std::string::npos);
}

TEST(freeimage_store, conversion_carries_profile_bytes) {
    kv::image_freeimage image(2, 2);
    // The profile is attached to a 24-bit bitmap, and after conversion to 32 bits its bytes must
    // come back unchanged.
    image.convert_to_bytes_per_pixel(3);
    const QByteArray adobe = fixture::adobe_profile();
    ASSERT_FALSE(adobe.isEmpty());
    fixture::attach_profile(image.get_bitmap(), adobe);
    image.convert_to_32_bits();
    ASSERT_EQ(image.bytes_per_pixel(), 4);
    const FIICCPROFILE* record = image.get_icc_profile();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(QByteArray(static_cast<const char*>(record->data), int(record->size)), adobe);
}

TEST(freeimage_store, copy_and_move) {
    kv::image_freeimage none;
    // Copying an empty store gives no bitmap and no profile handle.
    kv::image_freeimage none_copy(none);
    EXPECT_EQ(none_copy.get_bitmap(), nullptr);
    EXPECT_EQ(none_copy.get_icc_profile_handle(), nullptr);

    kv::image_freeimage image(2, 2, kv::pixel_argb(0xff102030u));
    kv::cms_profile adobe(kv::load_adobe_rgb_profile());
    image.set_icc_profile(adobe.get());
    // A copy gets its own bitmap with the same pixels, and its own profile handle and transform.
    kv::image_freeimage copy(image);
    EXPECT_NE(copy.get_bitmap(), image.get_bitmap());
    EXPECT_EQ(copy.get(1, 1), 0xff102030u);
    EXPECT_NE(copy.get_icc_profile_handle(), nullptr);
    EXPECT_NE(copy.get_icc_profile_transform(), nullptr);

    FIBITMAP* own = image.get_bitmap();
    image = *&image;
    EXPECT_EQ(image.get_bitmap(), own);

    // Moving hands the bitmap to the new store and leaves the source with no bitmap and no profile
    // handle.
    kv::image_freeimage moved(std::move(image));
    EXPECT_EQ(moved.get_bitmap(), own);
    EXPECT_EQ(image.get_bitmap(), nullptr);
    EXPECT_EQ(image.get_icc_profile_handle(), nullptr);
}

TEST(freeimage_store, error_handler_names_unknown_format) {
    testing::internal::CaptureStderr();
    // FIF_UNKNOWN prints as fif=-1 with the name "Unknown Format"; a known format prints its
    // number and name.
    kv::freeimage_error_handler(FIF_UNKNOWN, "broken");
    kv::freeimage_error_handler(FIF_PNG, "bad chunk");
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("\nFreeImage Error (fif=-1, format=Unknown Format): 'broken'\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FreeImage Error (fif=13, format=PNG Format): 'bad chunk'\n"),
              std::string::npos)
        << text;
}

// Within a run (one decode), a message that repeats the one before it is said once and its
// count after it, and past three messages the rest are counted in a line at the run's end; a
// run inside another is the outer one's. Outside a run every message is said.
TEST(freeimage_store, error_handler_counts_repeats_within_a_run) {
    // block is one shown message as the handler prints it for FIF_JPEG.
    const auto block = [](const char* message) {
        return std::string("\nFreeImage Error (fif=2, format=JPEG Format): '") + message + "'\n";
    };
    const struct {
        const char* what;
        std::vector<const char*> messages;
        std::string text;
    } cases[] = {
        {"one message", {"a"}, block("a")},
        {"one repeated", std::vector<const char*>(1000, "a"),
         block("a") + "FreeImage said that 999 more times.\n"},
        {"once more", {"a", "a"}, block("a") + "FreeImage said that 1 more time.\n"},
        {"runs of three",
         {"a", "a", "b", "c", "c", "c"},
         block("a") + "FreeImage said that 1 more time.\n" + block("b") + block("c") +
             "FreeImage said that 2 more times.\n"},
        {"past three",
         {"a", "b", "c", "d", "c", "a", "a"},
         block("a") + block("b") + block("c") + "FreeImage said 4 more messages, not shown.\n"},
        {"the third repeated past three",
         {"a", "b", "c", "c", "d"},
         block("a") + block("b") + block("c") +
             "FreeImage said that 1 more time.\nFreeImage said 1 more message, not shown.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        {
            // The inner run inside the outer one must not split the count; both end at the closing
            // brace, where the totals are printed.
            const kv::detail::freeimage_message_run run;
            const kv::detail::freeimage_message_run inner;
            for (const char* m : c.messages) kv::freeimage_error_handler(FIF_JPEG, m);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
    // Within a run, the same text under another format is not a repeat and is shown; outside a run
    // both identical messages are shown.
    testing::internal::CaptureStderr();
    {
        const kv::detail::freeimage_message_run run;
        kv::freeimage_error_handler(FIF_JPEG, "a");
        kv::freeimage_error_handler(FIF_PNG, "a");
    }
    kv::freeimage_error_handler(FIF_JPEG, "a");
    kv::freeimage_error_handler(FIF_JPEG, "a");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              block("a") + "\nFreeImage Error (fif=13, format=PNG Format): 'a'\n" + block("a") +
                  block("a"));
}

TEST(freeimage_store, too_large_bitmaps_fail_cleanly) {
    // 2^20 x 2^20 four-byte pixels is a 4 TiB bitmap; the store is left invalid with a byte size
    // of 0. A valid 2 x 2 store reports 2 * 2 * 4 = 16 bytes.
    fi_image huge(1 << 20, 1 << 20, true);
    EXPECT_FALSE(huge.is_valid());
    EXPECT_EQ(huge.byte_size(), 0);
    kv::image_freeimage wide(2, 2);
    EXPECT_EQ(wide.byte_size(), 16);
}

TEST(crossbreed_store, constructors) {
    int reports = 0;
    // The reporter counts out-of-memory reports; the previous one is restored at the end.
    auto previous = kv::set_image_out_of_memory_reporter([&](int, int) { ++reports; });
    // An empty image is null and is not reported as running out of memory.
    qt_image empty(0, 0, true);
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.rect().right(), -1);
    EXPECT_EQ(reports, 0);

    // A width of -3 becomes 10 while the height 5 is kept, and the pixels fill white.
    qt_image white(-3, 5, 4);
    EXPECT_EQ(white.width(), 10);
    EXPECT_EQ(white.height(), 5);
    EXPECT_EQ(white.get(9, 4), 0xffffffffu);

    qt_image black(2, 2, true);
    EXPECT_EQ(black.get(1, 1), 0xff000000u);

    // A size too large gives a null image and exactly one report.
    qt_image too_large(1 << 20, 1 << 20, true);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(too_large.isNull());
    kv::set_image_out_of_memory_reporter(previous);
}

TEST(crossbreed_store, from_other_stores) {
    fi_image fi(2, 1, true);
    fi.get(1, 0) = 0x80112233u;
    fi.metadata["Make"] = "x";
    // From a FreeImage store the pixels come across but the metadata does not.
    qt_image from_fi(static_cast<const kv::image_freeimage&>(fi));
    EXPECT_EQ(from_fi.get(1, 0), 0x80112233u);
    EXPECT_TRUE(from_fi.metadata.empty());

    bgra_image plain(2, 1, true);
    plain.get(0, 0) = {{1, 2, 3, 4}};
    qt_image from_plain(static_cast<const kv::image_simple<4>&>(plain));
    // Plain bytes {1, 2, 3, 4} read as the little-endian ARGB value 0x04030201.
    EXPECT_EQ(from_plain.get(0, 0), 0x04030201u);

    QImage rgb32(1, 1, QImage::Format_RGB32);
    rgb32.fill(Qt::red);
    qt_image from_qimage(rgb32);
    EXPECT_EQ(from_qimage.format(), QImage::Format_RGB32);
    // An RGB32 QImage keeps its format, and the store gets pixel memory of its own.
    EXPECT_NE(from_qimage.constBits(), rgb32.constBits());
}

TEST(crossbreed_store, images_of_other_depths_become_argb32) {
    // Rows of 3 or 1 bytes per pixel walked as 4-byte pixels would run past their ends.
    const QImage::Format formats[] = {QImage::Format_RGB888, QImage::Format_Grayscale8,
                                      QImage::Format_Indexed8, QImage::Format_RGBA64};
    for (const auto format : formats) {
        SCOPED_TRACE(format);
        QImage source(5, 3, format);
        // An indexed image needs a colour table before it can be filled with white.
        if (format == QImage::Format_Indexed8) source.setColorTable({qRgb(255, 255, 255)});
        source.fill(Qt::white);
        // Both construction and assign_image convert these formats to ARGB32, and the filled white
        // reads back as 0xffffffff.
        qt_image image(source);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(image.get(4, 2), 0xffffffffu);
        kv::image_crossbreed assigned;
        assigned.assign_image(source);
        EXPECT_EQ(assigned.format(), QImage::Format_ARGB32);
    }
}

TEST(plain_store, from_files_read_by_qt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("one.png");
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(30, 60, 91, 255));
    ASSERT_TRUE(image.save(path));

    const exif_tag_map tags;
    // The path padded with spaces still loads. From a pixel of red 30, green 60 and blue 91, the
    // grey store reads 60, the three-byte store holds red first and the four-byte store blue
    // first.
    kv::image_simple<1> grey(" " + path + " ", false, tags);
    kv::image_simple<3> rgb(path, false, tags);
    kv::image_simple<4> bgra(path, false, tags);
    EXPECT_EQ(grey.data[0], 60);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(rgb.data), 3), QByteArray("\x1e\x3c\x5b"));
    EXPECT_EQ(bgra.get(0, 0), (kv::pixel<4>{{91, 60, 30, 255}}));

    // A missing file gives an empty store with null data rather than throwing.
    kv::image_simple<4> missing(dir.filePath("missing.png"), false, tags);
    EXPECT_EQ(missing.width(), 0);
    EXPECT_EQ(missing.data, nullptr);
}

TEST(plain_store, from_freeimage_images) {
    kv::image_freeimage bgra(2, 1);
    bgra.get(0, 0) = 0xff1f140au;
    bgra.get(1, 0) = 0xff000000u;
    // The grey plain store reads 20 from the bytes 10, 20 and 31, the same as the FreeImage 8-bit
    // conversion above.
    kv::image_simple<1> grey(bgra);
    EXPECT_EQ(grey.data[0], 20);
    kv::image_simple<4> four(bgra);
    EXPECT_EQ(four.get(0, 0), (kv::pixel<4>{{10, 20, 31, 255}}));

    // A three-byte plain store cannot be made from a 32-bit bitmap and throws kv::exception; from
    // a 24-bit bitmap it copies the row's bytes as they are.
    EXPECT_THROW(kv::image_simple<3>{bgra}, kv::exception);
    kv::image_freeimage rgb = bgra;
    rgb.convert_to_bytes_per_pixel(3);
    kv::image_simple<3> three(rgb);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(three.data), 3),
              QByteArray(reinterpret_cast<char*>(rgb.row(0)), 3));
}

}  // namespace
