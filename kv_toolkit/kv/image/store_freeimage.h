#pragma once

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <iosfwd>
#include <string>

#include "kv/image/error_lines.h"
#include "kv/image/handles.h"
#include "kv/image/image_assert.h"
#include "kv/image/pixel.h"
#include "kv/image/size_limit.h"
#include "kv/image/tag_map.h"

namespace kv {

class file_replacement;

// Starts FreeImage and Little CMS once per process with the toolkit's error handlers.
void freeimage_initialise_once();
void lcms_error_handler(cmsContext context, cmsUInt32Number code, const char* text);

// A zero-filled 32-bit bitmap with the toolkit's colour masks, or none.
FIBITMAP* allocate_bitmap_32(int width, int height);

// Writes the text's UTF-8 bytes.
std::ostream& operator<<(std::ostream& out, const QString& text);

namespace detail {
// FreeImage_ConvertTo32Bits of a 24-bit bitmap, its rows spread over the image workers; turned
// upright by the orientation code turn (2 to 8) as it is widened.
FIBITMAP* widened_24_to_32(FIBITMAP* src, int turn = 0);
// The bitmaps a load makes of a decoded bitmap (load_pixels), as finish_load normalises it (see
// type_load_pixels).
load_pixels bitmap_load_pixels(FIBITMAP* decoded);
// A file's path as the loader's lines name it (escaped_name).
QString line_name(const QString& path);
// The start of a line on the image layer's standard error (error_lines) that says a file did not
// load: "Can't load " and who, or "image" where who is empty.
inline std::ostream& cant_load_line(const QString& who) {
    return error_lines() << "Can't load " << (who.isEmpty() ? QString("image") : who);
}
}  // namespace detail

// Flags for FreeImage_Save of a format at a quality (JPEG 4:2:2, PNG zlib level, TIFF LZW).
int freeimage_save_flags(int format, int quality);

// FreeImage format of a file by its content, else by its suffix; negative when none.
int freeimage_format_from_suffix(const QString& path);

// Pixel store over one FreeImage bitmap whose rows are kept top-down (row 0 is the top row),
// with the image's ICC profile and the two transforms between it and a target profile.
class image_freeimage {
public:
    using pixel_type = pixel_argb;

    image_freeimage();
    image_freeimage(int width, int height);
    image_freeimage(int width, int height, unsigned char fill);
    image_freeimage(int width, int height, const pixel_argb& fill);
    image_freeimage(const QString& path, bool, const exif_tag_map& tags);
    explicit image_freeimage(const std::string& path);  // UTF-8
    explicit image_freeimage(const char* path);         // Latin-1
    image_freeimage(const image_freeimage& other);
    image_freeimage(image_freeimage&& other) noexcept;
    image_freeimage& operator=(const image_freeimage& other);
    image_freeimage& operator=(image_freeimage&& other) noexcept;
    ~image_freeimage();

    bool is_valid() const { return bytes_per_pixel() != 0; }
    // The last load refused the image for its declared size (see image_size_refusal), with a
    // line of its own, before decoding it.
    bool size_refused() const { return refused_size; }
    // The last load failed with a line of its own that names the file: a refused size, a file
    // too large to read or whose bytes cannot hold its pixels, a decoder that was ended, a pixel
    // depth or type it cannot take.
    bool failure_said() const { return said_failure; }
    int width() const { return bitmap ? int(FreeImage_GetWidth(bitmap.get())) : 0; }
    int height() const { return bitmap ? int(FreeImage_GetHeight(bitmap.get())) : 0; }
    int bytes_per_pixel() const { return bitmap ? int(FreeImage_GetBPP(bitmap.get())) / 8 : 0; }
    int pitch() const { return bitmap ? int(FreeImage_GetPitch(bitmap.get())) : 0; }
    std::int64_t row_pitch() const { return pitch(); }
    int planes() const;
    // Pixel bytes without row padding, 64-bit.
    std::int64_t byte_size() const { return std::int64_t(bytes_per_pixel()) * width() * height(); }
    unsigned char* first_row() const { return row(0); }
    unsigned char* pixel_data() const { return row(0); }
    unsigned char* row(int y) const {
        return bitmap ? FreeImage_GetScanLine(bitmap.get(), y) : nullptr;
    }
    pixel_argb& get(int x, int y) const {
        const int bpp_ = bytes_per_pixel();
        // clang-format off
        KV_IMAGE_ASSERT_H(bpp_==4);
        // clang-format on
        return reinterpret_cast<pixel_argb*>(row(y))[x];
    }
    image_access_argb32 to_image_access_argb32() const;
    FIBITMAP* get_bitmap() const { return bitmap.get(); }
    FIICCPROFILE* get_icc_profile() const;
    cmsHPROFILE get_icc_profile_handle() const { return icc_profile.get(); }
    cmsHTRANSFORM get_icc_profile_transform() const { return icc_profile_transform.get(); }
    cmsHTRANSFORM get_icc_profile_transform_reverse() const {
        return icc_profile_transform_reverse.get();
    }

    // Depth conversions; each replaces the bitmap.
    void convert_to_32_bits();
    void convert_to_64_bits();
    void convert_to_bytes_per_pixel(int bytes_per_pixel);
    void convert_to_8_bits();

    // Colour profile.
    void set_icc_profile(FIICCPROFILE* profile);
    void set_icc_profile(cmsHPROFILE profile);
    void copy_icc_profile(const image_freeimage& other);
    void create_transform(cmsHPROFILE from, cmsHPROFILE to, int flags);
    void create_transform_to(cmsHPROFILE target);
    void create_null_transform();
    void free_transforms();
    bool has_d50_illuminant() const;

    // Saving: FreeImage in the format the suffix names, or the toolkit's PNG encoder (codec 2,
    // 4-byte pixels). The file appears only once complete. format is not used. *failure: why a
    // save failed (the system's words where it gave a reason).
    bool save(const QString& path, int quality, int codec, std::string* failure = nullptr) const;
    bool save(const QString& path, std::string format, int quality, int codec,
              std::string* failure = nullptr) const;
    // save's writing alone, into output's temporary file (its format named by path), which the
    // caller commits once the file is complete, its tags included.
    bool save_into(file_replacement& output, const QString& path, int quality, int codec,
                   std::string* failure = nullptr) const;

    // Loading.
    void load(QString path, const exif_tag_map& tags);
    // load in two steps, for the front end: decode_file reads and decodes the file (false:
    // nothing decoded), from the open file held when given (held_file::descriptor), which path
    // names; finish_load then chooses the profile by the tags, normalises the pixel layout and
    // settles the profile. function names the caller in assertion texts; load_function is
    // load's own.
    bool decode_file(const QString& path, int held = -1);
    void finish_load(const exif_tag_map& tags, const QString& who, const char* function,
                     int turn = 0);
    // Between the two: false, after one line naming who and with the pixels released (the load
    // failed), where the decoded image turned upright would take more than memory_bound
    // (turned_size_allowed). finish_load turns a 24-bit bitmap by the orientation code turn as it
    // widens it; the caller turns another before.
    bool turn_allowed(const QString& who, std::uint64_t memory_bound = max_bitmap_bytes());
    // Before the metadata tool reads the file, which inflates a PNG's compressed chunks whole:
    // false, after one line naming the file and with the load failed, where they inflate past
    // what the tool is given (png_text_taken). Read from the open file held when given, else
    // from path. *text_bytes (unless null): the bytes of text the tool reads (png_text_taken), a
    // JPEG's of XMP (jpeg_xmp_bytes).
    bool text_allowed(const QString& path, int held = -1, std::uint64_t* text_bytes = nullptr);
    static const char* const load_function;
    void loadFromData(const QByteArray& data, const exif_tag_map& tags);

    // Set-up behind the front end's constructors.
    void create(int width, int height, bool init);
    void create_for_bpp(int width, int height, int bytes_per_pixel);
    // A bitmap of the given size with this one's pixel type, depth, masks and palette; no
    // profile, pixels zero.
    image_freeimage blank_like(int width, int height) const;
    // Takes the pixels of other, a bitmap of this one's pixel layout: the profile, its handle and
    // its transforms stay this image's (no transform is built anew).
    void take_pixels(image_freeimage&& other);

private:
    struct no_start {};
    explicit image_freeimage(no_start) {}
    void release();
    void replace_bitmap(FIBITMAP* converted, bool carry_profile);
    // Decodes, normalises and settles the profile; who is the path, or empty for memory.
    // Decodes into the bitmap and turns its rows top-down; false when there is nothing to keep.
    // data is taken over: a file read is changed in place, not copied (see
    // without_embedded_thumbnails). file is the open file data was read from, or -1: a decoder
    // process maps it in place of a copy of data.
    bool decode_bytes(QByteArray data, const char* name_for_guess, const QString& who,
                      int file = -1);
    void load_bytes(QByteArray data, const char* name_for_guess, const QString& who,
                    const exif_tag_map& tags, const char* function, int file = -1);
    // Attaches the chosen profile, converts a non-D50 one and builds the transforms to sRGB.
    void settle_profile(QByteArray bytes, cms_profile handle);

    fi_bitmap bitmap;
    cms_transform icc_profile_transform;
    cms_transform icc_profile_transform_reverse;
    cms_profile icc_profile;
    bool refused_size = false;
    bool said_failure = false;
    // The bytes of the file last decoded, which the load read whole.
    std::uint64_t file_bytes = 0;
};

}  // namespace kv
