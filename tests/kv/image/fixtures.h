#pragma once

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../fake_exiftool.h"
#include "kv/image/handles.h"
#include "kv/image/image_simple.h"
#include "kv/image/pixel.h"
#include "load_lines.h"

// Fixtures made in the tests with FreeImage, Little CMS and exiftool.
namespace fixture {

using rgba16 = std::array<std::uint16_t, 4>;

// Bitmaps in FreeImage's own row order, pixel (x, y) of the picture (row 0 at the top) set to
// colour(x, y): ready to be saved.
kv::fi_bitmap bitmap_32(int width, int height,
                        const std::function<kv::pixel_argb(int, int)>& colour);
kv::fi_bitmap bitmap_64(int width, int height, const std::function<rgba16(int, int)>& colour);

// Saves under the path's encoded name; false when FreeImage refuses.
bool save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const QString& path, int flags = 0);

// Runs exiftool -overwrite_original with the arguments on the file; false when it fails.
bool exiftool(const QString& path, const QStringList& arguments);

// One exiftool run for many files, each with its own arguments.
bool exiftool_each(const std::vector<std::pair<QString, QStringList>>& files);

// Profiles as bytes: Little CMS's sRGB, a grey one, a CMYK one, the compiled-in AdobeRGB one.
QByteArray profile_bytes(cmsHPROFILE profile);
QByteArray srgb_profile();
QByteArray grey_profile();
QByteArray cmyk_profile();
// An RGB printer profile of a Lab connection space, "Test large printer", its table making it
// some 1.6 MB.
QByteArray large_rgb_printer_profile();
QByteArray adobe_profile();
// An RGB display profile that opens but holds no colorant or curve tags: Little CMS builds no
// transform from it.
QByteArray rgb_profile_without_transform();
// RGB display profiles with a gamma of 2.2 and a D65 white: one with Display P3's wide-gamut
// primaries, one with sRGB's red and green primaries trading places.
QByteArray wide_gamut_profile();
QByteArray swapped_profile();
// The profile with the Z of its header's illuminant replaced.
QByteArray with_illuminant_z(QByteArray profile, std::int32_t z);

void attach_profile(FIBITMAP* bitmap, const QByteArray& profile);

// Description of a profile given as bytes.
QString description(const QByteArray& profile);

// Loads the file as the batch job does, expecting it to load; its log lines, standard output
// then standard error.
std::string load_logged(kv::image_unified<kv::image_freeimage>& image, const QString& path);

// While it lives, the metadata bridge runs the program at path in place of the tool (nothing
// changes while path is empty); then the real tool again.
class tool_in_place {
public:
    explicit tool_in_place(const QString& path);
    ~tool_in_place();
    tool_in_place(const tool_in_place&) = delete;
    tool_in_place& operator=(const tool_in_place&) = delete;
};

// Writes text at path as a script its owner may run: the path, or empty when it could not be
// written.
QString write_script(const QString& path, const QByteArray& text);

// While it lives, the metadata bridge runs fake_exiftool's stand-in for the tool, written into
// folder, failing reads or writes.
class stand_in_tool : private tool_in_place {
public:
    using failing = fake_exiftool::failing;
    stand_in_tool(const QString& folder, failing what);
};

}  // namespace fixture
