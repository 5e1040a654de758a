/*
 * Tests the combobox widgets. kv::combobox can refuse wheel turns and emits clicked on any
 * release. kv::button_combobox toggles a panel member named popup inside its window;
 * skip_popup_once suppresses one opening, and painting goes through a paint callback.
 * combobox_lineedit selects all of its text when it gains focus. The kv::qt style functions give
 * scroll bars and progress bars a Fusion style and fixed style sheets. The popup tests check
 * ownership closely because the panel lives inside the box object yet is shown as a child of the
 * box's window.
 */
#include "kv/widgets/combobox.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>
#include <functional>

#include "qt_print.h"

namespace {

// Sends a synthetic vertical wheel event at the widget's centre. A delta of -120 is one notch
// downwards, which on a combo box selects the next item.
void turn_wheel(QWidget* w, int delta) {
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

TEST(combobox, wheel_is_refused_only_when_asked) {
    QWidget window;
    kv::combobox box(&window);
    box.addItems({"a", "b", "c"});
    box.setCurrentIndex(1);
    window.show();
    // With ignore_wheel set, the index stays at 1. Once it is cleared, the same notch moves the
    // index from 1 to 2.
    box.ignore_wheel = true;
    turn_wheel(&box, -120);
    EXPECT_EQ(box.currentIndex(), 1);
    box.ignore_wheel = false;
    turn_wheel(&box, -120);
    EXPECT_EQ(box.currentIndex(), 2);
}

TEST(combobox, every_release_emits_clicked) {
    kv::combobox box;
    box.addItems({"a", "b"});
    QSignalSpy clicked(&box, &kv::combobox::clicked);
    // Each release counts with no press before it, whatever the mouse button, giving 2.
    QTest::mouseRelease(&box, Qt::RightButton);
    QTest::mouseRelease(&box, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(button_combobox, show_popup_toggles_the_panel) {
    QWidget window;
    window.resize(200, 200);
    auto* box = new kv::button_combobox(&window);
    box->setGeometry(10, 20, 80, 24);
    box->addItem("x");
    int painted = 0;
    box->paint = [&](QPainter&) { ++painted; };
    window.show();

    // skip_popup_once swallows exactly one showPopup call and then resets itself.
    box->skip_popup_once = true;
    box->showPopup();
    EXPECT_FALSE(box->skip_popup_once);
    EXPECT_TRUE(box->popup.isHidden());

    box->showPopup();
    EXPECT_TRUE(box->popup.isVisible());
    EXPECT_EQ(box->popup.parentWidget(), &window);
    // The panel is placed in window coordinates just below the box: x is 10 and y is 20 + 24 - 1 =
    // 43, which overlaps the box's bottom pixel row.
    EXPECT_EQ(box->popup.pos(), QPoint(10, 20 + 24 - 1));
    // A second call while the panel is open hides it again.
    box->showPopup();
    EXPECT_TRUE(box->popup.isHidden());

    // grab forces a paint, which must go through the paint callback.
    box->grab();
    EXPECT_GT(painted, 0);

    // The panel is a member of the box: deleting the box first must not leave it in the window.
    box->showPopup();
    delete box;
    // The search is recursive, so a leftover panel anywhere in the window would be found.
    EXPECT_TRUE(window.findChildren<kv::button_combobox::combo_box_widget*>().isEmpty());
}

// A window deletes its children in list order; the panel, a member of the box, must have left
// the window by then, also when the box came after it in that order (raised, as every layout
// pass does, or moved into another window).
TEST(button_combobox, window_never_deletes_the_panel) {
    // Each case names a change made after the panel is shown and runs with a fresh window.
    struct order_case {
        const char* what;
        std::function<void(kv::button_combobox*, QWidget* other)> after_show;
    };
    const order_case cases[] = {
        {"box raised above the panel", [](kv::button_combobox* box, QWidget*) { box->raise(); }},
        {"box moved into another window",
         [](kv::button_combobox* box, QWidget* other) { box->setParent(other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* window = new QWidget;
        QWidget other;
        // QPointer turns null if the box dies with the window. That happens in the raised case,
        // where the box stays a child of the window. The panel checks run only when the box
        // survives, as in the moved case.
        QPointer<kv::button_combobox> box = new kv::button_combobox(window);
        box->addItem("x");
        window->show();
        box->showPopup();
        // Precondition: the shown panel sits in the box's original window.
        ASSERT_EQ(box->popup.parentWidget(), window);
        c.after_show(box, &other);
        delete window;
        if (box) {
            // After that window is gone, the surviving box's panel has no parent left.
            EXPECT_EQ(box->popup.parentWidget(), nullptr);
            box->showPopup();  // shown again, now in the box's new window
            EXPECT_EQ(box->popup.parentWidget(), &other);
        }
    }
}

TEST(button_combobox, press_emits_clicked) {
    kv::button_combobox box;
    QSignalSpy clicked(&box, &kv::button_combobox::clicked);
    box.skip_popup_once = true;  // the press opens the popup; keep the panel closed
    QTest::mousePress(&box, Qt::LeftButton);
    // The press alone, before any release, emits clicked once.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(combobox_lineedit, focus_selects_everything) {
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* edit = new kv::combobox_lineedit(&window);
    edit->setText("hello world");
    edit->move(0, 40);
    window.show();
    // The window is made active so that focus changes deliver focus-in events to the edit.
    QApplication::setActiveWindow(&window);
    other->setFocus();
    // Focus starts elsewhere with no selection, so any selection afterwards comes from focusing
    // the edit.
    edit->deselect();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Pending events are processed first, so a selection made later in the event loop is also
    // seen.
    QApplication::processEvents();
    EXPECT_EQ(edit->selectedText(), "hello world");
    other->setFocus();
    edit->deselect();
    // The same must hold for keyboard focus, with no mouse involved.
    edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(edit->selectedText(), "hello world");
}

TEST(style_functions, scroll_bars_and_progress_bar) {
    QTextEdit area;
    area.resize(100, 100);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kv::qt::style_scroll_bars(&area);
    QScrollBar* v = area.verticalScrollBar();
    QScrollBar* h = area.horizontalScrollBar();
    // The style is expected as the area's only direct QStyle child, so the area owns it; its
    // object name identifies Fusion.
    const auto styles = area.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(styles.size(), 1);
    EXPECT_EQ(styles[0]->objectName(), "fusion");
    EXPECT_EQ(v->styleSheet(),
              "QScrollBar:vertical {    border: none;    background-color:rgb(47,47,47);    "
              "width:11px;        margin: 0px 0px 0px 0px;}QScrollBar::handle:vertical {    "
              "border: 1px solid black;    border-radius: 5px;    background: rgb(0,0,0);    "
              "min-height: 20px;}QScrollBar::add-line:vertical {    background: black;    "
              "height: 0px;    subcontrol-position: bottom;    subcontrol-origin: "
              "margin;}QScrollBar::sub-line:vertical {    background: black;    height: 0px;    "
              "subcontrol-position: top;    subcontrol-origin: margin;}");
    EXPECT_EQ(h->styleSheet(),
              "QScrollBar:horizontal {    border: none;    background-color:rgb(47,47,47);    "
              "height:11px;        margin: 0px 0px 0px 0px;}QScrollBar::handle:horizontal {    "
              "border: 1px solid black;    border-radius: 5px;    background: rgb(0,0,0);    "
              "min-width: 20px;}QScrollBar::add-line:horizontal {    background: black;    "
              "width: 0px;    subcontrol-position: left;    subcontrol-origin: "
              "margin;}QScrollBar::sub-line:horizontal {    background: black;    width: 0px;    "
              "subcontrol-position: right;    subcontrol-origin: margin;}");
    area.show();
    // These sizes of 11 follow from the width and height set in the two sheets.
    EXPECT_EQ(v->sizeHint().width(), 11);
    EXPECT_EQ(h->sizeHint().height(), 11);
    // No arrow buttons: the groove spans the whole bar.
    QStyleOptionSlider option;
    option.initFrom(v);
    option.orientation = Qt::Vertical;
    option.maximum = 100;
    option.rect = QRect(0, 0, 11, 80);
    EXPECT_EQ(v->style()
                  ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, v)
                  .height(),
              0);

    QProgressBar bar;
    kv::qt::style_progress_bar(&bar);
    // The progress bar likewise gets a Fusion style of its own as a direct child.
    const auto bar_styles = bar.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(bar_styles.size(), 1);
    EXPECT_EQ(bar_styles[0]->objectName(), "fusion");
    EXPECT_EQ(bar.styleSheet(),
              "QProgressBar{    color: rgb(198,213,210);    background-color: rgb(47,47,47);    "
              "border: 2px solid rgb(55,63,61);    border-radius: 4px;    text-align: "
              "center;}QProgressBar::chunk{    background-color: rgb(91,91,91);    width: 5px}");
}

}  // namespace
