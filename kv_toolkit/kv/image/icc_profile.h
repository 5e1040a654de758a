#pragma once

#include <lcms2.h>

#include <QByteArray>

#include <cstdint>

namespace kv {

// true: the loader skips the D50 check and its fallback conversion.
extern bool icc_skip_d50_check;
// Fallback for profiles without a D50 illuminant: 0 built-in sRGB, 1 the compiled-in AdobeRGB.
extern int icc_fallback_profile;

// A new handle on the compiled-in Adobe RGB (1998) profile, or none; the caller owns it.
cmsHPROFILE load_adobe_rgb_profile();

std::uint32_t icc_swap32(std::uint32_t value);
double s15fixed16_to_double(std::int32_t value);
std::int32_t double_to_s15fixed16(double value);

// The profile written to bytes; empty for none.
QByteArray icc_profile_bytes(cmsHPROFILE profile);

}  // namespace kv
