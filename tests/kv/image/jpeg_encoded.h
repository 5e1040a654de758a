#pragma once

// Pictures encoded by libjpeg itself, as its cjpeg encodes them: real entropy-coded data of
// either process and coding, grey, YCbCr or CMYK. Needs libjpeg.

#include <string>

namespace jpeg_encoded {

struct coding {
    int width = 40, height = 24;
    // 1 grey; 3 RGB, written as YCbCr with its chroma halved both ways; 4 CMYK, with Adobe's APP14.
    int components = 3;
    bool progressive = false;  // libjpeg's own progression of scans
    bool arithmetic = false;
    bool restarts = false;  // a restart marker after every MCU
    std::string icc;        // an ICC profile, written in APP2 segments when not empty
};

// Noise, each sample in turn from a Mersenne twister seeded 7, encoded at quality 95: data full
// of stuffed zeros.
std::string noise(const coding& c);

}  // namespace jpeg_encoded
