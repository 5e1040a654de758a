#pragma once

#include <string>

// The suffix template with every keyword replaced, keyword by keyword in this order: "<size>"
// (width "x" height), "<quality>", "<x>", "<y>", "<width>", "<height>", "<longedge>". Case
// matters; after a replacement the search goes on behind the inserted text. UTF-8.
std::string expand_suffix(const std::string& suffix_template, int width, int height, int quality);

// An expanded suffix that keeps the output inside its folder and its name on one line: no "/"
// and no control character.
bool suffix_stays_in_folder(const std::string& expanded);
