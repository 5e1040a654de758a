#pragma once

#include <sstream>
#include <string>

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

}  // namespace fixture
