#pragma once

#include <QProxyStyle>

namespace kv {

// The application's style: the default style with a tool-tip delay of its own and sliders
// that jump to a left click.
class proxy_style : public QProxyStyle {
    Q_OBJECT

public:
    // Both delays start as the style in force has them.
    proxy_style();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* return_data = nullptr) const override;

    int tooltip_delay;     // ms before a tool tip shows
    int tooltip_cooldown;  // SH_ToolTip_FallAsleepDelay, ms

public slots:
    void set_tooltip_delay(int delay);
    void set_tooltip_cooldown(int delay);
};

}  // namespace kv
