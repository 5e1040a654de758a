#pragma once

#include <QString>
#include <QStringList>

#include <array>

// CMYK images made by ImageMagick through ghostscript's CMYK profile, and ImageMagick's own
// conversion of them through their profile, the reference for the loader's.
namespace fixture {

// The path of ghostscript's ICC profile of that name (e.g. "srgb.icc").
QString ghostscript_profile(const char* name);

// What ImageMagick's convert writes on its standard output for the arguments (their output
// "rgb:-", say); empty where it fails, its words written on standard error.
QByteArray imagemagick_output(const QStringList& arguments);

// Empty when ImageMagick's convert and ghostscript's profiles are installed, else what is
// missing.
QString imagemagick_missing();

// ImageMagick's built-in 70x46 photo, given ghostscript's RGB profile and separated into CMYK
// through its CMYK profile, saved at path (its suffix picks the format, unless ImageMagick's
// format is given, e.g. "TIFF64"; arguments come before the path, e.g. "-depth" "16").
// Without a profile, when embed_profile is false.
bool cmyk_picture(const QString& path, const QStringList& arguments = {}, bool embed_profile = true,
                  const QString& format = {});

// Channel means (red, green, blue, 0..255) of ImageMagick's conversion of the image through
// its embedded profile to sRGB; -1 each when it fails.
std::array<double, 3> reference_means(const QString& path);

}  // namespace fixture
