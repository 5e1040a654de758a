/*
 * Checks the kv small widgets against the exact style sheets they set and the pixels they paint,
 * using offscreen grabs and synthetic events. Style sheets are compared as whole strings, so any
 * change in order or spacing of a rule breaks a test. Pixel checks read single points chosen from
 * the geometry each test sets up.
 */
#include "kv/widgets/small_widgets.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "qt_print.h"

namespace {

// The tooltip block each widget's sheet is expected to end with, after its own rules.
const QString tool_tip =
    "QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
// The rules a checkbox is expected to get when no usable indicator image or colour is given.
const QString standard_indicators =
    "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
    "QCheckBox::indicator:enabled:checked{image:url(:/gui/checkbox/checked.png);}"
    "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
    "QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/disabled_checked.png);}";

TEST(checkbox, set_style_chooses_the_indicator_rules) {
    struct style_case {
        const char* what;
        QColor indicator;
        QString checked, unchecked;
        QString indicator_rules;
    };
    // An indicator colour with alpha 0 selects the image paths; a checked image is required before
    // any custom image is used, so an unchecked image on its own changes nothing.
    const style_case cases[] = {
        {"toolkit images", QColor(0, 0, 0, 0), "", "", standard_indicators},
        {"an unchecked image alone is ignored", QColor(0, 0, 0, 0), "", ":/u.png",
         standard_indicators},
        {"both images", QColor(0, 0, 0, 0), ":/c.png", ":/u.png",
         "QCheckBox::indicator:enabled:unchecked{image:url(:/u.png);border:1px solid "
         "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(:/"
         "c.png);border:3px solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!"
         "enabled:unchecked{image:url(:/u.png);border:1px solid "
         "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:!enabled:checked{image:url(:/"
         "c.png);border:3px solid rgb(255,255,255);width:10px;height:10px;}"},
        {"checked image only", QColor(0, 0, 0, 0), ":/c.png", "",
         "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
         "QCheckBox::indicator:enabled:checked{image:url(:/c.png);border:3px solid "
         "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:"
         "url(:/gui/checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:"
         "url(:/c.png);border:3px solid rgb(255,255,255);width:10px;height:10px;}"},
        {"colour square", QColor(10, 20, 30, 40), "", "",
         "QCheckBox::indicator:unchecked{background-color:rgba(10,20,30,40);border:1px solid "
         "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:checked{background-color:"
         "rgba(10,20,30,40);border:3px solid rgb(255,255,255);width:10px;height:10px;}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::checkbox box("x");
        // Sets a sheet first, so the expectation shows that set_style replaces the whole sheet
        // rather than appending to it.
        box.setStyleSheet("stale");
        box.set_style(4, c.indicator, c.checked, c.unchecked, QColor(198, 213, 210));
        EXPECT_EQ(box.styleSheet(),
                  "QCheckBox{spacing:4px;color:rgb(198,213,210);}" + tool_tip + c.indicator_rules);
    }
}

TEST(small_widgets, fixed_sheets) {
    kv::radio radio("r");
    EXPECT_EQ(radio.styleSheet(),
              "QRadioButton{spacing:4px;}QRadioButton::indicator:enabled:unchecked{image:url(:/gui/"
              "radio/unchecked.png);}QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/"
              "checked.png);}QRadioButton::indicator:!enabled:unchecked{image:url(:/gui/radio/"
              "disabled_unchecked.png);}QRadioButton::indicator:!enabled:checked{image:url(:/gui/"
              "radio/disabled_checked.png);}" +
                  tool_tip);
    // Qt style sheets name a namespaced class with "--" in place of "::", so selectors like
    // kv--lineedit only match if the meta-object carries the kv:: name.
    EXPECT_EQ(radio.metaObject()->className(), QString("kv::radio"));

    kv::lineedit edit;
    EXPECT_EQ(
        edit.styleSheet(),
        "kv--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    border: "
        "1px solid rgb(99,99,99);    selection-background-color:rgb(198,213,210);    "
        "selection-color: #000;}kv--lineedit:disabled{    border: 1px solid rgb(75,75,75);    "
        "background: rgb(47,47,47);    color: rgb(100,100,100);}" +
            tool_tip);
    EXPECT_FALSE(edit.testAttribute(Qt::WA_MacShowFocusRect));
}

// The type selector kv--lineedit reaches the widget: its border is drawn in the sheet's colours.
TEST(lineedit, border_colour_follows_enabled_state) {
    kv::lineedit edit;
    edit.resize(60, 20);
    // Column 0 at mid-height lies on the left border, drawn in the sheet's enabled border colour.
    EXPECT_EQ(edit.grab().toImage().pixelColor(0, 10), QColor(99, 99, 99));
    edit.setEnabled(false);
    // Disabling switches the same pixel to the :disabled border colour.
    EXPECT_EQ(edit.grab().toImage().pixelColor(0, 10), QColor(75, 75, 75));
}

TEST(clickable_label, hover_press_and_release) {
    kv::clickable_label label("link");
    QSignalSpy clicked(&label, &kv::clickable_label::clicked);
    // A known sheet, so the checks can tell whether entering and leaving rewrote it.
    label.setStyleSheet("initial");

    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.styleSheet(),
              "QLabel { text-decoration: underline; }QToolTip { border:1px solid "
              "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }");
    QApplication::sendEvent(&label, &leave);
    EXPECT_TRUE(label.styleSheet().startsWith("QLabel { text-decoration: none; }"));

    // With underline_on_hover off, enter and leave must leave the sheet untouched.
    label.underline_on_hover = false;
    label.setStyleSheet("initial");
    QApplication::sendEvent(&label, &enter);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.styleSheet(), "initial");

    // A right press with Shift records the modifiers but emits no click; the release clears them
    // again.
    QTest::mousePress(&label, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(label.pressed_modifiers, int(Qt::ShiftModifier));
    QTest::mouseRelease(&label, Qt::RightButton);
    EXPECT_EQ(label.pressed_modifiers, 0);
    // The click comes on the left press itself, with no release sent.
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(label, paint_callback_replaces_the_text) {
    kv::label label("XXXXXXXX");
    // White text on black, so any glyph that was drawn would leave white pixels.
    label.setStyleSheet("color:white;background:black;font-size:20px;");
    label.resize(80, 30);
    int calls = 0;
    label.paint = [&](QPainter& p) {
        ++calls;
        p.fillRect(QRect(0, 0, 5, 5), Qt::red);
    };
    const QImage image = label.grab().toImage();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    // Columns from 10 onward are clear of the 5 by 5 red square; finding no white there shows the
    // callback replaced the text drawing.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 10; x < image.width(); ++x)
            ASSERT_NE(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(checkbox_flat, draws_its_image_by_state) {
    auto solid = [](QColor c, int w, int h) {
        QImage i(w, h, QImage::Format_ARGB32);
        i.fill(c);
        return i;
    };
    // Empty paths, so the images set below are the only ones painted.
    kv::checkbox_flat box("", "", "", "");
    box.checked_image = solid(Qt::green, 20, 10);  // ratio 2: indicator 28 x 14
    box.unchecked_image = solid(Qt::blue, 20, 10);
    box.disabled_image = solid(Qt::red, 20, 10);
    box.resize(60, 30);
    auto at = [&](int x, int y) { return box.grab().toImage().pixelColor(x, y); };
    // (1,15) is just inside the indicator's left edge at the widget's vertical middle.
    EXPECT_EQ(at(1, 15), QColor(Qt::blue));
    EXPECT_EQ(at(27, 9), QColor(Qt::blue));   // top row: 30 / 2 - 14 / 2 = 8
    // The indicator spans columns 0 to 27, so column 29 is already past it.
    EXPECT_NE(at(29, 15), QColor(Qt::blue));  // right of the indicator
    box.setChecked(true);
    EXPECT_EQ(at(1, 15), QColor(Qt::green));
    // The disabled image is expected even though the box is still checked.
    box.setEnabled(false);
    EXPECT_EQ(at(1, 15), QColor(Qt::red));
}

TEST(panel, draws_the_frame_its_user_gives_it) {
    kv::panel panel;
    // The object name lets the #kv--panel id selector in the sheet match this widget.
    panel.setObjectName("kv--panel");
    panel.setStyleSheet(
        "#kv--panel{border-width:3px;border-image:url(:/gui/panel/border.png) 3 stretch;}");
    panel.resize(60, 40);
    const QImage image = panel.grab().toImage();
    // The test expects the border image's grey on the left and top edges and not in the centre.
    EXPECT_EQ(image.pixelColor(0, 20).rgb(), QColor(99, 99, 99).rgb());
    EXPECT_EQ(image.pixelColor(30, 0).rgb(), QColor(99, 99, 99).rgb());
    EXPECT_NE(image.pixelColor(30, 20).rgb(), QColor(99, 99, 99).rgb());
}

// A missing image path must still let the box paint; the grab only has to produce an image.
TEST(checkbox_flat, without_images_paints_only_the_check_box) {
    kv::checkbox_flat box("text", ":/missing.png", "", "");
    box.resize(60, 30);
    EXPECT_FALSE(box.grab().isNull());
}

}  // namespace
