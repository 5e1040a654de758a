/*
 * Converts 8- and 16-bit RGB to and from HSV and HSL, and tints a QImage by a colour. HSV from RGB
 * goes through single-precision fractions; HSL works in integers, hue in thousandths of a degree
 * and saturation (as chroma over full scale) and lightness in 0 to 100000. HSL to RGB orders three
 * channel values by hue sector, and HSV to RGB shares sector_colour between its float and integer
 * forms.
 */
#include "kv/image/colour_space.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kv/image/float_to_int.h"

namespace kv {

namespace {

// Hue as a fraction of the full turn, saturation and value, in single precision.
struct hsv_fractions {
    float hue;
    float saturation;
    float value;
};

hsv_fractions hsv_of(unsigned char r8, unsigned char g8, unsigned char b8) {
    const float r = float(r8 / 255.0), g = float(g8 / 255.0), b = float(b8 / 255.0);
    float max, min, k, n;
    // Ties go to red, then green. Hue is k plus n over six chromas, fabs turning the negative sums
    // of the second and third branches positive: (0, 0, 255) gives k 2/3, 240 degrees.
    if (b > g && b > r) {
        max = b, min = std::min(g, r), k = -2.0f / 6.0f + 1.0f, n = r - g;
    } else if (b > g) {
        max = r, min = g, k = -1.0f, n = b - g;
    } else if (g > r) {
        max = g, min = std::min(b, r), k = -1.0f / 3.0f, n = r - b;
    } else {
        max = r, min = std::min(b, g), k = 0.0f, n = g - b;
    }
    const float chroma = max - min;
    // The 1e-20 terms keep grey and black from dividing by zero: a grey has n 0 too, so hue and
    // saturation 0.
    return {std::fabs(k + n / (6 * chroma + 1e-20f)), chroma / (1e-20f + max), max};
}

// Hue, chroma and lightness sum of integer channels; 64-bit products, truncating divisions.
struct hsl_parts {
    std::int64_t hue;
    std::int64_t chroma;
    std::int64_t sum;
};

hsl_parts hsl_of(std::int64_t r, std::int64_t g, std::int64_t b) {
    const std::int64_t max = std::max({r, g, b}), min = std::min({r, g, b});
    const std::int64_t c = max - min;
    std::int64_t hue = 0;
    if (c != 0) {
        // Green wins only when strictly greatest. Blue above red gives 180000 to 300000, red with
        // green above blue 0 to 60000, else 300000 to 360000, which pure red reaches.
        if (g > r && g > b)
            hue = 120000 + (b - r) * 60000 / c;
        else if (b > r)
            hue = 240000 + (r - g) * 60000 / c;
        else if (g > b)
            hue = (g - b) * 60000 / c;
        else
            hue = 360000 + (g - b) * 60000 / c;
    }
    return {hue, c, max + min};
}

// HSL to channels scaled by scale / 100000 and capped at top, in red, green, blue order.
void hsl_to_channels(int h, int s, int l, std::int64_t scale, std::int64_t top,
                     std::int64_t rgb[3]) {
    s = std::clamp(s, 0, 100000);
    l = std::clamp(l, 0, 100000);
    const int d = std::abs(l - 50000);
    // Caps chroma so max stays at most 100000 and min at least 0: l 80000 with s 100000 gives s
    // 40000, half-chroma 20000, max 100000, min 60000.
    if (s + 2 * d > 100000) s = 100000 - 2 * d;
    s >>= 1;
    int f = h % 360000;
    if (f < 0) f += 360000;
    const std::int64_t max = l + s, min = l - s;
    const std::int64_t k = f / 60000, r = f % 60000;
    const std::int64_t mid =
        k % 2 == 0 ? ((60000 - r) * min + r * max) / 60000 : (r * min + (60000 - r) * max) / 60000;
    // For 8 bits 100000 maps to 256, capped at 255, and 50000 to 128, so h 30000, s 100000, l
    // 50000 gives (255, 128, 0).
    const auto channel = [&](std::int64_t v) { return std::min(top, v * scale / 100000); };
    const std::int64_t hi = channel(max), md = channel(mid), lo = channel(min);
    const std::int64_t order[6][3] = {{hi, md, lo}, {md, hi, lo}, {lo, hi, md},
                                      {lo, md, hi}, {md, lo, hi}, {hi, lo, md}};
    // An exact multiple of 60000 goes to the lower sector; there mid equals max or min, so both
    // neighbours agree.
    const int sector = f <= 60000    ? 0
                       : f <= 120000 ? 1
                       : f <= 180000 ? 2
                       : f <= 240000 ? 3
                       : f <= 300000 ? 4
                                     : 5;
    std::copy_n(order[sector], 3, rgb);
}

// The channels of 8 or 16 bits, stored as C.
template <typename C>
void hsl_to_rgb_as(int h, int s, int l, int bits, C& r, C& g, C& b) {
    std::int64_t rgb[3];
    hsl_to_channels(h, s, l, std::int64_t(1) << bits, (std::int64_t(1) << bits) - 1, rgb);
    r = static_cast<C>(rgb[0]);
    g = static_cast<C>(rgb[1]);
    b = static_cast<C>(rgb[2]);
}

// p, x, c of a sector k to red, green, blue.
rgb_colour sector_colour(int k, unsigned char c, unsigned char x, unsigned char p) {
    switch (k) {
        case 0:
            return {{c, x, p}};
        case 1:
            return {{x, c, p}};
        case 2:
            return {{p, c, x}};
        case 3:
            return {{p, x, c}};
        case 4:
            return {{x, p, c}};
        default:
            return {{c, p, x}};
    }
}

std::uint32_t packed(const rgb_colour& c) {
    return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
}

}  // namespace

void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v) {
    const hsv_fractions f = hsv_of(r, g, b);
    h = int(double(f.hue) * 360);
    s = int(f.saturation * 100.0f);
    v = int(f.value * 100.0f);
}

void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v) {
    const hsv_fractions f = hsv_of(r, g, b);
    h = float(double(f.hue) * 360);
    s = f.saturation;
    v = f.value;
}

void rgb_to_hsl(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& l) {
    const hsl_parts p = hsl_of(r, g, b);
    h = int(p.hue);
    // Chroma over full scale, not over lightness: (255, 128, 0) gives h 30117, s 100000, l 50000.
    s = int(p.chroma * 100000 / 255);
    l = int(p.sum * 100000 / 510);
}

void rgb_to_hsl(unsigned short r, unsigned short g, unsigned short b, int& h, int& s, int& l) {
    const hsl_parts p = hsl_of(r, g, b);
    // Folds the 360000 of pure red (65535, 0, 0) to 0.
    h = p.hue > 359999 ? 0 : int(p.hue);
    s = int(p.chroma * 100000 / 65535);
    l = int(p.sum * 100000 / 131070);
}

void hsl_to_rgb_8(int h, int s, int l, unsigned char& r, unsigned char& g, unsigned char& b) {
    hsl_to_rgb_as(h, s, l, 8, r, g, b);
}

void hsl_to_rgb_8(int h, int s, int l, int& r, int& g, int& b) {
    hsl_to_rgb_as(h, s, l, 8, r, g, b);
}

void hsl_to_rgb_16(int h, int s, int l, float& r, float& g, float& b) {
    hsl_to_rgb_as(h, s, l, 16, r, g, b);
}

void hsl_to_rgb_16(int h, int s, int l, int& r, int& g, int& b) {
    hsl_to_rgb_as(h, s, l, 16, r, g, b);
}

void hsl_to_rgb_16(int h, int s, int l, unsigned short& r, unsigned short& g, unsigned short& b) {
    hsl_to_rgb_as(h, s, l, 16, r, g, b);
}

void hsl_to_rgb_16_keep_saturation(int h, int s, int l, unsigned short& r, unsigned short& g,
                                   unsigned short& b) {
    s = std::clamp(s, 0, 100000);
    l = std::clamp(l, 0, 100000);
    // Keeps the saturation and moves the lightness instead: s 100000 with l 80000 becomes l 50000.
    if (s + 2 * std::abs(l - 50000) > 100000) l = l <= 50000 ? s >> 1 : 100000 - (s >> 1);
    hsl_to_rgb_16(h, s, l, r, g, b);
}

rgb_colour hsv_to_rgb(float h, float s, float v) {
    const float c = v * 255;
    if (s <= 0) {
        const unsigned char grey = saturated_byte(truncated(c));
        return {{grey, grey, grey}};
    }
    // A negative hue is brought into 0 to 360; the second fmod folds the 360 that -360 gives.
    if (!std::isfinite(h)) h = 0;
    if (h < 0) h = std::fmod(h, 360.0f) + 360;
    const float d = std::fmod(h, 360.0f);
    const int k = std::min(truncated(d / 60), 5);
    const float e = std::fmod(d, 60.0f);
    const float p = (255 - s * 255) * c / 255;
    // x falls from c to p across an odd sector and rises in an even one: h 20, s 1, v 1 gives e
    // 20, x 85, p 0, so (255, 85, 0).
    const float x =
        k % 2 != 0 ? (255 - s * 255 * e / 60) * c / 255 : (255 - s * 255 * (60 - e) / 60) * c / 255;
    return sector_colour(k, saturated_byte(rounded(c)), saturated_byte(rounded(x)),
                         saturated_byte(rounded(p)));
}

rgb_colour hsv_to_rgb(int h, int s, int v) {
    s = std::clamp(s, 0, 100);
    v = std::clamp(v, 0, 100);
    const int c = v * 255 / 100;
    if (s <= 0) return {{saturated_byte(c), saturated_byte(c), saturated_byte(c)}};
    h %= 360;
    if (h < 0) h += 360;
    const int k = h / 60, r = h % 60;
    // Saturation rescaled to 0 to 255; the same arithmetic in truncating integers gives (255, 85,
    // 0) for h 20, s 100, v 100.
    const int e = s * 255 / 100;
    const int p = (255 - e) * c / 255;
    const int x = k % 2 != 0 ? (255 - r * e / 60) * c / 255 : (255 - (60 - r) * e / 60) * c / 255;
    return sector_colour(k, saturated_byte(c), saturated_byte(x), saturated_byte(p));
}

std::uint32_t hsv_to_rgb_packed(float h, float s, float v) {
    return packed(hsv_to_rgb(h, s, v));
}

std::uint32_t hsv_to_rgb_packed(int h, int s, int v) {
    return packed(hsv_to_rgb(h, s, v));
}

QImage tint_image(QImage image, const QColor& colour) {
    // Gives the 4-byte layout the factors assume; image is a by-value copy, so the caller's is
    // unchanged.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Bytes blue, green, red, alpha in memory, each scaled by its own channel.
    const float factor[4] = {float(colour.blue()) / 255.0f, float(colour.green()) / 255.0f,
                             float(colour.red()) / 255.0f, float(colour.alpha()) / 255.0f};
    for (int y = 0; y < image.height(); ++y) {
        unsigned char* p = image.scanLine(y);
        // A byte of 200 under a red of 128 becomes about 100.
        for (int i = 0; i < image.width() * 4; ++i)
            p[i] = saturated_byte(rounded(std::min(255.0f, float(p[i]) * factor[i % 4])));
    }
    return image;
}

}  // namespace kv
