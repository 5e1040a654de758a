/*
 * Builds the test fixtures shared by the image tests. It fills FreeImage bitmaps from a per-pixel
 * function and saves them, and runs the exiftool program as a child process. It builds ICC
 * profiles with Little CMS and turns them into bytes. It also swaps in the exiftool program that
 * the code under test starts. Each profile builder ends in profile_bytes, which serialises the
 * handle and closes it, so callers get bytes and keep no handle. tool_in_place redirects exiftool
 * for as long as it lives, and stand_in_tool points it at a script it writes.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstring>

#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_testing.h"
#include "kv/image/icc_profile.h"
#include "kv/image/monitor_profile_helper.h"

namespace fixture {

kv::fi_bitmap bitmap_32(int width, int height,
                        const std::function<kv::pixel_argb(int, int)>& colour) {
    // The masks put red in bits 16–23, green in 8–15 and blue in 0–7, the layout a kv::pixel_argb
    // value is written in.
    kv::fi_bitmap b(FreeImage_Allocate(width, height, 32, 0xff0000, 0xff00, 0xff));
    for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<kv::pixel_argb*>(FreeImage_GetScanLine(b.get(), height - 1 - y));
        for (int x = 0; x < width; ++x) row[x] = colour(x, y);
    }
    return b;
}

kv::fi_bitmap bitmap_64(int width, int height, const std::function<rgba16(int, int)>& colour) {
    kv::fi_bitmap b(FreeImage_AllocateT(FIT_RGBA16, width, height, 64));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(b.get(), height - 1 - y));
        for (int x = 0; x < width; ++x) {
            const rgba16 c = colour(x, y);
            // The four components of rgba16 go to red, green, blue and alpha in that order.
            row[x] = {c[0], c[1], c[2], c[3]};
        }
    }
    return b;
}

bool save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const QString& path, int flags) {
    return FreeImage_Save(format, bitmap, QFile::encodeName(path).constData(), flags);
}

bool exiftool(const QString& path, const QStringList& arguments) {
    QProcess tool;
    // The file is rewritten without a backup copy and quietly, and its path comes after the
    // caller's arguments.
    tool.start("exiftool",
               QStringList{"-overwrite_original", "-q"} + arguments + QStringList{path});
    // False on a timeout after 60 seconds, on a crash or on a nonzero exit code.
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool exiftool_each(const std::vector<std::pair<QString, QStringList>>& files) {
    QStringList arguments;
    for (const auto& file : files) {
        // "-execute" splits one exiftool run into one command per file: two files give
        // "-overwrite_original -q a1 p1 -execute -overwrite_original -q a2 p2".
        if (!arguments.isEmpty()) arguments << "-execute";
        arguments << "-overwrite_original"
                  << "-q" << file.second << file.first;
    }
    QProcess tool;
    tool.start("exiftool", arguments);
    return tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// The handle is closed here, so the caller must not use it after this call.
QByteArray profile_bytes(cmsHPROFILE profile) {
    QByteArray bytes = kv::icc_profile_bytes(profile);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray srgb_profile() {
    return profile_bytes(cmsCreate_sRGBProfile());
}

QByteArray grey_profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    QByteArray bytes = profile_bytes(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

namespace {

// A naive separation: Lab from CMYK and back, enough for a profile that opens and transforms.
int cmyk_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // Ink lowers lightness, and the ink differences give a and b: no ink gives L=100, a=b=0; pure
    // cyan gives L≈66.7, a=-60, b=0.
    const double k = in[3] / 65535.0, c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0;
    cmsCIELab lab = {100.0 * (1 - k) * (1 - (c + m + y) / 3), 60 * (m - c), 60 * (y - m)};
    cmsFloat2LabEncoded(out, &lab);
    // Returning 1 lets the sampler go on to the next grid point.
    return 1;
}

int lab_to_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    // Only black is filled in, from lightness: L=100 gives 0, L=50 gives 32767, L=0 gives 65535,
    // clamped to that range.
    const double k = 1 - lab.L / 100.0;
    out[0] = out[1] = out[2] = 0;
    out[3] = cmsUInt16Number(k < 0 ? 0 : k > 1 ? 65535 : k * 65535);
    return 1;
}

}  // namespace

// A version 2 printer profile of the colour space and a Lab connection space, without tags.
cmsHPROFILE printer_profile(cmsColorSpaceSignature space) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, space);
    cmsSetPCS(p, cmsSigLabData);
    return p;
}

QByteArray cmyk_profile() {
    cmsHPROFILE p = printer_profile(cmsSigCmykData);
    cmsPipeline* to_lab = cmsPipelineAlloc(nullptr, 4, 3);
    // Three grid points on each of four inputs: 81 entries of three outputs.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, cmyk_to_lab, nullptr, 0);
    cmsPipelineInsertStage(to_lab, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, to_lab);
    cmsPipeline* from_lab = cmsPipelineAlloc(nullptr, 3, 4);
    // Three grid points on each of three inputs: 27 entries of four outputs.
    cmsStage* back = cmsStageAllocCLut16bit(nullptr, 3, 3, 4, nullptr);
    cmsStageSampleCLut16bit(back, lab_to_cmyk, nullptr, 0);
    cmsPipelineInsertStage(from_lab, cmsAT_BEGIN, back);
    cmsWriteTag(p, cmsSigBToA0Tag, from_lab);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Test CMYK");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsPipelineFree(to_lab);
    cmsPipelineFree(from_lab);
    return profile_bytes(p);
}

QByteArray large_rgb_printer_profile() {
    cmsHPROFILE p = printer_profile(cmsSigRgbData);
    cmsPipeline* to_lab = cmsPipelineAlloc(nullptr, 3, 3);
    // 64 grid points on each input give 262,144 entries of three 16-bit outputs, about 1.5 MB of
    // table.
    cmsPipelineInsertStage(to_lab, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, 64, 3, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, to_lab);
    cmsPipelineFree(to_lab);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Test large printer");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return profile_bytes(p);
}

// Only a description tag is written: no curves, colorants or tables.
QByteArray rgb_profile_without_transform() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Test RGB without tags");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return profile_bytes(p);
}

namespace {

QByteArray rgb_display_profile(const char* name, const cmsCIExyYTRIPLE& primaries) {
    cmsCIExyY white;
    // The white point is that of a 6504 K daylight.
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", name);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return profile_bytes(p);
}

}  // namespace

QByteArray wide_gamut_profile() {
    // Red and green lie further out than sRGB's primaries of (0.64, 0.33) and (0.30, 0.60).
    return rgb_display_profile("Test wide gamut",
                               {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}});
}

QByteArray swapped_profile() {
    // These are sRGB's red and green primaries, exchanged.
    return rgb_display_profile("Test red and green swapped",
                               {{0.300, 0.600, 1.0}, {0.640, 0.330, 1.0}, {0.150, 0.060, 1.0}});
}

QByteArray adobe_profile() {
    // Read from the Qt resources; empty if the resource cannot be opened.
    QFile file(":/data/icc/AdobeRGB1998.icc");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray with_illuminant_z(QByteArray profile, std::int32_t z) {
    // Offset 76 is the Z of the header's illuminant, a big-endian s15Fixed16 (65536 stands for
    // 1.0), so z is given already encoded. The profile must be at least 100 bytes long.
    const std::uint32_t big = kv::icc_swap32(std::uint32_t(z));
    std::memcpy(profile.data() + 76, &big, 4);
    std::memset(profile.data() + 84, 0, 16);  // the profile ID no longer holds
    return profile;
}

void attach_profile(FIBITMAP* bitmap, const QByteArray& profile) {
    // const_cast only fits FreeImage's non-const parameter.
    FreeImage_CreateICCProfile(bitmap, const_cast<char*>(profile.constData()),
                               long(profile.size()));
}

QString description(const QByteArray& profile) {
    kv::cms_profile p(cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size())));
    return kv::monitor_profile_helper::profile_description(p.get());
}

std::string load_logged(kv::image_unified<kv::image_freeimage>& image, const QString& path) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A failed load is recorded, but the log is still returned: standard output first, then
    // standard error.
    EXPECT_TRUE(image.load(path, false, false, true));
    const std::string log = testing::internal::GetCapturedStdout();
    return log + testing::internal::GetCapturedStderr();
}

tool_in_place::tool_in_place(const QString& path) {
    // An empty path keeps the current program, but the destructor still shuts down and resets.
    if (path.isEmpty()) return;
    // A running exiftool is stopped first, so no process of the old program goes on serving calls.
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::set_program(path);
}

tool_in_place::~tool_in_place() {
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::reset();
}

QString write_script(const QString& path, const QByteArray& text) {
    QFile script(path);
    // Returns an empty string if the file cannot be opened or is written short; otherwise it
    // becomes readable, writable and runnable by its owner only.
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size()) return {};
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

stand_in_tool::stand_in_tool(const QString& folder, failing what)
    : tool_in_place(fake_exiftool::write(folder + "/stand-in-exiftool", what)) {}

}  // namespace fixture
