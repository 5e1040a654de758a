/*
 * Answers the application's style hints: both tool-tip timings come from fields that start as the
 * current style's values and the setter slots can change, a left click moves a slider straight to
 * the spot, and every other hint goes to the base style.
 */
#include "proxy_style.h"

#include <QApplication>

namespace kv {

// Read from the style in force when this object is built.
proxy_style::proxy_style()
    : QProxyStyle(nullptr),
      tooltip_delay(
          QApplication::style()->styleHint(SH_ToolTip_WakeUpDelay, nullptr, nullptr, nullptr)),
      tooltip_cooldown(QApplication::style()->styleHint(SH_ToolTip_FallAsleepDelay, nullptr,
                                                        nullptr, nullptr)) {}

int proxy_style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* return_data) const {
    switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return tooltip_delay;
        case SH_ToolTip_FallAsleepDelay:
            return tooltip_cooldown;
        case SH_Slider_AbsoluteSetButtons:
            return Qt::LeftButton;
        default:
            return QProxyStyle::styleHint(hint, option, widget, return_data);
    }
}

void proxy_style::set_tooltip_delay(int delay) {
    tooltip_delay = delay;
}

void proxy_style::set_tooltip_cooldown(int delay) {
    tooltip_cooldown = delay;
}

}  // namespace kv
