/*
 * Combo box variants: one that can swallow wheel events and reports clicks, and one painted by a
 * callback that toggles a member panel placed under it in its window. A line edit selects all of
 * its text on focus. Helper functions give scroll bars and progress bars the fusion style and dark
 * sheets.
 */
#include "kv/widgets/combobox.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWheelEvent>

namespace kv {

combobox::combobox(QWidget* parent) : QComboBox(parent) {}

void combobox::wheelEvent(QWheelEvent* event) {
    if (ignore_wheel) {
        // Accepting the event stops the wheel here, so neither the current item nor a parent
        // scroll area reacts.
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void combobox::mouseReleaseEvent(QMouseEvent* event) {
    QComboBox::mouseReleaseEvent(event);
    emit clicked();
}

button_combobox::button_combobox(QWidget* parent) : QComboBox(parent) {
    // The panel starts hidden, so the first showPopup opens it.
    popup.hide();
}

button_combobox::~button_combobox() {
    // The panel is a member: take it out of the window's children before it is destroyed.
    popup.setParent(nullptr);
}

void button_combobox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (paint) paint(p);
}

void button_combobox::mousePressEvent(QMouseEvent* event) {
    QComboBox::mousePressEvent(event);
    emit clicked();
    update();
}

void button_combobox::showPopup() {
    QComboBox::showPopup();
    // skip_popup_once lets a single call open only the base list, leaving the panel as it is.
    if (skip_popup_once) {
        skip_popup_once = false;
        update();
        return;
    }
    if (popup.isHidden()) {
        QWidget* top = window();
        adopt_popup(top);
        // This is the box's bottom-left corner in window coordinates, moved up one pixel so the
        // panel overlaps the bottom edge.
        popup.move(mapTo(top, QPoint(0, height() - 1)));
        popup.show();
        popup.raise();
    } else {
        // A second call closes both the panel and the base list.
        popup.hide();
        QComboBox::hidePopup();
        update();
    }
    update();
}

void button_combobox::adopt_popup(QWidget* top) {
    if (popup.parentWidget() == top) return;
    // This drops the destroyed-signal link to the previous window; with no earlier link it does
    // nothing.
    disconnect(window_watch);
    popup.setParent(top);
    // A window deletes its children in the order of its child list, which raise() and moves
    // between windows change: the panel, a member, leaves the window before that happens.
    window_watch = connect(top, &QObject::destroyed, this, [this] { popup.setParent(nullptr); });
}

void combobox_lineedit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The call is deferred to the event loop, so the selection is made after the current focus
    // handling has run.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

namespace qt {

namespace {
const char* const vertical_scroll_bar_style =
    "QScrollBar:vertical {    border: none;    background-color:rgb(47,47,47);    width:11px;    "
    "    margin: 0px 0px 0px 0px;}QScrollBar::handle:vertical {    border: 1px solid black;    "
    "border-radius: 5px;    background: rgb(0,0,0);    min-height: 20px;}"
    "QScrollBar::add-line:vertical {    background: black;    height: 0px;    "
    "subcontrol-position: bottom;    subcontrol-origin: margin;}QScrollBar::sub-line:vertical {  "
    "  background: black;    height: 0px;    subcontrol-position: top;    subcontrol-origin: "
    "margin;}";
const char* const horizontal_scroll_bar_style =
    "QScrollBar:horizontal {    border: none;    background-color:rgb(47,47,47);    height:11px;  "
    "      margin: 0px 0px 0px 0px;}QScrollBar::handle:horizontal {    border: 1px solid black;  "
    "  border-radius: 5px;    background: rgb(0,0,0);    min-width: 20px;}"
    "QScrollBar::add-line:horizontal {    background: black;    width: 0px;    "
    "subcontrol-position: left;    subcontrol-origin: margin;}QScrollBar::sub-line:horizontal {  "
    "  background: black;    width: 0px;    subcontrol-position: right;    subcontrol-origin: "
    "margin;}";
const char* const progress_bar_style =
    "QProgressBar{    color: rgb(198,213,210);    background-color: rgb(47,47,47);    border: 2px "
    "solid rgb(55,63,61);    border-radius: 4px;    text-align: center;}QProgressBar::chunk{    "
    "background-color: rgb(91,91,91);    width: 5px}";
}  // namespace

void style_scroll_bars(QAbstractScrollArea* area) {
    QStyle* style = QStyleFactory::create("fusion");
    // One style object serves both bars and is owned by the area, so it is deleted along with it.
    style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
    area->verticalScrollBar()->setStyleSheet(vertical_scroll_bar_style);
    area->horizontalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyleSheet(horizontal_scroll_bar_style);
}

void style_progress_bar(QWidget* widget) {
    // Each call creates its own style object, owned by the widget.
    QStyle* style = QStyleFactory::create("fusion");
    style->setParent(widget);
    widget->setStyle(style);
    widget->setStyleSheet(progress_bar_style);
}

}  // namespace qt
}  // namespace kv
