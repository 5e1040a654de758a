/*
 * Expands a suffix template's keywords into the output's numbers, and checks that the expanded
 * text keeps the output's name inside its folder and on one line.
 */
#include "batch_output_name.h"

#include <QString>

#include <algorithm>
#include <utility>

std::string expand_suffix(const std::string& suffix_template, int width, int height, int quality) {
    const std::pair<const char*, int> keywords[] = {
        {"<quality>", quality}, {"<x>", width},       {"<y>", height},
        {"<width>", width},     {"<height>", height}, {"<longedge>", std::max(width, height)},
    };
    const auto replace_all = [](std::string& text, const std::string& keyword,
                                const std::string& value) {
        // The search resumes behind the inserted value, so digits already put in are never
        // searched again; with width 800, "<x><x>" becomes "800800".
        for (std::size_t at = text.find(keyword); at != std::string::npos;
             at = text.find(keyword, at + value.size())) {
            text.replace(at, keyword.size(), value);
        }
    };
    std::string text = suffix_template;
    // With width 800 and height 600, "_<size>" becomes "_800x600".
    replace_all(text, "<size>", std::to_string(width) + "x" + std::to_string(height));
    for (const auto& [keyword, value] : keywords) replace_all(text, keyword, std::to_string(value));
    return text;
}

bool suffix_stays_in_folder(const std::string& expanded) {
    const QString text = QString::fromUtf8(expanded.data(), int(expanded.size()));
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        // A "/" would lead into another folder; a newline or tab is in Other_Control.
        return c == QLatin1Char('/') || c.category() == QChar::Other_Control;
    });
}
