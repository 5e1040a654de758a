#pragma once

#include <sstream>
#include <string>

// The loader's own lines of a text the tests captured from standard error: libtiff adds lines of
// its own about a TIFF's tags, and the loader others that name no failure.
inline std::string load_lines(const std::string& text) {
    std::istringstream in(text);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't load ", 0) == 0) lines += line + "\n";
    return lines;
}
