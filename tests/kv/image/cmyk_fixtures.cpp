/*
 * Test helpers that drive ImageMagick's convert through QProcess to make CMYK pictures and measure
 * their sRGB channel means for reference. Every helper goes through convert, which waits up to a
 * minute, writes the tool's standard error to std::cerr on failure and returns false.
 * ghostscript_profile builds the profile paths the commands use, and imagemagick_missing lets a
 * test skip when the tool or a profile is absent.
 */
#include "cmyk_fixtures.h"

#include <QFileInfo>
#include <QProcess>

#include <iostream>
#include <sstream>

namespace fixture {

namespace {

const char* const convert_path = "/usr/bin/convert";
const char* const profiles = "/usr/share/color/icc/ghostscript/";

// Runs convert; its standard output goes to output.
bool convert(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess tool;
    tool.start(convert_path, arguments);
    // A timeout, a crash or a nonzero exit code all count as failure; standard output is read only
    // after success.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        std::cerr << convert_path << " failed: " << tool.readAllStandardError().toStdString()
                  << std::endl;
        return false;
    }
    if (output) *output = tool.readAllStandardOutput();
    return true;
}

}  // namespace

QString ghostscript_profile(const char* name) {
    return QString(profiles) + name;
}

QByteArray imagemagick_output(const QStringList& arguments) {
    QByteArray output;
    return convert(arguments, &output) ? output : QByteArray();
}

QString imagemagick_missing() {
    if (!QFileInfo(convert_path).isExecutable())
        return QString("ImageMagick's %1 is not installed").arg(convert_path);
    for (const char* name : {"default_rgb.icc", "default_cmyk.icc", "srgb.icc"})
        if (!QFileInfo::exists(ghostscript_profile(name)))
            return QString("ghostscript's profile %1 is not installed")
                .arg(ghostscript_profile(name));
    return {};
}

bool cmyk_picture(const QString& path, const QStringList& arguments, bool embed_profile,
                  const QString& format) {
    // ImageMagick's built-in photo of a rose, 70x46.
    QStringList made{"rose:"};
    // The picture starts without a profile, so the first -profile tags it with the RGB profile and
    // the second converts it through the CMYK profile.
    made << "-profile" << ghostscript_profile("default_rgb.icc") << "-profile"
         << ghostscript_profile("default_cmyk.icc");
    if (!embed_profile) made << "-strip";
    // A format prefix such as "TIFF64:path" overrides the format the suffix would pick.
    made << arguments << (format.isEmpty() ? path : format + ":" + path);
    // Success also requires a file to exist at path afterwards.
    return convert(made) && QFileInfo::exists(path);
}

std::array<double, 3> reference_means(const QString& path) {
    QByteArray out;
    std::array<double, 3> means{-1, -1, -1};
    if (!convert({path, "-profile", ghostscript_profile("srgb.icc"), "-format",
                  "%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255]", "info:"},
                 &out))
        return means;
    std::istringstream text(out.toStdString());
    // A partial or unparsable reply resets all three to -1, so callers need check only the first
    // mean.
    if (!(text >> means[0] >> means[1] >> means[2])) means = {-1, -1, -1};
    return means;
}

}  // namespace fixture
