#pragma once

#include <QString>

namespace kv {

// Style-sheet rules shared by the message boxes and the input dialogs.
namespace dialog_sheets {

// Dark push buttons drawn with image borders.
inline QString dark_buttons() {
    return QStringLiteral(
        "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; "
        "padding-bottom: 0.25ex; border-style:none;border-width:3px;"
        "border-image:url(:/gui/button/dark_normal.png) 3 stretch;}"
        "QAbstractButton::pressed{border-style:none;border-width:3px;"
        "border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}");
}

// Hover and disabled text of buttons.
inline QString button_states() {
    return QStringLiteral(
        "QAbstractButton::hover{color:#f0f0f0;}"
        "QAbstractButton::disabled{color:rgba(129,136,133,50%);}");
}

}  // namespace dialog_sheets
}  // namespace kv
