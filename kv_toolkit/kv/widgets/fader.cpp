/*
 * Implements the fader family: a QSlider whose integer position holds the value directly or, in
 * logarithmic mode, 100000 times its base-10 logarithm. set_value and the mouse handlers move it
 * and report through the callbacks. Each subclass paints one frame of a picture strip, or draws a
 * knob, and after painting reports the position if it differs from last_reported. That field is
 * shared by set_value and the paint code, so a silent move is not reported later by the repaint it
 * causes.
 */
#include "kv/widgets/fader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace kv {

namespace {
double position_value(int position) {
    return std::pow(10.0, position / 100000.0);
}
}  // namespace

fader::fader(double minimum, double maximum, double default_value, bool logarithmic,
             const QString& image_path)
    : QSlider(nullptr),
      image(image_path),
      default_value(default_value),
      last_reported(int(default_value)),
      logarithmic(logarithmic) {
    setFocusPolicy(Qt::NoFocus);
    setOrientation(Qt::Horizontal);
    // Minimum 1 and maximum 1000 give positions 0..300000; position 200000 stands for 100.
    if (logarithmic)
        setRange(int(std::log10(minimum) * 100000), int(std::log10(maximum) * 100000));
    else
        setRange(int(minimum), int(maximum));
    // No callback can be set yet, so this only places the slider at the default.
    set_value(float(default_value), true);
}

fader::fader(double minimum, double maximum, double default_value, bool logarithmic,
             const QString& image_path, const QString& disabled_image_path)
    : fader(minimum, maximum, default_value, logarithmic, image_path) {
    disabled_image = QImage(disabled_image_path);
}

float fader::current_value() const {
    return logarithmic ? float(position_value(value())) : float(value());
}

void fader::set_value(float v, bool notify) {
    if (logarithmic) {
        // Values outside the range the positions stand for are dropped without moving the slider.
        if (v < position_value(minimum()) || v > position_value(maximum())) return;
        // Compared after rounding to whole numbers: a fader showing 10 ignores a request for 10.3.
        if (std::lrint(position_value(value())) == std::lrint(v)) return;
        setValue(int(100000 * std::log10(double(v))));
    } else {
        // Linear positions are whole numbers: int(v) truncates, so 4.9 on a fader at 4 returns
        // here.
        if (int(v) == value()) return;
        if (v < minimum()) v = float(minimum());
        if (v > maximum()) v = float(maximum());
        setValue(int(v));
    }
    // A silent move marks the new position as reported; a notifying move passes on the requested
    // value, clamped in linear mode.
    if (!notify)
        last_reported = value();
    else if (on_value_changed)
        on_value_changed(v);
}

void fader::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    if (on_press) on_press(current_value());
}

void fader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (on_right_click)
            on_right_click(*event);
        else
            set_value(float(default_value), true);
    }
    if (event->button() == Qt::LeftButton && on_left_release) on_left_release(current_value());
    // These run on every release, whatever the button, in this order, and on_value_changed always
    // gets the final value.
    if (on_release) on_release(current_value());
    if (on_value_changed) on_value_changed(current_value());
    emit sliderReleased();
    QSlider::mouseReleaseEvent(event);
}

void fader::wheelEvent(QWheelEvent* event) {
    // Accepting without calling the base class keeps the wheel and keys from moving the slider,
    // and the event does not reach the parent.
    event->accept();
}
void fader::keyPressEvent(QKeyEvent* event) {
    event->accept();
}
void fader::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

int fader::picture_index() const {
    // An empty range has a single picture.
    if (maximum() == minimum()) return 0;
    // The fraction of the range is scaled to 0..120: range 0..100 at 50 gives frame 60.
    return int(float(value() - minimum()) / float(maximum() - minimum()) * 120.0f);
}

void fader::report_painted_position() {
    if (on_value_changed && last_reported != value()) on_value_changed(current_value());
    last_reported = value();
}

QSize fader_small::sizeHint() const {
    return QSize(81, 12);
}

void fader_small::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int x = 0, y = 0;
    if (paint_background) paint_background(p, x, y);
    const int k = picture_index();
    // Frames lie 32 pixels apart from y 10, so frame 60 is read from y 1930.
    p.drawImage(QRect(x, y, 81, 12), isEnabled() ? image : disabled_image,
                QRect(2, 10 + 32 * k, 81, 12));
    report_painted_position();
}

fader_normal_vertical::fader_normal_vertical(double minimum, double maximum, double default_value,
                                             bool logarithmic, bool center_mark)
    : fader(minimum, maximum, default_value, logarithmic,
            QString(":/gui/fader/fader_normal_%1center_mark_vertical.png")
                .arg(center_mark ? "" : "no_")) {
    setStyleSheet(
        "QSlider::groove:vertical{ width:14px;background:rgba(255,255,255, 64);margin:  0px   2px "
        "0px   0px;}QSlider::handle:vertical{height:35px;background:rgba(127,127,127,127);margin:  "
        "0px  -2px 0px   0px;}");
    setFixedSize(22, 230);
    setOrientation(Qt::Vertical);
}

void fader_normal_vertical::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int x = 0, y = 0;
    if (paint_background) paint_background(p, x, y);
    if (!isEnabled()) p.setOpacity(0.5);
    const int k = picture_index();
    // Frames lie 40 pixels apart from x 9; a disabled fader uses the same strip at half opacity.
    p.drawImage(QRect(x, y, 22, 230), image, QRect(9 + 40 * k, 10, 22, 230));
    report_painted_position();
}

fader_long_round::fader_long_round(double minimum, double maximum, double default_value,
                                   bool logarithmic, const QString& knob_image_path,
                                   const QString& label, float display_low, float display_mid,
                                   float display_high, int decimals,
                                   std::function<float(float)> display_map)
    : fader(minimum, maximum, default_value, logarithmic, knob_image_path),
      label(label),
      display_low(display_low),
      display_mid(display_mid),
      display_high(display_high),
      decimals(decimals),
      display_map(std::move(display_map)) {}

void fader_long_round::paintEvent(QPaintEvent*) {
    const int W = width(), H = height();
    const bool has_label = !label.isEmpty();
    const double lo = minimum(), hi = maximum();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    int x = 0, y = 0;
    if (paint_background) paint_background(p, x, y);
    const float t = hi == lo ? 0.0f : float(value() - lo) / float(hi - lo);
    if (!isEnabled()) p.setOpacity(0.5);

    if (has_label) {
        p.setPen(QColor(228, 228, 228));
        QFont font = p.font();
        font.setPixelSize(12);
        font.setWeight(75);
        p.setFont(font);
        float v = current_value();
        if (display_map) {
            v = display_map(v);
        } else if (display_low != display_high) {
            const float f = float((v - lo) / (hi - lo));
            v = f < 0.5f ? 2 * f * (display_mid - display_low) + display_low
                         : 2 * (f - 0.5f) * (display_high - display_mid) + display_mid;
        }
        p.drawText(QRectF(0, 0, W, H), label.arg(double(v), 0, 'f', decimals), QTextOption());
    }

    // K is the knob's diameter: the height less 25 pixels with the text row, or less 5 without it.
    const int K = has_label ? H - 25 : H - 5;
    const int mark_top = has_label ? 17 : -3;
    const QRect track = has_label ? QRect(1, 21, W - 2, H - 27) : QRect(1, 1, W - 2, H - 7);
    const int knob_top = has_label ? 20 : 0;

    QPen pen(QColor(80, 80, 80), 2.0);
    p.setPen(pen);
    const float d = hi == lo ? 0.0f : float((default_value - lo) / (hi - lo));
    // The mark sits under the knob's centre at the default: W 200, K 25 and d 0.5 give 87.5 + 12,
    // drawn at x 99.
    const int X = int(float(W - K) * d + float(K / 2));
    p.drawLine(X, mark_top, X, H);

    pen.setWidthF(1.0);
    p.setPen(pen);
    p.setBrush(QColor(56, 56, 56));
    p.drawRoundedRect(track, K / 2, K / 2);

    p.drawImage(QRect(int(float(W - K) * t), knob_top, K, K), image);

    // The report is posted rather than made during painting. The timer is tied to this widget, so
    // it is dropped if the widget goes first, and it reads the value current when it fires.
    if (on_value_changed && last_reported != value())
        QTimer::singleShot(1, this, [this] {
            if (on_value_changed) on_value_changed(current_value());
        });
    last_reported = value();
}

}  // namespace kv
