/*
 * Provides small Qt widget subclasses in the toolkit's dark look, mostly through style sheets set
 * in constructors or setters, plus two custom paint paths. label hands its whole painting to an
 * optional callback, and checkbox_flat draws its indicator from three loaded images over the
 * normal check box painting. clickable_label turns hover into an underline and a left press into
 * clicked(), keeping the press modifiers readable in the meantime. Every setStyleSheet call
 * replaces the widget's whole sheet.
 */
#include "kv/widgets/small_widgets.h"

#include <QMouseEvent>
#include <QPainter>

#include "kv/widgets/palette.h"

namespace kv {

label::label(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// With no callback, QLabel paints as usual; with one, nothing of QLabel is drawn, text included.
void label::paintEvent(QPaintEvent* event) {
    if (!paint) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paint(painter);
}

clickable_label::clickable_label(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// The whole sheet is rebuilt on every hover change, so a sheet set on this label from outside is
// replaced on the first enter or leave.
void clickable_label::set_decoration(const char* decoration) {
    setStyleSheet(QString("QLabel { text-decoration: %1; }QToolTip { border:1px solid "
                          "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }")
                      .arg(decoration));
}

void clickable_label::enterEvent(QEvent*) {
    if (underline_on_hover) set_decoration("underline");
}

void clickable_label::leaveEvent(QEvent*) {
    if (underline_on_hover) set_decoration("none");
}

// The base press handler is not called. pressed_modifiers is set before clicked() is emitted, so
// connected slots can read it; the release handler clears it to 0.
void clickable_label::mousePressEvent(QMouseEvent* event) {
    pressed_modifiers = int(event->modifiers());
    if (event->button() == Qt::LeftButton) emit clicked();
}

void clickable_label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    pressed_modifiers = 0;
}

checkbox::checkbox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void checkbox::set_style(int spacing, const QColor& indicator_colour, const QString& checked_image,
                         const QString& unchecked_image, const QColor& text_colour) {
    // The base rule is filled before any indicator text is appended; filled afterwards, each arg
    // would take the lowest placeholder left, including the %2 of the image rules.
    QString s = QString("QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);}") + palette::tool_tip_rule;
    s = s.arg(spacing).arg(text_colour.red()).arg(text_colour.green()).arg(text_colour.blue());
    // arg with two strings fills the lowest placeholder, %2, with the checked image and %3 with
    // the unchecked one; checked c.png and unchecked u.png give image:url(u.png) on both unchecked
    // states.
    if (!checked_image.isEmpty() && !unchecked_image.isEmpty()) {
        s += QString(
                 "QCheckBox::indicator:enabled:unchecked{image:url(%3);border:1px solid "
                 "rgb(99,99,99);width:14px;height:14px;}"
                 "QCheckBox::indicator:enabled:checked{image:url(%2);border:3px solid "
                 "rgb(255,255,255);width:10px;height:10px;}"
                 "QCheckBox::indicator:!enabled:unchecked{image:url(%3);border:1px solid "
                 "rgb(99,99,99);width:14px;height:14px;}"
                 "QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid "
                 "rgb(255,255,255);width:10px;height:10px;}")
                 .arg(checked_image, unchecked_image);
    } else if (!checked_image.isEmpty()) {
        s += QString(
                 "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
                 "QCheckBox::indicator:enabled:checked{image:url(%2);border:3px solid "
                 "rgb(255,255,255);width:10px;height:10px;}"
                 "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/"
                 "disabled_unchecked.png);}"
                 "QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid "
                 "rgb(255,255,255);width:10px;height:10px;}")
                 .arg(checked_image);
    } else if (indicator_colour == QColor(0, 0, 0, 0)) {
        // Transparent black selects the toolkit's own four images.
        s += "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
             "QCheckBox::indicator:enabled:checked{image:url(:/gui/checkbox/checked.png);}"
             "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/"
             "disabled_unchecked.png);}"
             "QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/"
             "disabled_checked.png);}";
    } else {
        // Any other colour fills the square with its alpha kept; both states end 16 pixels across,
        // 14 plus a 1-pixel border or 10 plus a 3-pixel white border.
        s += QString(
                 "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);border:1px "
                 "solid rgb(99,99,99);width:14px;height:14px;}"
                 "QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);border:3px "
                 "solid rgb(255,255,255);width:10px;height:10px;}")
                 .arg(indicator_colour.red())
                 .arg(indicator_colour.green())
                 .arg(indicator_colour.blue())
                 .arg(indicator_colour.alpha());
    }
    setStyleSheet(s);
}

checkbox_flat::checkbox_flat(const QString& text, const QString& checked_path,
                             const QString& unchecked_path, const QString& disabled_path,
                             QWidget* parent)
    : checkbox(text, parent),
      checked_image(checked_path),
      unchecked_image(unchecked_path),
      disabled_image(disabled_path) {}

// The checked image sets the aspect ratio for all three images, which are drawn 14 pixels high at
// the left edge, centred vertically, over what QCheckBox painted.
void checkbox_flat::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    // Without a checked image there is no aspect ratio to size the indicator by.
    if (checked_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = double(checked_image.width()) / double(checked_image.height());
    int w = int(r * 14), h = 14;
    // Very wide images are capped at 9999 pixels, with the height shrunk to keep the ratio; a 28 x
    // 14 image gives r 2 and a 28 x 14 box, far below the cap.
    if (r > 9999.0 / 14.0) {
        w = 9999;
        h = int(9999 / r);
    }
    const QImage& image =
        !isEnabled() ? disabled_image : (isChecked() ? checked_image : unchecked_image);
    p.drawImage(QRect(0, height() / 2 - h / 2, w, h), image);
}

radio::radio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // The tool-tip rule is appended after arg, so its text is never scanned for placeholders.
    setStyleSheet(
        QString("QRadioButton{spacing:%1px;}"
                "QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/unchecked.png);}"
                "QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/checked.png);}"
                "QRadioButton::indicator:!enabled:unchecked{image:url(:/gui/radio/"
                "disabled_unchecked.png);}"
                "QRadioButton::indicator:!enabled:checked{image:url(:/gui/radio/"
                "disabled_checked.png);}")
            .arg(4) +
        palette::tool_tip_rule);
}

// The selector kv--lineedit is how Qt style sheets name the class kv::lineedit. The border reads
// current_border_colour, which already equals border_colour because member initialisers run before
// the constructor body.
lineedit::lineedit(QWidget* parent) : QLineEdit(QString(), parent) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    const QString rgb = QString("%1,%2,%3")
                            .arg(current_border_colour.red())
                            .arg(current_border_colour.green())
                            .arg(current_border_colour.blue());
    setStyleSheet(QString("kv--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);  "
                          "  border: 1px solid rgb(%1);    selection-background-color:rgb(198,213,"
                          "210);    selection-color: #000;}kv--lineedit:disabled{    border: 1px "
                          "solid rgb(75,75,75);    background: rgb(47,47,47);    color: "
                          "rgb(100,100,100);}")
                      .arg(rgb) +
                  palette::tool_tip_rule);
}

panel::panel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // A QWidget subclass draws the frame of its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
}

}  // namespace kv
