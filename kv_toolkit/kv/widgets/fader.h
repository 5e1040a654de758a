#pragma once

#include <QImage>
#include <QSlider>
#include <functional>

namespace kv {

// A slider over a floating-point value, linear or logarithmic (position = 100000 * log10(value)),
// with a default value that a right click restores. It reports through callbacks, and the wheel
// and the keyboard never move it.
class fader : public QSlider {
    Q_OBJECT
public:
    fader(double minimum, double maximum, double default_value, bool logarithmic,
          const QString& image_path);
    fader(double minimum, double maximum, double default_value, bool logarithmic,
          const QString& image_path, const QString& disabled_image_path);

    // Moves to the value unless it already shows it; notify reports the new value, otherwise the
    // position is recorded as reported.
    void set_value(float value, bool notify);
    // The value of the current position.
    float current_value() const;

    QImage image;
    QImage disabled_image;
    double default_value;
    int last_reported;
    bool logarithmic;

    std::function<void(QPainter&, int& x, int& y)> paint_background;
    std::function<void(float)> on_value_changed;
    std::function<void(float)> on_left_release;
    std::function<void(float)> on_press;
    std::function<void(float)> on_release;
    std::function<void(QMouseEvent&)> on_right_click;  // replaces the right-click reset

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    // Index 0..120 of the strip picture for the current position.
    int picture_index() const;
    // Reports the position once when it differs from the one reported last.
    void report_painted_position();
};

// Small horizontal fader drawn from an 81 x 12 strip, with a strip of its own when disabled.
class fader_small : public fader {
public:
    using fader::fader;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Tall vertical fader drawn from a 22 x 230 strip, with or without a centre mark.
class fader_normal_vertical : public fader {
public:
    fader_normal_vertical(double minimum, double maximum, double default_value, bool logarithmic,
                          bool center_mark);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Horizontal track with a round knob (the whole image) and an optional value text.
class fader_long_round : public fader {
public:
    // display_low == display_high turns the piecewise display scale off.
    fader_long_round(double minimum, double maximum, double default_value, bool logarithmic,
                     const QString& knob_image_path, const QString& label = QString(),
                     float display_low = 0, float display_mid = 0, float display_high = 0,
                     int decimals = 0, std::function<float(float)> display_map = {});

    QString label;  // "%1" is replaced by the displayed value; empty for no text
    float display_low;
    float display_mid;
    float display_high;
    int decimals;
    std::function<float(float)> display_map;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A vertical fader with an optional label above and below it.
class fader_normal_vertical_texts : public QWidget {
public:
    fader_normal_vertical_texts(double minimum, double maximum, double default_value,
                                bool logarithmic, bool center_mark, const QString& top_text,
                                const QString& bottom_text);

    fader_normal_vertical* fader;
};

}  // namespace kv
