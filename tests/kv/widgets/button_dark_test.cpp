/*
 * Tests kv::button_dark and its flat and round variants through what a user of the widget can
 * observe: the exact style sheet text, pixels of a grabbed image, signals and callbacks. The
 * helpers above the tests rebuild the expected dark sheet from the same pieces the widget joins:
 * base rule, hover, tooltip, checked and pressed rules, disabled rule. Icon tests write a small
 * PNG to a temporary folder, turn off draw_base and read pixels from grab(), so every colour
 * traces back to the ARGB values passed to the icon setters. Mouse tests drive the button with
 * QTest, and drop tests send Qt events directly.
 */
#include "kv/widgets/button_dark.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "qt_print.h"

namespace {

// The tooltip rule sits between the hover rule and the state rules in every dark sheet, so the
// expected strings must keep that order.
const QString tool_tip =
    "QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

// The prefix picks the border image prefix_normal.png. extra goes between text-align and
// background, so an empty extra leaves ";;" in the text. rules carries the checked and pressed
// rules, and disabled always comes last.
QString dark_sheet(const QString& prefix, const QString& extra, const QString& rules,
                   const QString& disabled) {
    return "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url("
           ":"
           "/gui/button/" +
           prefix + "_normal.png) 3 stretch;text-align:center;" + extra +
           ";background:transparent;padding: 0.25em "
           "1em;}QPushButton::hover{color:#f0f0f0;}" +
           tool_tip + rules + disabled;
}
// Checked and pressed use the same prefix_pressed.png image and differ only in the selector.
QString checked_rule(const QString& prefix) {
    return "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/"
           "button/" +
           prefix + "_pressed.png) 3 stretch;}";
}
QString pressed_rule(const QString& prefix) {
    return "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/"
           "button/" +
           prefix + "_pressed.png) 3 stretch;}";
}
// This is the disabled rule when no text colour is set. Once a colour is set, the rule takes that
// colour's RGB at 50%.
const QString grey_disabled = "QPushButton::disabled{color:rgba(129,136,133,50%);}";

// A fresh button has both state rules, no extra declarations, no keyboard focus, and its own class
// name in the meta-object.
TEST(button_dark, fresh_sheet) {
    kv::button_dark button("Open folder");
    EXPECT_EQ(button.styleSheet(),
              dark_sheet("dark", "", checked_rule("dark") + pressed_rule("dark"), grey_disabled));
    // Pins the double semicolon that an empty extra produces, so any change to the template's
    // separators shows up here.
    EXPECT_TRUE(button.styleSheet().contains("text-align:center;;background"));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QString(button.metaObject()->className()), "kv::button_dark");
}

TEST(button_dark, style_setters) {
    const QString both = checked_rule("dark") + pressed_rule("dark");
    struct setter_case {
        const char* what;
        std::function<void(kv::button_dark&)> set;
        QString sheet;
    };
    // Colours are ARGB: 0x80102030 gives alpha 0x80 = 128 and RGB 16, 32, 48, hence
    // rgba(16,32,48,128). The disabled rule reuses 16, 32, 48 at 50%.
    const setter_case cases[] = {
        {"padding 8", [](kv::button_dark& b) { b.set_padding(8); },
         dark_sheet("dark", "padding-left: 8px; padding-right: 8px;", both, grey_disabled)},
        {"padding back to 0",
         [](kv::button_dark& b) {
             // Padding 0 removes the padding declaration entirely instead of writing 0px.
             b.set_padding(8);
             b.set_padding(0);
         },
         dark_sheet("dark", "", both, grey_disabled)},
        {"text colour", [](kv::button_dark& b) { b.set_text_colour(0x80102030); },
         dark_sheet("dark", "color:rgba(16,32,48,128);", both,
                    "QPushButton::disabled{color:rgba(16,32,48,50%);}")},
        {"text colour reset",
         [](kv::button_dark& b) {
             b.set_text_colour(0x80102030);
             b.reset_text_colour();
         },
         dark_sheet("dark", "", both, grey_disabled)},
        {"padding and text colour",
         [](kv::button_dark& b) {
             // The padding declaration always comes before the colour declaration in extra,
             // whichever setter runs first.
             b.set_padding(2);
             b.set_text_colour(0xff010203);
         },
         dark_sheet("dark", "padding-left: 2px; padding-right: 2px;color:rgba(1,2,3,255);", both,
                    "QPushButton::disabled{color:rgba(1,2,3,50%);}")},
        {"prefix blank", [](kv::button_dark& b) { b.set_image_prefix("blank"); },
         dark_sheet("blank", "", checked_rule("blank") + pressed_rule("blank"), grey_disabled)},
        {"no checked or pressed rule",
         [](kv::button_dark& b) { b.set_state_flags(false, false, true, false); },
         dark_sheet("dark", "", "", grey_disabled)},
        {"pressed rule only",
         [](kv::button_dark& b) { b.set_state_flags(true, false, true, true); },
         dark_sheet("dark", "", pressed_rule("dark"), grey_disabled)},
    };
    // Each case gets a new button, so setters never carry over between cases. SCOPED_TRACE names
    // the failing case in the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::button_dark button("x");
        c.set(button);
        EXPECT_EQ(button.styleSheet(), c.sheet);
    }
    // The alignment text replaces "center" in the text-align declaration and leaves the rest of
    // the template as it is.
    kv::button_dark aligned("x");
    aligned.set_alignment("left");
    EXPECT_TRUE(aligned.styleSheet().contains("text-align:left;;background:transparent;"));
}

// use_default_padding is static and is read only when a button is built. It is set back to true
// right after construction so that later tests see the default. The sheet checked afterwards still
// lacks the padding declaration.
TEST(button_dark, default_padding_switch) {
    kv::button_dark::use_default_padding = false;
    kv::button_dark button("x");
    kv::button_dark::use_default_padding = true;
    EXPECT_TRUE(button.styleSheet().contains(";background:transparent;}QPushButton::hover"));
}

// The flat and round variants have their own templates. Their checked rules change only the text
// colour, and the disabled rule is appended the same way as for the dark button.
TEST(button_dark, variants_replace_the_templates) {
    const QString flat_base =
        "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/"
        "gui/button/blank_normal.png) 3 "
        "stretch;font-size:12px;}QPushButton::hover{color:#d0d0d0;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);"
        "font-size:10px;}";
    const QString flat_rules =
        "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb("
        "255,255,255);}QPushButton::checked      {color:rgb(228,228,228);}";
    kv::button_dark_flat flat("flat");
    EXPECT_EQ(flat.styleSheet(), flat_base + flat_rules + grey_disabled);
    // The flat variant sets all four content margins to zero.
    EXPECT_EQ(flat.contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(QString(flat.metaObject()->className()), "kv::button_dark_flat");
    // No placeholders: prefix, padding and the colour declaration change nothing but the
    // disabled rule.
    flat.set_image_prefix("other");
    flat.set_padding(5);
    // 0xff0a0b0c gives RGB 10, 11, 12, which shows up only in the disabled rule.
    flat.set_text_colour(0xff0a0b0c);
    EXPECT_EQ(flat.styleSheet(),
              flat_base + flat_rules + "QPushButton::disabled{color:rgba(10,11,12,50%);}");

    // Only the round variant's base rule and its shared tail are pinned, so the text between them
    // may change.
    kv::button_dark_round round("round");
    EXPECT_TRUE(round.styleSheet().startsWith(
        "QPushButton{color:rgb(146,152,148);border:1px solid "
        "rgb(75,75,75);background-color:rgb(68,68,68);border-radius:5px;font-size:12px;}"));
    EXPECT_TRUE(round.styleSheet().endsWith(flat_rules + grey_disabled));
    EXPECT_EQ(QString(round.metaObject()->className()), "kv::button_dark_round");
}

// An 18 x 17 icon file in a temporary folder; fill(x, y) gives each pixel.
struct icon_file {
    // QTemporaryDir deletes the folder when the struct is destroyed, so the icon exists only while
    // the icon_file does.
    QTemporaryDir dir;
    QString path;
    explicit icon_file(const std::function<QColor(int, int)>& fill, int w = 18, int h = 17) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixelColor(x, y, fill(x, y));
        path = dir.filePath("icon.png");
        image.save(path);
    }
};

// grab() paints the widget off screen into a pixmap, so pixel tests need no visible window.
QImage shown(kv::button_dark& b) {
    return b.grab().toImage();
}

// These are the RGB parts of the 0xff818885 normal colour and the 0xfff0f0f0 highlight colour
// passed to the icon setters.
const QColor normal_colour(0x81, 0x88, 0x85);
const QColor highlight_colour(0xf0, 0xf0, 0xf0);

// A pure white icon is drawn in the normal colour. With draw_base off, pixels outside the icon
// never take that colour.
TEST(button_dark, icon_is_centred_and_recoloured) {
    icon_file icon([](int, int) { return QColor(255, 255, 255); });
    kv::button_dark button;
    button.draw_base = false;
    button.setFixedSize(23, 22);
    // Position -1, -1 centres the icon. The first colour is the highlight and the second is the
    // normal colour.
    button.set_icon(icon.path, -1, -1, 0xfff0f0f0, 0xff818885);

    // (23 - 18) / 2 = 2, (22 - 17) / 2 = 2: the icon covers (2, 2) to (19, 18).
    QImage image = shown(button);
    // These are the four corner pixels of the icon area, with both ends included, and then one
    // pixel just outside each edge.
    for (QPoint in : {QPoint(2, 2), QPoint(19, 2), QPoint(2, 18), QPoint(19, 18)})
        EXPECT_EQ(image.pixelColor(in), normal_colour) << in.x() << "," << in.y();
    for (QPoint out : {QPoint(1, 2), QPoint(2, 1), QPoint(20, 18), QPoint(19, 19)})
        EXPECT_NE(image.pixelColor(out), normal_colour) << out.x() << "," << out.y();

    // WA_UnderMouse makes the button paint as hovered without any mouse movement.
    button.setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_EQ(shown(button).pixelColor(10, 10), highlight_colour);
    button.setAttribute(Qt::WA_UnderMouse, false);

    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_EQ(shown(button).pixelColor(10, 10), highlight_colour);
    button.set_state_flags(false, true, false, true);  // no highlight when checked
    EXPECT_EQ(shown(button).pixelColor(10, 10), normal_colour);
    button.set_state_flags(true, true, false, true);  // frame round a checked button
    image = shown(button);
    // With the frame on, the outer left and right columns are drawn in the normal colour
    // (129,136,133) = 0x818885.
    EXPECT_EQ(image.pixelColor(0, 10), QColor(129, 136, 133));
    EXPECT_EQ(image.pixelColor(22, 10), QColor(129, 136, 133));
    button.setChecked(false);
    EXPECT_NE(shown(button).pixelColor(0, 10), QColor(129, 136, 133));

    // Disabled: the same shape in the colour at half alpha (255 >> 1 = 127); the grab keeps the
    // transparent background.
    button.setEnabled(false);
    image = shown(button);
    // Outside the icon the grab stays fully transparent; at (1,2), just left of the icon, too.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    const QColor px = image.pixelColor(10, 10);
    EXPECT_EQ(px.alpha(), 127);
    EXPECT_NEAR(px.red(), 0x81, 1);
    EXPECT_NEAR(px.green(), 0x88, 1);
    EXPECT_NEAR(px.blue(), 0x85, 1);
    EXPECT_EQ(image.pixelColor(1, 2).alpha(), 0);
}

TEST(button_dark, icon_position_and_scaling) {
    icon_file icon([](int, int) { return QColor(255, 255, 255); });
    kv::button_dark button;
    button.draw_base = false;
    button.setFixedSize(23, 22);
    // Position 4, 0 puts the icon's top-left pixel at (4,0), so column 3 is still empty.
    button.set_icon(icon.path, 4, 0, 0xfff0f0f0, 0xff818885);
    QImage image = shown(button);
    EXPECT_EQ(image.pixelColor(4, 0), normal_colour);
    EXPECT_NE(image.pixelColor(3, 0), normal_colour);

    // Stretched to 10 wide: lroundf(10 / 23 * 22) = 10 high, at (11 - 5, 11 - 5).
    button.scale_icon = true;
    button.scaled_icon_width = 10;
    image = shown(button);
    // At 10 by 10 centred on (11,11), the icon spans (6,6) to (15,15). Points (7,7) and (14,14)
    // fall inside it, (4,10) and (17,10) outside.
    EXPECT_EQ(image.pixelColor(7, 7), normal_colour);
    EXPECT_EQ(image.pixelColor(14, 14), normal_colour);
    EXPECT_NE(image.pixelColor(4, 10), normal_colour);
    EXPECT_NE(image.pixelColor(17, 10), normal_colour);
    // Width 0 stretches the icon over the whole 23 by 22 button, so even (1,1) and (21,20) are
    // covered.
    button.scaled_icon_width = 0;  // the whole button
    image = shown(button);
    EXPECT_EQ(image.pixelColor(1, 1), normal_colour);
    EXPECT_EQ(image.pixelColor(21, 20), normal_colour);

    // The width is the two arguments plus the icon's 18 pixels: 3 + 18 + 4 = 25.
    button.set_fixed_width_for_icon(3, 4);
    EXPECT_EQ(button.width(), 3 + 18 + 4);
}

// Without hover, the icon keeps its own pixels. Under the mouse, every pixel moves by highlight
// minus reference: (200,250,30) minus (100,100,100) = (+100,+150,-70). The brighter half becomes
// (210,260,40), and green is clamped to 255.
TEST(button_dark, keep_colours_shifts_to_the_highlight) {
    // Left half the key colour, right half 10 brighter in every channel.
    icon_file icon(
        [](int x, int) { return x < 9 ? QColor(100, 100, 100) : QColor(110, 110, 110); });
    kv::button_dark button;
    button.draw_base = false;
    button.setFixedSize(23, 22);
    button.set_icon_keep_colours(icon.path, 0, 0, 0xffc8fa1e, 0xff646464);
    QImage image = shown(button);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(100, 100, 100));
    EXPECT_EQ(image.pixelColor(12, 1), QColor(110, 110, 110));
    button.setAttribute(Qt::WA_UnderMouse, true);
    image = shown(button);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(200, 250, 30));
    EXPECT_EQ(image.pixelColor(12, 1), QColor(210, 255, 40));  // green clamped at 255

    // The reference is the nearest pixel, not an exact match.
    button.set_icon_keep_colours(icon.path, 0, 0, 0xffc8fa1e, 0xff636363);
    EXPECT_EQ(shown(button).pixelColor(1, 1), QColor(200, 250, 30));
}

TEST(button_dark, checked_and_pressed_icons) {
    icon_file icon([](int, int) { return QColor(255, 255, 255); });
    kv::button_dark button;
    button.draw_base = false;
    button.setFixedSize(23, 22);
    button.setCheckable(true);
    button.set_state_flags(false, true, false, true);
    button.set_icon(icon.path, -1, -1, 0xfff0f0f0, 0xff818885);
    const QString sheet = button.styleSheet();
    button.set_checked_icon(icon.path, -1, -1, 0xfff0f0f0, 0xff102030);
    // set_checked_icon does not rebuild the sheet. The rebuild started later by set_padding leaves
    // the sheet without a checked rule.
    EXPECT_EQ(button.styleSheet(), sheet);  // the checked rule stays until the next rebuild
    EXPECT_EQ(shown(button).pixelColor(10, 10), normal_colour);
    button.setChecked(true);
    // Once checked, the checked icon is drawn in its own normal colour, 0x102030.
    EXPECT_EQ(shown(button).pixelColor(10, 10), QColor(0x10, 0x20, 0x30));
    button.set_padding(0);
    EXPECT_FALSE(button.styleSheet().contains("QPushButton::checked"));

    kv::button_dark pressed;
    pressed.draw_base = false;
    pressed.setFixedSize(23, 22);
    pressed.set_icon(icon.path, -1, -1, 0xfff0f0f0, 0xff818885);
    pressed.set_pressed_icon(icon.path, -1, -1, 0xfff0f0f0, 0xff405060);
    EXPECT_EQ(shown(pressed).pixelColor(10, 10), normal_colour);
    // setDown shows the pressed icon in its normal colour, 0x405060, with no mouse event needed.
    pressed.setDown(true);
    EXPECT_EQ(shown(pressed).pixelColor(10, 10), QColor(0x40, 0x50, 0x60));
}

TEST(button_dark, missing_icon_is_reported_and_not_drawn) {
    // A captureless lambda converts to a QtMessageHandler function pointer, so the collected lines
    // have to live in a static.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });
    kv::button_dark button;
    button.draw_base = false;
    button.setFixedSize(23, 22);
    // The image is grabbed before the failed load so the test can show that the failure leaves the
    // drawing unchanged.
    const QImage before = shown(button);
    button.set_icon("/nonexistent/icon.png", -1, -1, 0xfff0f0f0, 0xff818885);
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, QStringList{"Can't open icon \"/nonexistent/icon.png\""});
    EXPECT_EQ(shown(button), before);
}

TEST(button_dark, painter_on_another_widget_fails_the_assertion) {
    kv::button_dark::img_highlighter highlighter;
    // The paint function from img_highlighter expects to paint a button_dark. A plain QPushButton
    // trips the "bd" assertion, which reaches this test as a thrown std::string.
    auto paint = highlighter.get_custom_paint_ex(-1, -1);
    QPushButton plain;
    QImage canvas(10, 10, QImage::Format_ARGB32);
    QPainter p(&canvas);
    try {
        paint(p, &plain);
        FAIL() << "no assertion";
    } catch (const std::string& message) {
        EXPECT_EQ(
            message.rfind("assert \"bd\" failed at ../kv_toolkit/kv/button_dark.h:351 in ", 0), 0u)
            << message;
        EXPECT_EQ(message.back(), '\n');
    }
}

TEST(button_dark, check_while_pressed) {
    kv::button_dark button("x");
    button.resize(40, 20);
    button.setCheckable(true);
    button.check_while_pressed = true;
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    std::vector<int> releases;
    button.on_release = [&](QMouseEvent* e) { releases.push_back(int(e->button())); };

    // With check_while_pressed, a left press checks the button without putting it down and records
    // the modifiers. The release unchecks it and clears them.
    QTest::mousePress(&button, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(button.isChecked());
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(button.get_pressed_modifiers(), int(Qt::ShiftModifier));
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(button.get_pressed_modifiers(), 0);

    QTest::mousePress(&button, Qt::RightButton);
    EXPECT_TRUE(button.isChecked());
    QTest::mouseRelease(&button, Qt::RightButton);
    // The right button toggles on press and does not undo the toggle on release.
    EXPECT_TRUE(button.isChecked());  // the right button toggles for good
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_FALSE(button.isChecked());

    EXPECT_EQ(clicked.count(), 0);
    // clicked never fires in this mode. on_release still runs once for each of the three releases:
    // left release, right release and the right click.
    EXPECT_EQ(releases.size(), 3u);

    // Without the flag the button clicks and toggles as usual.
    button.check_while_pressed = false;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(button.isChecked());
}

TEST(button_dark, exclusive_group_uncheck) {
    QWidget window;
    QButtonGroup group;
    auto* a = new kv::button_dark("a", &window);
    auto* b = new kv::button_dark("b", &window);
    for (auto* button : {a, b}) {
        button->resize(40, 20);
        button->setCheckable(true);
        group.addButton(button);
    }
    a->setChecked(true);
    int released = 0;
    a->on_release = [&](QMouseEvent*) { ++released; };

    // In an exclusive group, a click on the checked button keeps it checked unless allow_uncheck
    // is set.
    QTest::mouseClick(a, Qt::LeftButton);  // without allow_uncheck it stays checked
    EXPECT_TRUE(a->isChecked());
    a->allow_uncheck = true;
    QTest::mouseClick(a, Qt::LeftButton);
    // With allow_uncheck, no button is checked, yet the group is still exclusive. A later click on
    // b checks b normally.
    EXPECT_EQ(group.checkedButton(), nullptr);
    EXPECT_TRUE(group.exclusive());
    // on_release runs for both clicks, including the one that did not change the state.
    EXPECT_EQ(released, 2);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(group.checkedButton(), b);
}

TEST(button_dark, extra_paint_and_drop) {
    kv::button_dark button;
    button.setFixedSize(23, 22);
    button.extra_paint = [](QPainter& p) { p.fillRect(QRect(0, 0, 3, 3), Qt::red); };
    // The extra_paint drawing appears in the grab on top of whatever the button itself draws at
    // that pixel.
    EXPECT_EQ(shown(button).pixelColor(1, 1), QColor(Qt::red));

    button.setAcceptDrops(true);  // the button leaves that to its user
    QMimeData data;
    data.setText("dropped");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    button.setAcceptDrops(true);
    QString got;
    // on_drop receives the drop event itself, so the callback reads the dropped text from its mime
    // data.
    button.on_drop = [&](QDropEvent* e) { got = e->mimeData()->text(); };
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &drop);
    EXPECT_EQ(got, "dropped");
}

}  // namespace
