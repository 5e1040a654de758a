#pragma once

#include <map>
#include <string>

#include <QString>

class QWidget;

namespace kv {
namespace qt {

// Declarations of a widget's style sheet by name, so that a later declaration of a name
// replaces an earlier one. The parser fills only the empty selector, which holds the
// declarations that apply to the widget itself.
class stylesheet {
public:
    using declarations = std::map<std::string, std::string>;

    explicit stylesheet(const QString& text = QString());

    // Reads "name:value;" pieces. Nothing is trimmed; a piece without a name or a value is
    // dropped.
    void set(const std::string& text);

    // Writes the map back as the widget's sheet: bare declarations sorted by name, then one
    // block per further selector.
    void apply(QWidget* widget) const;

    // Selector (UTF-8) to its declarations; the empty selector always exists.
    std::map<std::string, declarations> selectors;
};

// Replaces each declaration of the same name in the widget's sheet in its place, or appends
// it. Appends a ';' to the caller's text when it lacks a final one.
void update_style_sheet(QWidget* widget, QString& declarations);

}  // namespace qt
}  // namespace kv
