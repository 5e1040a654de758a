// Writes the toolkit's compiled-in RGB profiles, built by Little CMS from the published
// primaries, D65 white point and transfer curves of each colour space.
#include <lcms2.h>

#include <cstdio>
#include <string>

namespace {

// One colour space to write. `curve_type` selects a Little CMS parametric curve. Type 1 is Y =
// X^g, so only `curve[0]` is read. For Adobe RGB that gives g = 563/256 = 2.19921875. Type 4 is Y
// = (aX + b)^g for X >= d, else cX, with `curve` holding g, a, b, c, d.
struct rgb_space {
    const char* file;
    const char* description;
    cmsCIExyYTRIPLE primaries;
    int curve_type;
    cmsFloat64Number curve[5];
};

// Rec. 709 and Rec. 2020 share the inverse of the Rec. 709 transfer function:
// L = ((V + 0.099) / 1.099)^(1 / 0.45) for V >= 0.081, else V / 4.5.
const rgb_space spaces[] = {
    {"AdobeRGB1998.icc",
     "Adobe RGB (1998)",
     {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
     1,
     {563.0 / 256.0}},
    {"ITU-R_BT709.icc",
     "ITU-R BT.709",
     {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
     4,
     {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081}},
    {"ITU-R_BT2020.icc",
     "ITU-R BT.2020",
     {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}},
     4,
     {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081}},
};

// Stores `text` as a one-entry en-US multilocalized string under `tag`. The `&&` chain stops at
// the first failing step, and `mlu` is freed on every path, so a failed write leaks nothing and
// returns false.
bool write_text(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// Builds one tone curve and uses it for all three channels around the fixed D65 white, and frees
// it as soon as the profile exists. Each later step only runs if the earlier ones succeeded. The
// MD5 profile ID is computed after both text tags are written, so it covers them. The profile is
// closed whether or not saving worked.
bool write_profile(const rgb_space& space, const std::string& folder) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, space.curve_type, space.curve);
    if (!curve) return false;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &space.primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile) return false;
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    bool ok = write_text(profile, cmsSigProfileDescriptionTag, space.description) &&
              write_text(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
              cmsMD5computeID(profile);
    ok = ok && cmsSaveProfileToFile(profile, (folder + "/" + space.file).c_str());
    cmsCloseProfile(profile);
    return ok;
}

}  // namespace

// Exits with 2 on a wrong argument count. It stops with 1 at the first profile that fails, leaving
// the later ones unwritten, and returns 0 once all three are saved.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const rgb_space& space : spaces) {
        if (!write_profile(space, argv[1])) {
            std::fprintf(stderr, "cannot write %s\n", space.file);
            return 1;
        }
    }
    return 0;
}
