#pragma once

// Single colours between RGB and HSV or HSL, and tinting a QImage by a colour.
//
// Units: HSV hue in degrees (float) or whole degrees (int), saturation and value 0..1 (float)
// or whole percent (int). Fixed-point HSL: hue in thousandths of a degree (0..360000),
// saturation and lightness in thousandths of a percent (0..100000); its saturation is the
// chroma max - min itself, so the way back limits it to what the lightness allows. Packed
// RGB: red in bits 16..23, green 8..15, blue 0..7.

#include <QColor>
#include <QImage>

#include <cstdint>

#include "kv/image/pixel.h"

namespace kv {

// Red, green, blue.
using rgb_colour = pixel<3, unsigned char>;

// Grey gives hue 0 and saturation 0.
void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v);
void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v);

// The 8-bit form gives hue 360000 for red above equal green and blue, the 16-bit form 0.
void rgb_to_hsl(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& l);
void rgb_to_hsl(unsigned short r, unsigned short g, unsigned short b, int& h, int& s, int& l);

// Channels scaled by 256 (65536) and capped at 255 (65535); any hue.
void hsl_to_rgb_8(int h, int s, int l, unsigned char& r, unsigned char& g, unsigned char& b);
void hsl_to_rgb_8(int h, int s, int l, int& r, int& g, int& b);
void hsl_to_rgb_16(int h, int s, int l, float& r, float& g, float& b);
void hsl_to_rgb_16(int h, int s, int l, int& r, int& g, int& b);
void hsl_to_rgb_16(int h, int s, int l, unsigned short& r, unsigned short& g, unsigned short& b);
// Where the lightness does not allow the saturation, the lightness moves instead.
void hsl_to_rgb_16_keep_saturation(int h, int s, int l, unsigned short& r, unsigned short& g,
                                   unsigned short& b);

// Any hue (a NaN or infinite one counts as 0); channels are limited to 0..255.
rgb_colour hsv_to_rgb(float h, float s, float v);
rgb_colour hsv_to_rgb(int h, int s, int v);
std::uint32_t hsv_to_rgb_packed(float h, float s, float v);
std::uint32_t hsv_to_rgb_packed(int h, int s, int v);

// The image as ARGB32 with every byte multiplied by its own channel's component of colour
// (0..255 as 0..1), rounded; the caller's image is not changed.
QImage tint_image(QImage image, const QColor& colour);

}  // namespace kv
