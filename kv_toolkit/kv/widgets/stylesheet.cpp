/*
 * Keeps a widget's style sheet as a map from selector to name-value declarations, parsed by set
 * and written back by apply. Separately, update_style_sheet merges declarations into a widget's
 * current sheet text in place, keeping the sheet's order, while the map sorts by name.
 */
#include "kv/widgets/stylesheet.h"

#include <QWidget>

#include "kv/foundation/text.h"

namespace kv {
namespace qt {

stylesheet::stylesheet(const QString& text) {
    // operator[] creates the empty selector even when the text holds no declarations.
    selectors[std::string()];
    set(text.toUtf8().toStdString());
}

void stylesheet::set(const std::string& text) {
    declarations& own = selectors[std::string()];
    kv::for_each_split(
        text, ';',
        [&own](kv::array<char>& piece) {
            const std::vector<std::string> parts =
                kv::split(std::string(piece.data, piece.size), ':', 1);
            if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return;
            // A repeated name keeps its last value: "color:red;color:blue" leaves color blue.
            own[parts[0]] = parts[1];
        },
        0);
}

void stylesheet::apply(QWidget* widget) const {
    std::string text;
    // The empty selector sorts first, so bare declarations precede the blocks: {"": color red,
    // "QToolTip": border none} gives "color:red;QToolTip{border:none;}\n".
    for (const auto& selector : selectors) {
        if (selector.second.empty()) continue;
        const bool block = !selector.first.empty();
        if (block) text += selector.first + "{";
        for (const auto& declaration : selector.second)
            text += declaration.first + ":" + declaration.second + ";";
        if (block) text += "}\n";
    }
    widget->setStyleSheet(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void update_style_sheet(QWidget* widget, QString& declarations) {
    if (declarations.isEmpty()) return;
    // The final ';' lets every indexOf below find an end.
    if (!declarations.endsWith(QLatin1Char(';'))) declarations += QLatin1Char(';');
    QString sheet = widget->styleSheet();
    int i = 0;
    while (i < declarations.size()) {
        const int end = declarations.indexOf(QLatin1Char(';'), i);
        const QString declaration = declarations.mid(i, end - i + 1);
        // A declaration without a ':' has no name of its own: it is looked for whole.
        const int colon = declaration.indexOf(QLatin1Char(':'));
        // The ':' stays in the name, so "border" does not match "border-top:".
        const QString name = colon < 0 ? declaration : declaration.left(colon + 1);
        const int p = sheet.indexOf(name, 0, Qt::CaseSensitive);
        if (p < 0) {
            sheet += declaration;
        } else {
            // A found name without a later ';' runs to the end of the sheet.
            const int old_end = sheet.indexOf(QLatin1Char(';'), p);
            // Example: sheet "color:red;" and declaration "color:blue;" give p 0, old_end 9 and
            // length 10, so the sheet becomes "color:blue;".
            const int old_length = old_end < 0 ? sheet.size() - p : old_end - p + 1;
            if (sheet.midRef(p, old_length) != declaration)
                sheet.replace(p, old_length, declaration);
        }
        i = end + 1;
    }
    widget->setStyleSheet(sheet);
}

}  // namespace qt
}  // namespace kv
