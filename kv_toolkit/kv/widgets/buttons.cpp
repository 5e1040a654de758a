/*
 * Three push buttons: one that flashes a highlight after each release, one whose face is rendered
 * HTML, and one that callbacks paint and feed with drops. Style changes go through
 * qt::update_style_sheet with a string of declarations.
 */
#include "kv/widgets/buttons.h"

#include <QDragEnterEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTimer>

#include "kv/widgets/stylesheet.h"

namespace kv {

namespace {
void merge(QWidget* widget, const char* declarations) {
    QString text = declarations;
    qt::update_style_sheet(widget, text);
}
}  // namespace

button::button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    merge(this, "border:none;margin:2px 2px 2px 2px;");
    setFocusPolicy(Qt::NoFocus);
}

button::button(QWidget* parent, const QRect& area) : button(QString(), parent) {
    // adjusted(4, 4, 1, 1) moves the left and top edges in by 4 and the right and bottom edges out
    // by 1, so QRect(0, 0, 40, 30) becomes (4, 4, 37, 27).
    highlight_area = area.adjusted(4, 4, 1, 1);
}

void button::mouseReleaseEvent(QMouseEvent*) {
    // The base handler, which would raise the button again, does not run.
    setDown(false);
    if (highlight_area.isEmpty())
        merge(this, "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);");
    QTimer::singleShot(200, this, &button::deaktivate_highlight);
    highlighted = true;
    update();
    // These signals are emitted here rather than by the base handler, and clicked always carries
    // false.
    emit clicked(false);
    emit released();
    emit toggled(isChecked());
}

void button::deaktivate_highlight() {
    if (highlight_area.isEmpty()) merge(this, "border:none;margin:2px 2px 2px 2px;");
    highlighted = false;
    update();
}

void button::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (highlight_area.isEmpty() || !highlighted) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(222, 222, 222), 2));
    p.drawRect(highlight_area);
}

button_html::button_html(const QString& html, QWidget* parent) : button(parent, QRect()) {
    QTextDocument document;
    document.setHtml(html);
    // The pixmap matches the laid-out document size, truncated to whole pixels.
    const QSize size(int(document.size().width()), int(document.size().height()));
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        document.drawContents(&p, QRectF(pixmap.rect()));
    }
    setIcon(QIcon(pixmap));
    setIconSize(pixmap.size());
}

button_html::button_html(QWidget* parent) : button_html(QString(), parent) {}

void button_custom::paintEvent(QPaintEvent*) {
    if (!paint) return;
    QPainter p(this);
    paint(p);
}

void button_custom::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(event->proposedAction());
    event->accept();
}

void button_custom::dropEvent(QDropEvent* event) {
    if (on_drop)
        on_drop(event);
    else
        QWidget::dropEvent(event);
}

}  // namespace kv
