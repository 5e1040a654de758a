// The filter members and entries: which pixel sizes they take, what they refuse and with what
// text, the radius test, and what a one-pass blur keeps.

#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "filter_fixtures.h"
#include "kv/image/handles.h"

using namespace fixture;

namespace {

// A 5 x 3 FreeImage bitmap of 3 bytes per pixel.
freeimage_image rgb_image() {
    // The bitmap is made at 4 bytes per pixel from 60 = 5 x 3 x 4 random bytes and converted in
    // place, so its 3-byte contents are whatever the conversion produced from those bytes.
    freeimage_image image = make<freeimage_image>(5, 3, 4, random_bytes(60, 1));
    image.convert_to_bytes_per_pixel(3);
    return image;
}

// Returns the text of a kv::exception or of a thrown std::string, or "nothing thrown" when the
// call returns normally; any other exception type escapes to the test and fails it.
std::string thrown_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const kv::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    }
    return "nothing thrown";
}

}  // namespace

// The 3-byte bitmap is refused at radius 2 in the next test but must not throw here, so the
// members test the radius before they test the pixel size.
TEST(filter_members, radius_zero_or_less_changes_nothing) {
    for (int radius : {0, -3}) {
        SCOPED_TRACE(radius);
        freeimage_image rgb = rgb_image();
        ASSERT_EQ(rgb.bytes_per_pixel(), 3);
        const bytes before = pixels_of(rgb);
        rgb.blur_box(radius, true, true);
        rgb.blur_transparent_adjacent(radius);
        rgb.shrink_from_transparent(radius);
        EXPECT_EQ(pixels_of(rgb), before);

        // 96 = 6 x 4 x 4 bytes; erosion refuses 4-byte images at radius 3 in the next test, but at
        // 0 and -3 it must return quietly.
        bgra_image four = make<bgra_image>(6, 4, 4, random_bytes(96, 2));
        const bytes four_before = pixels_of(four);
        four.blur_box(radius, true, true);
        four.blur_transparent_adjacent(radius);
        four.shrink_from_transparent(radius);
        EXPECT_EQ(pixels_of(four), four_before);
    }
}

TEST(filter_members, refused_pixel_sizes) {
    // Compared whole, prefix and final period included; each text is also expected on stderr with
    // one trailing newline.
    const std::string box = "ERROR: box blur currently only available for a bpp of 1 or 4.";
    const std::string feather =
        "ERROR: blur_transparent_adjacent currently only available for a bpp of 1 or 4.";
    const std::string shrink =
        "ERROR: shrink_from_transparent currently only available for a bpp of 1.";
    freeimage_image rgb = rgb_image();
    freeimage_image fi4 = make<freeimage_image>(5, 3, 4, random_bytes(60, 3));
    bgra_image four = make<bgra_image>(5, 3, 4, random_bytes(60, 3));
    crossbreed_image qt = make<crossbreed_image>(5, 3, 4, random_bytes(60, 3));
    const struct {
        const char* name;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"box blur, 3 bytes", [&] { rgb.blur_box(2, true, true); }, box},
        {"feathering, 3 bytes", [&] { rgb.blur_transparent_adjacent(2); }, feather},
        {"erosion, 3 bytes", [&] { rgb.shrink_from_transparent(2); }, shrink},
        {"erosion, 32-bit bitmap", [&] { fi4.shrink_from_transparent(2); }, shrink},
        {"erosion, plain 4 bytes", [&] { four.shrink_from_transparent(3); }, shrink},
        {"erosion, QImage", [&] { qt.shrink_from_transparent(3); }, shrink},
    };
    // Taken before any case runs, so the checks after the loop show that every refusal happens
    // before a single byte is written.
    const bytes rgb_before = pixels_of(rgb), fi4_before = pixels_of(fi4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture must begin before the call, because the refusal prints its text to stderr as
        // well as throwing it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(thrown_text(c.call), c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text + "\n");
    }
    EXPECT_EQ(pixels_of(rgb), rgb_before);
    EXPECT_EQ(pixels_of(fi4), fi4_before);
}

// The entries check the pixel size first, whatever the radius; the text names the image
// header, the entry's line and its signature as GCC prints it.
TEST(filter_entries, assertion_texts) {
    // Each image holds w x h x bytes per pixel random bytes: 4 x 2 x 4 = 32 and 4 x 2 x 1 = 8.
    freeimage_image fi4 = make<freeimage_image>(4, 2, 4, random_bytes(32, 4));
    freeimage_image fi1 = make<freeimage_image>(4, 2, 1, random_bytes(8, 4));
    gray_image gray = make<gray_image>(4, 2, 1, random_bytes(8, 4));
    const struct {
        std::function<void()> call;
        std::string expression, signature;
    } cases[] = {
        {[&] { kv::shrink_from_transparent_bpp1(fi4, 0); }, "img.bytes_per_pixel()==1",
         "void kv::shrink_from_transparent_bpp1(image_unified<Impl>&, int) [with Impl = "
         "image_freeimage]"},
        {[&] { kv::blur_transparent_adjacent_bpp1(fi4, 2); }, "img.bytes_per_pixel()==1",
         "void kv::blur_transparent_adjacent_bpp1(image_unified<Impl>&, int) [with Impl = "
         "image_freeimage]"},
        {[&] { kv::blur_transparent_adjacent_bpp4(fi1, 2); }, "img.bytes_per_pixel()==4",
         "void kv::blur_transparent_adjacent_bpp4(image_unified<Impl>&, int) [with Impl = "
         "image_freeimage]"},
        {[&] { kv::blur_box_bpp4(fi1, 0, true, true); }, "img.bytes_per_pixel()==4",
         "void kv::blur_box_bpp4(image_unified<Impl>&, int, bool, bool) [with Impl = "
         "image_freeimage]"},
        {[&] { gray.shadow_artificial(0.0f, 0, 0, 0, 0); }, "bytes_per_pixel()==4",
         "void kv::image_unified<Impl>::shadow_artificial(float, float, float, float, float) "
         "[with Impl = kv::image_simple<1, unsigned char>]"},
        {[&] { fi1.shadow_artificial(1.0f, 0, 0, 0, 0); }, "bytes_per_pixel()==4",
         "void kv::image_unified<Impl>::shadow_artificial(float, float, float, float, float) "
         "[with Impl = kv::image_freeimage]"},
    };
    // The text must be head, then a decimal number, then tail; the number is only required to be
    // positive with no leading zero, so its exact value is not pinned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        const std::string text = thrown_text(c.call);
        const std::string head =
            "assert \"" + c.expression + "\" failed at ../kv_toolkit/kv/image_simple.h:";
        const std::string tail = " in " + c.signature + "\n";
        ASSERT_THAT(text, testing::StartsWith(head));
        ASSERT_THAT(text, testing::EndsWith(tail));
        // Length is what lies between head and tail: for head + "412" + tail this gives "412".
        const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
        EXPECT_THAT(line, testing::MatchesRegex("[1-9][0-9]*"));
    }
}

// Window sums of 2r + 1 bytes must fit in an int: larger radii are refused before any work.
TEST(filter_entries, radius_too_large_is_refused) {
    // Computed in long long so the checks cannot overflow themselves. 0x7fffffff / 255 is
    // 8421504.5, so 2r + 1 may be at most 8421503 and r at most 4210751; together the two checks
    // hold only if filter_radius_max is exactly that.
    const int too_large = kv::filter_radius_max + 1;
    EXPECT_EQ(255LL * (2LL * kv::filter_radius_max + 1) <= 0x7fffffffLL, true);
    EXPECT_GT(255LL * (2LL * too_large + 1), 0x7fffffffLL);
    gray_image gray = make<gray_image>(3, 2, 1, {0, 9, 200, 4, 0, 255});
    bgra_image four = make<bgra_image>(3, 2, 4, random_bytes(24, 5));
    const bytes gray_before = pixels_of(gray), four_before = pixels_of(four);
    // 0x7fffffff also covers radii where 2r + 1 itself would overflow an int, so the refusal must
    // not rely on that arithmetic.
    const std::function<void()> calls[] = {
        [&] { gray.blur_box(too_large, true, true); },
        [&] { gray.blur_box(0x7fffffff, true, false); },
        [&] { gray.blur_transparent_adjacent(too_large); },
        [&] { gray.shrink_from_transparent(too_large); },
        [&] { four.blur_box(too_large, false, true); },
        [&] { four.blur_transparent_adjacent(0x7fffffff); },
    };
    for (const auto& call : calls) {
        // The refusal's stderr output is captured only to keep it out of the log; its text is not
        // compared here.
        testing::internal::CaptureStderr();
        EXPECT_THAT(thrown_text(call), testing::HasSubstr("is too large"));
        testing::internal::GetCapturedStderr();
    }
    // Both images must be untouched, which means the radius is refused before any pass starts.
    EXPECT_EQ(pixels_of(gray), gray_before);
    EXPECT_EQ(pixels_of(four), four_before);

    // The largest radius still works: a uniform 4-byte image stays as it is.
    bgra_image uniform = make<bgra_image>(3, 2, 4, repeat({7, 100, 201, 255}, 6));
    // At the largest radius a window of alpha 255 sums to 255 x 8421503 = 2147483265, just under
    // the int limit; equal bytes must come back unchanged, so any overflow would show as a changed
    // pixel.
    uniform.blur_box(kv::filter_radius_max, true, true);
    EXPECT_EQ(pixels_of(uniform), repeat({7, 100, 201, 255}, 6));
}

// A blur with one pass keeps the image's tags, flags and colour profile, as one with both.
TEST(blur_box, one_pass_keeps_tags_flags_and_profile) {
    // Rows only, columns only and both; the case with neither pass is checked at the end of the
    // next test.
    const bool passes[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto& p : passes) {
        SCOPED_TRACE(testing::Message() << "rows " << p[0] << " columns " << p[1]);
        freeimage_image image = make<freeimage_image>(9, 7, 4, random_bytes(9 * 7 * 4, 6));
        // An sRGB profile from Little CMS is attached before the blur so that its handle can be
        // checked for non-null afterwards.
        const kv::cms_profile srgb(cmsCreate_sRGBProfile());
        image.set_icc_profile(srgb.get());
        image.metadata[QStringLiteral("Artist")] = QStringLiteral("someone");
        image.is_jpeg = true;
        image.is_raw = true;
        image.blur_box(2, p[0], p[1]);
        EXPECT_EQ(image.metadata.size(), 1u);
        // is_tiff was never set, so this also shows the flags are kept as they were rather than
        // all switched on.
        EXPECT_TRUE(image.is_jpeg && image.is_raw && !image.is_tiff);
        EXPECT_NE(image.get_icc_profile_handle(), nullptr);
        EXPECT_EQ(image.bytes_per_pixel(), 4);

        // The 1-byte image has no profile; only its metadata and its is_tiff flag are checked.
        gray_image gray = make<gray_image>(9, 7, 1, random_bytes(63, 7));
        gray.metadata[QStringLiteral("Artist")] = QStringLiteral("someone");
        gray.is_tiff = true;
        gray.blur_box(2, p[0], p[1]);
        EXPECT_EQ(gray.metadata.size(), 1u);
        EXPECT_TRUE(gray.is_tiff);
    }
}

// One pass alone is that pass of a two-pass blur: rows only is the rows pass, columns only the
// columns pass over the unblurred image (its new storage filled everywhere). The SSE2 4-byte
// passes round every pixel of a 16-pixel-wide image, so columns only is rows only transposed.
TEST(blur_box, one_pass_is_that_pass) {
    // Square and 16 wide, so under a single band the SSE2 passes round every pixel and the rows
    // pass and the columns pass use the same rule.
    const int w = 16, h = 16;
    const bytes pixels = random_bytes(std::size_t(w) * h * 4, 8);
    bytes transposed(pixels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(&pixels[(std::size_t(y) * w + x) * 4], 4,
                        &transposed[(std::size_t(x) * h + y) * 4]);
    // One worker keeps the image in a single 16-column band; with two bands of 8 the columns pass
    // would truncate instead, as the SSE2 columns test shows.
    worker_count one(1);
    bgra_image rows = make<bgra_image>(w, h, 4, pixels);
    kv::blur_box_bpp4_sse2_simple4(rows, 3, true, false);
    // The columns image is h x w and holds the transposed bytes, so pixel (x, y) of rows matches
    // pixel (y, x) of columns, which is index x * h + y.
    crossbreed_image columns = make<crossbreed_image>(h, w, 4, transposed);
    kv::blur_box_bpp4_sse2_crossbreed(columns, 3, false, true);
    const bytes c = pixels_of(columns);
    const bytes r = pixels_of(rows);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(r[(std::size_t(y) * w + x) * 4 + b], c[(std::size_t(x) * h + y) * 4 + b])
                    << x << "," << y;
    // Neither pass: unchanged.
    freeimage_image none = make<freeimage_image>(w, h, 4, pixels);
    // Neither flag set: no pass runs and the bytes must stay exactly as given.
    none.blur_box(5, false, false);
    EXPECT_EQ(pixels_of(none), pixels);
}

// An 8-bit FreeImage bitmap is blurred like the same bytes in a plain 1-byte image, its rows
// found by the bitmap's pitch.
TEST(blur_box, one_byte_freeimage_bitmap_is_blurred) {
    // 13 wide, so the bitmap's rows sit a 16-byte pitch apart; a filter that stepped rows by the
    // width would start every row after the first at the wrong byte.
    const int w = 13, h = 9;
    const bytes pixels = random_bytes(std::size_t(w) * h, 9);
    for (int workers : {1, 3}) {
        worker_count count(workers);
        for (bool avx2 : {false, true}) {
            if (avx2 && !has_avx2()) continue;
            SCOPED_TRACE(testing::Message() << workers << " workers, avx2 " << avx2);
            gray_image plain = make<gray_image>(w, h, 1, pixels);
            freeimage_image bitmap = make<freeimage_image>(w, h, 1, pixels);
            (avx2 ? kv::blur_box_bpp1_avx2 : kv::blur_box_bpp1_sse2)(plain, 2, true, true);
            (avx2 ? kv::blur_box_bpp1_avx2_freeimage : kv::blur_box_bpp1_sse2_freeimage)(
                bitmap, 2, true, true);
            // The 1-byte filter must leave the bitmap at 1 byte per pixel rather than converting
            // it.
            EXPECT_EQ(bitmap.bytes_per_pixel(), 1);
            EXPECT_EQ(pixels_of(bitmap), pixels_of(plain));
            // Without this check, a filter that did nothing to either image would still pass the
            // equality above.
            EXPECT_NE(pixels_of(bitmap), pixels);
        }
    }
    // Through the member this time, and rows only, so the member's dispatch and its one-pass path
    // are checked on a 1-byte bitmap as well.
    freeimage_image bitmap = make<freeimage_image>(w, h, 1, pixels);
    gray_image plain = make<gray_image>(w, h, 1, pixels);
    bitmap.blur_box(1, true, false);
    plain.blur_box(1, true, false);
    EXPECT_EQ(pixels_of(bitmap), pixels_of(plain));
}
