#pragma once

#include <QRect>
#include <QString>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kv/image/drawing.h"
#include "kv/image/png_bytes.h"
#include "kv/image/store_crossbreed.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/store_simple.h"
#include "kv/image/tag_map.h"
#include "kv/image/tag_write.h"

namespace kv {

// The image front end over one pixel store: the store's pixels, the file's tags and three flags
// that only load sets.
template <typename Impl>
class image_unified : public Impl {
public:
    image_unified() = default;
    // Sizes used as given; init fills (0xff000000 for 4-byte pixels, 0 otherwise).
    image_unified(int width, int height, bool init) { Impl::create(width, height, init); }
    // The scaler's constructor: sizes of 0 or less become 10.
    image_unified(int width, int height, int bytes_per_pixel) {
        static_assert(!std::is_same_v<Impl, image_simple<3, unsigned char>>,
                      "no 3-channel form of this constructor");
        Impl::create_for_bpp(width <= 0 ? 10 : width, height <= 0 ? 10 : height, bytes_per_pixel);
    }
    // The store's own constructors: files, other stores, QImages, fills.
    template <typename... A,
              typename = std::enable_if_t<
                  (sizeof...(A) > 0) &&
                  !std::is_same_v<std::tuple<std::decay_t<A>...>, std::tuple<image_unified>> &&
                  std::is_constructible_v<Impl, const A&...>>>
    explicit image_unified(const A&... args) : Impl(args...) {}

    QRect rect() const { return QRect(0, 0, this->width(), this->height()); }

    // Reads the file's tags, decodes it, turns it upright and brightens camera RAW files.
    // *tags_ok: false when the tags could not be read; true when they were, or were skipped.
    bool load(const QString& path, bool plain, bool store_flag, bool apply_orientation,
              bool* tags_ok = nullptr);
    // Codes 2 to 8 mirror, turn or transpose in place; others change nothing.
    void correct_orientation(int code);
    void gamma(float exponent);
    void adjust_black_white(float percent);
    // A resized copy: area mean when no axis grows, bilinear otherwise; no tags, no profile.
    image_unified scaled_bilinear(int width, int height) const;
    // Writes the pixels (FreeImage by the suffix, or the toolkit's PNG encoder with codec 2;
    // QImage for the other stores), then the tags through the metadata tool unless
    // skip_metadata. True when the pixels were written. *tags_ok: false when the tags could
    // not be written; true when they were, or were skipped. *failure: why the pixels were not.
    bool save(const QString& path, std::string format, int quality, int codec, bool copy_own_tags,
              bool reset_orientation, bool skip_metadata, bool* tags_ok = nullptr,
              std::string* failure = nullptr) const;
    // save's tag write, handed to the metadata tool for the file that save wrote at path (with
    // skip_metadata), so that the caller goes on while the tool writes. tags_file: the file that
    // the image's tags were read from, which the tool copies them from (empty: none, the map is
    // written alone); gone by now, the write fails, unless tags_reach (held_file::reach) holds
    // it. file_tags: its tags as a read of it gives them now (for an image whose tags are
    // unchanged since its load, those tags), in place of the read that save's write makes first.
    // output_reach, unless empty, is where the tool finds the output itself (an uncommitted
    // file_replacement's reach): the tags go into that file, not into whatever path names;
    // output_folder (its folder_reach) is where the tool is given its link.
    tag_write start_tag_write(const QString& path, bool copy_own_tags, bool reset_orientation,
                              const QString& tags_file, const exif_tag_map& file_tags,
                              const QString& tags_reach = {}, const QString& output_reach = {},
                              const QString& output_folder = {}) const;

    // PNG bytes through the toolkit's codec, the store's bytes in their own order (png_coding).
    // Empty for stores of other than 3 or 4 bytes per pixel; decode_png keeps tags and flags.
    png_bytes encode_png() const;
    bool decode_png(const png_bytes& png);

    // Every pixel set to value; a copy shifted by whole pixels (column x shows source column
    // x + dx, row y source row y - dy) onto background (translate_fill).
    void fill(const typename Impl::pixel_type& value);
    image_unified translated(int dx, int dy, const typename Impl::pixel_type& background) const;

    // Nearest-neighbour scaling; and sampling, where pixel (x, y) shows source pixel
    // (x * scale + offset_x, y * scale + offset_y), zero outside the source (scale_fast).
    // Not for 3-byte plain stores.
    image_unified scaled_fast(int width, int height) const;
    image_unified scaled_and_translated_fast(int offset_x, int offset_y, int width, int height,
                                             float scale, bool center) const;

    // Turned about the centre by angle degrees (clockwise as shown), nearest or bilinear, on a
    // canvas of the same size; no tags, no profile. Angle 0 gives a copy. A FreeImage store of
    // other than 4 bytes per pixel is refused.
    image_unified rotated(float angle, bool interpolate) const;
    // The bilinear sample at a source position (3-channel store only).
    pixel<3, unsigned char> sample_bilinear(float x, float y) const;
    // Stack blur of every byte of the 4-byte pixels (alpha too), in place; a radius of 0 or
    // less does nothing. Other pixel sizes and radii above 2895 are refused.
    void blur(int radius);
    // Drawing in place with the store's pixel type; lines are clipped to the image. A
    // FreeImage store of other than 4 bytes per pixel is refused by all but draw_line, whose
    // pixel accessor checks each pixel it writes.
    //
    // Even-odd scan-line fill (plain overwrite, or only the alpha byte of 4-byte pixels);
    // returns the number of pixels written.
    int fill_polygon(const std::vector<point>& points, const typename Impl::pixel_type& colour,
                     bool alpha_only);
    // One pixel wide, both ends included.
    void draw_line(int x0, int y0, int x1, int y1, const typename Impl::pixel_type& colour);
    // Anti-aliased, round ends, fully covered up to line_width * hardness / 2 from the segment;
    // a one-pixel line on top when line_width is below 4. previous_x, previous_y (not both 0)
    // start the segment this one continues; a negative previous width or hardness is this
    // line's.
    void draw_thick_line(int x0, int y0, int x1, int y1, const typename Impl::pixel_type& colour,
                         float line_width, float hardness, int previous_x, int previous_y,
                         float previous_line_width, float previous_hardness);
    void draw_polyline(const std::vector<point>& points, const typename Impl::pixel_type& colour,
                       float line_width, float hardness, bool closed);

    // Filters, defined by the kv_filters library (kv/filters/filters.h) for the 1- and 4-byte
    // stores. A radius or strength of 0 or less changes nothing.
    void blur_box(int radius, bool rows, bool columns);
    void blur_transparent_adjacent(int radius);
    void shrink_from_transparent(int radius);
    void shadow_artificial(float strength, float shadow_blur, float mask_blur, float mask_shift,
                           float mask_smear);

    exif_tag_map metadata;
    bool is_jpeg = false;
    bool is_tiff = false;
    bool is_raw = false;
};

// F(store) once for each of the five pixel stores: the explicit instantiations of the front
// end's members. F takes its store as __VA_ARGS__ (the store's name holds a comma).
#define KV_FOR_EACH_IMAGE_STORE(F)          \
    F(::kv::image_simple<1, unsigned char>) \
    F(::kv::image_simple<3, unsigned char>) \
    F(::kv::image_simple<4, unsigned char>) \
    F(::kv::image_freeimage)                \
    F(::kv::image_crossbreed)

template <>
pixel<3, unsigned char> image_unified<image_simple<3, unsigned char>>::sample_bilinear(
    float x, float y) const;

// The toolkit's orientation code (2 to 8) for the text of an "Orientation" tag; 0 for none.
int orientation_code(const QString& orientation_text);

// One pixel of an image_unified and the image's geometry, for per-pixel work on row ranges.
template <typename Impl>
struct unified_pixel_iterator {
    using pixel_type = typename Impl::pixel_type;
    pixel_type* pixel = nullptr;
    pixel_type* first = nullptr;
    int width = 0;
    int bytes_per_pixel = int(sizeof(pixel_type));

    std::int64_t index() const {
        return (reinterpret_cast<const unsigned char*>(pixel) -
                reinterpret_cast<const unsigned char*>(first)) /
               bytes_per_pixel;
    }
    int x() const { return width ? int(index() % width) : 0; }
    int y() const { return width ? int(index() / width) : 0; }
    unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(pixel); }
    bool operator==(const unified_pixel_iterator& o) const { return pixel == o.pixel; }
    bool operator!=(const unified_pixel_iterator& o) const { return pixel != o.pixel; }
};

}  // namespace kv
