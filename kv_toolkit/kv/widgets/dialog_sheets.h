#pragma once

#include <QString>

#include "kv/widgets/palette.h"

namespace kv {

// Style-sheet rules shared by the toolkit's dialogs and the program's settings dialog.
namespace dialog_sheets {

// Padding of a combo box list's items.
inline QString combo_item_padding() {
    return QStringLiteral("QComboBox QAbstractItemView::item{padding-left:0.5em;}");
}

// The combo box's arrow, the tool tip and a thin vertical scroll bar: the rules that end the
// dialogs' sheets.
inline QString arrow_tool_tip_scroll_bar() {
    return QStringLiteral("QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}") +
           QLatin1String(palette::tool_tip_rule) +
           QStringLiteral(
               "QScrollBar:vertical{border: none; background-color:rgb(47,47,47); width:11px; "
               "margin: 0px 0px 0px 0px; }"
               "QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; "
               "background: rgb(0,0,0); min-height: 20px;}"
               "QScrollBar::add-line:vertical{background: black; height: 0px; "
               "subcontrol-position: bottom; subcontrol-origin: margin;}"
               "QScrollBar::sub-line:vertical{background: black; height: 0px; "
               "subcontrol-position: top; subcontrol-origin: margin;}");
}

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

// A dark combo box: the box, its list (item_view_extra closes the list's rule), the list's
// item padding and the drop-down button.
inline QString dark_combo_box(const QString& item_view_extra) {
    return QStringLiteral(
               "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;"
               "selection-background-color:rgb(200,210,200);font-size:12px;"
               "background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);"
               "selection-color:#000;}"
               "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;"
               "selection-background-color:rgb(200,210,200);background-color:rgb(36,36,36);"
               "border: 1px solid rgb(99,99,99);selection-color:#000;") +
           item_view_extra + QStringLiteral("}") + combo_item_padding() +
           QStringLiteral(
               "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);"
               "border-width:0px;border-left:1px solid rgb(99,99,99);}");
}

}  // namespace dialog_sheets
}  // namespace kv
