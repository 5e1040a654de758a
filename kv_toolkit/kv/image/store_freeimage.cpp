/*
 * Backs the image type with a FreeImage bitmap plus a Little CMS profile handle and its two
 * transforms. It covers a one-time process start of both libraries with their error routing,
 * constructors that allocate and fill 8-bit or 32-bit bitmaps, copy and move that keep bitmap and
 * profile state together, and depth conversions that swap in a new bitmap. Whenever the bitmap is
 * replaced, its owning handle frees the old one and the ICC record embedded in it goes too, so the
 * record must be copied onto the replacement first.
 */
#include "kv/image/store_freeimage.h"

#include <cstdlib>
#include <cstring>

#include "kv/foundation/escaped_name.h"
#include "kv/image/error_lines.h"
#include "kv/image/icc_profile.h"
#include "kv/image/tiff_messages.h"

namespace kv {

// A null text is written as an empty name, so the line still carries the code.
void lcms_error_handler(cmsContext, cmsUInt32Number code, const char* text) {
    // Its words may quote a profile's bytes (a tag's type).
    detail::error_lines() << "LCMS2 Error (" << code << "): " << escaped_name(text ? text : "")
                          << std::endl;
}

void freeimage_initialise_once() {
    // A function-local static is initialised once even under concurrent first calls, so the
    // libraries start and the handlers are set only once; deinitialisation is registered to run at
    // exit.
    static const bool started = [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(freeimage_error_handler);
        detail::route_tiff_errors();
        cmsSetLogErrorHandler(lcms_error_handler);
        std::atexit([] { FreeImage_DeInitialise(); });
        return true;
    }();
    (void)started;
}

FIBITMAP* allocate_bitmap_32(int width, int height) {
    // Red, green and blue take bits 16 to 23, 8 to 15 and 0 to 7 of each pixel, the layout in
    // which create writes 0xff000000 as opaque black.
    return FreeImage_Allocate(width, height, 32, 0x00ff0000, 0x0000ff00, 0x000000ff);
}

image_freeimage::image_freeimage() {
    freeimage_initialise_once();
}

image_freeimage::image_freeimage(int width, int height) {
    freeimage_initialise_once();
    bitmap.reset(allocate_bitmap_32(width, height));
}

image_freeimage::image_freeimage(int width, int height, unsigned char fill) {
    freeimage_initialise_once();
    bitmap.reset(FreeImage_Allocate(width, height, 8, 0, 0, 0));
    if (!bitmap) return;
    // FreeImage makes a bitmap of the sizes' magnitudes: fill what it made. 8-bit rows carry
    // padding: fill each row's own bytes.
    for (int y = 0; y < this->height(); ++y) std::memset(row(y), fill, std::size_t(this->width()));
}

image_freeimage::image_freeimage(int width, int height, const pixel_argb& fill) {
    freeimage_initialise_once();
    bitmap.reset(allocate_bitmap_32(width, height));
    if (!bitmap) return;
    for (int y = 0; y < this->height(); ++y) {
        auto* p = reinterpret_cast<pixel_argb*>(row(y));
        for (int x = 0; x < this->width(); ++x) p[x] = fill;
    }
}

image_freeimage::image_freeimage(const QString& path, bool, const exif_tag_map& tags) {
    freeimage_initialise_once();
    load(path, tags);
}

image_freeimage::image_freeimage(const std::string& path)
    : image_freeimage(QString::fromUtf8(path.c_str()), false, exif_tag_map()) {}

image_freeimage::image_freeimage(const char* path)
    : image_freeimage(QString::fromLatin1(path), false, exif_tag_map()) {}

image_freeimage::image_freeimage(const image_freeimage& other) {
    // An empty source gives an empty copy; the status flags and file_bytes keep their defaults.
    if (!other.bitmap) return;
    bitmap.reset(FreeImage_Clone(other.bitmap.get()));
    // The profile handle is rebuilt from the ICC record the clone carries, with fresh transforms
    // to sRGB whatever target other's transforms used.
    FIICCPROFILE* record = get_icc_profile();
    if (record && record->data && record->size) {
        icc_profile.reset(cmsOpenProfileFromMem(record->data, record->size));
        cms_profile srgb(cmsCreate_sRGBProfile());
        create_transform(icc_profile.get(), srgb.get(), 0);
    }
}

image_freeimage::image_freeimage(image_freeimage&& other) noexcept = default;

image_freeimage& image_freeimage::operator=(const image_freeimage& other) {
    if (&other == this) return *this;
    bitmap.reset(other.bitmap ? FreeImage_Clone(other.bitmap.get()) : nullptr);
    set_icc_profile(other.get_icc_profile());
    return *this;
}

image_freeimage& image_freeimage::operator=(image_freeimage&& other) noexcept {
    // release() frees this image's bitmap, profile and transforms before other's members are taken
    // over.
    release();
    bitmap = std::move(other.bitmap);
    icc_profile = std::move(other.icc_profile);
    icc_profile_transform = std::move(other.icc_profile_transform);
    icc_profile_transform_reverse = std::move(other.icc_profile_transform_reverse);
    refused_size = other.refused_size;
    said_failure = other.said_failure;
    file_bytes = other.file_bytes;
    return *this;
}

image_freeimage::~image_freeimage() = default;

void image_freeimage::release() {
    bitmap.reset();
    icc_profile.reset();
    icc_profile_transform.reset();
    icc_profile_transform_reverse.reset();
    refused_size = false;
    said_failure = false;
    file_bytes = 0;
}

int image_freeimage::planes() const {
    return bitmap ? FreeImage_GetInfoHeader(bitmap.get())->biPlanes : 0;
}

image_access_argb32 image_freeimage::to_image_access_argb32() const {
    if (width() == 0 || height() == 0) return {};
    // clang-format off
    KV_IMAGE_ASSERT_H(bytes_per_pixel()==4);
    // clang-format on
    return {reinterpret_cast<pixel_argb*>(first_row()), width() * bytes_per_pixel() / 4, height(),
            0};
}

FIICCPROFILE* image_freeimage::get_icc_profile() const {
    return bitmap ? FreeImage_GetICCProfile(bitmap.get()) : nullptr;
}

void image_freeimage::replace_bitmap(FIBITMAP* converted, bool carry_profile) {
    // The record is copied before the reset below frees the old bitmap and the record with it; a
    // failed conversion (null) leaves the image empty.
    if (converted && carry_profile) {
        FIICCPROFILE* old = get_icc_profile();
        if (old && old->data && old->size)
            FreeImage_CreateICCProfile(converted, old->data, long(old->size));
    }
    bitmap.reset(converted);
}

void image_freeimage::convert_to_32_bits() {
    if (!bitmap || bytes_per_pixel() == 4) return;
    replace_bitmap(FreeImage_ConvertTo32Bits(bitmap.get()), true);
}

void image_freeimage::convert_to_64_bits() {
    if (!bitmap || bytes_per_pixel() == 8) return;
    replace_bitmap(FreeImage_ConvertToRGBA16(bitmap.get()), true);
}

// Sizes 6 and 8 mean three and four 16-bit channels; sizes other than 1, 2, 3, 4, 6 and 8 change
// nothing, and no case here carries the ICC record.
void image_freeimage::convert_to_bytes_per_pixel(int bytes_per_pixel) {
    if (!bitmap) return;
    FIBITMAP* b = bitmap.get();
    switch (bytes_per_pixel) {
        case 1:
            return replace_bitmap(FreeImage_ConvertTo8Bits(b), false);
        case 2:
            return replace_bitmap(FreeImage_ConvertToUINT16(b), false);
        case 3:
            return replace_bitmap(FreeImage_ConvertTo24Bits(b), false);
        case 4:
            return replace_bitmap(FreeImage_ConvertTo32Bits(b), false);
        case 6:
            return replace_bitmap(FreeImage_ConvertToRGB16(b), false);
        case 8:
            return replace_bitmap(FreeImage_ConvertToRGBA16(b), false);
        default:
            return;
    }
}

void image_freeimage::convert_to_8_bits() {
    // Under 16 bits per pixel the bitmap is kept; a failed allocation below empties the image.
    if (!bitmap || FreeImage_GetBPP(bitmap.get()) < 16) return;
    const int bpp = bytes_per_pixel();
    // clang-format off
    KV_IMAGE_ASSERT_CPP(bpp==4||bpp==8);
    // clang-format on
    const int w = width(), h = height();
    fi_bitmap grey(FreeImage_Allocate(w, h, 8, 0, 0, 0));
    if (!grey) {
        bitmap.reset();
        return;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* out = FreeImage_GetScanLine(grey.get(), y);
        if (bpp == 4) {
            const unsigned char* in = row(y);
            for (int x = 0; x < w; ++x, in += 4) out[x] = (unsigned(in[0]) + in[1] + in[2]) / 3;
        } else {
            const auto* in = reinterpret_cast<const std::uint16_t*>(row(y));
            // 768 is 3 times 256: the average of three 16-bit channels is scaled to 8 bits, so
            // three channels of 65535 give 196605 / 768 = 255.
            for (int x = 0; x < w; ++x, in += 4) out[x] = (unsigned(in[0]) + in[1] + in[2]) / 768;
        }
    }
    // The source is freed only here, after every row is read; the grey bitmap has no ICC record,
    // while the profile handle and transforms stay.
    bitmap = std::move(grey);
}

// Move-assigns a fresh image, dropping the old profile and transforms; init fills with opaque
// black, else the pixels stay as allocated.
void image_freeimage::create(int width, int height, bool init) {
    *this = init ? image_freeimage(width, height, pixel_argb(0xff000000u))
                 : image_freeimage(width, height);
}

// Only 1 gives the zero-filled 8-bit store; every other value gives a 32-bit bitmap.
void image_freeimage::create_for_bpp(int width, int height, int bytes_per_pixel) {
    *this = bytes_per_pixel == 1 ? image_freeimage(width, height, static_cast<unsigned char>(0))
                                 : image_freeimage(width, height);
}

image_freeimage image_freeimage::blank_like(int width, int height) const {
    // no_start skips the library start; the result stays empty when this image has no bitmap or
    // the allocation fails.
    image_freeimage out{no_start{}};
    if (!bitmap) return out;
    FIBITMAP* src = bitmap.get();
    out.bitmap.reset(FreeImage_AllocateT(FreeImage_GetImageType(src), width, height,
                                         int(FreeImage_GetBPP(src)), FreeImage_GetRedMask(src),
                                         FreeImage_GetGreenMask(src), FreeImage_GetBlueMask(src)));
    FIBITMAP* dst = out.bitmap.get();
    if (!dst) return out;
    // Only the palette entries the source uses are copied, and the transparency table only when it
    // has one.
    if (const unsigned colours = FreeImage_GetColorsUsed(src))
        std::memcpy(FreeImage_GetPalette(dst), FreeImage_GetPalette(src),
                    colours * sizeof(RGBQUAD));
    if (FreeImage_GetTransparencyCount(src))
        FreeImage_SetTransparencyTable(dst, FreeImage_GetTransparencyTable(src),
                                       int(FreeImage_GetTransparencyCount(src)));
    return out;
}

void image_freeimage::take_pixels(image_freeimage&& other) {
    // This image's record goes into other's bitmap before the move, because the record belongs to
    // the bitmap the move frees.
    FIICCPROFILE* record = get_icc_profile();
    if (other.bitmap && record && record->data && record->size)
        FreeImage_CreateICCProfile(other.bitmap.get(), record->data, long(record->size));
    bitmap = std::move(other.bitmap);
    other.release();
}

}  // namespace kv
