#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <sstream>
#include <string>

#include "kv/image/store_freeimage.h"

namespace fixture {

// The lines of text on standard error that say a file did not load ("Can't load ..."), each
// with its line break: libtiff adds lines of its own about a TIFF's tags, and the loader others
// that name no failure.
inline std::string load_lines(const std::string& text) {
    std::istringstream in(text);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't load ", 0) == 0) lines += line + "\n";
    return lines;
}

// Loads bytes from memory, as a paste does, expecting it refused with "Can't load image. Its "
// and the rest of its line where rest is not empty, else loaded without a line.
inline void expect_memory_load(const QByteArray& bytes, const std::string& rest) {
    testing::internal::CaptureStderr();
    kv::image_freeimage from_memory;
    from_memory.loadFromData(bytes, exif_tag_map());
    EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
              rest.empty() ? "" : "Can't load image. Its " + rest);
    EXPECT_EQ(from_memory.is_valid(), rest.empty());
}

}  // namespace fixture
