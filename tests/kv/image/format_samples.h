#pragma once

// One small valid file of every format the program reads, written into a folder: by FreeImage
// where it writes the format, by ImageMagick (/usr/bin/convert) where it does not, by hand
// where neither does. Every file loads with FreeImage. Shared by the tests and the benchmarks.

#include <QString>

#include <vector>

namespace samples {

// The picture's size: 40 x 32 (DXT blocks of DDS are 4 x 4), but for PCD, whose base image is
// always 768 x 512, and KOALA, always 320 x 200.
constexpr int sample_width = 40;
constexpr int sample_height = 32;

struct format_sample {
    QString suffix;  // lower case, as in the program's name patterns ("jpg", "targa", ...)
    QString path;    // folder/sample.<suffix>
};

// One file for each name pattern that the tools here can make, in the patterns' order; empty
// when a tool failed (after a failed expectation).
std::vector<format_sample> write_format_samples(const QString& folder);

// The sample of the suffix among samples, or nullptr.
const format_sample* find_sample(const std::vector<format_sample>& samples, const QString& suffix);

}  // namespace samples
