/*
 * Tests kv::button and its two variants through Qt's test helpers. A button without a highlight
 * area flashes on mouse release by rewriting its style sheet. A button with an area paints the
 * flash as pixels and leaves the sheet alone. button_html puts rendered rich text into its icon,
 * and button_custom draws only through its paint callback and hands drops to on_drop. The flash
 * ends by itself after a delay, so the tests poll with wait_until until highlighted drops back
 * before checking the restored state.
 */
#include "kv/widgets/buttons.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "qt_print.h"

namespace {

// Polls done every 10 ms while spinning the event loop so the flash timer can fire. It gives up
// once about ms milliseconds of waiting have passed, leaving the caller's next expectation to
// fail.
void wait_until(const std::function<bool()>& done, int ms = 2000) {
    for (int waited = 0; !done() && waited < ms; waited += 10) QTest::qWait(10);
}

TEST(button, release_flashes_the_sheet_border) {
    kv::button button("b");
    EXPECT_EQ(button.styleSheet(), "border:none;margin:2px 2px 2px 2px;");
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(button.highlight_area.isNull());

    // Signals are recorded as strings so the test can check both which signals arrive and their
    // order.
    std::vector<std::string> signals_seen;
    QObject::connect(&button, &QAbstractButton::clicked,
                     [&](bool c) { signals_seen.push_back(c ? "clicked true" : "clicked false"); });
    QObject::connect(&button, &QAbstractButton::released,
                     [&] { signals_seen.push_back("released"); });
    QObject::connect(&button, &QAbstractButton::toggled,
                     [&](bool c) { signals_seen.push_back(c ? "toggled true" : "toggled false"); });

    QTest::mouseRelease(&button, Qt::RightButton);  // any button, no press needed
    // The expected order is clicked, then released, then toggled, each carrying false.
    EXPECT_EQ(signals_seen,
              (std::vector<std::string>{"clicked false", "released", "toggled false"}));
    EXPECT_TRUE(button.highlighted);
    // Both declarations replaced in place, none appended.
    EXPECT_EQ(button.styleSheet(), "border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;");
    // Waits for the flash to clear instead of assuming its duration.
    wait_until([&] { return !button.highlighted; });
    EXPECT_FALSE(button.highlighted);
    EXPECT_EQ(button.styleSheet(), "border:none;margin:2px 2px 2px 2px;");

    // A whole click leaves the button up again, and clicked() comes once.
    signals_seen.clear();
    // mouseClick sends a press and then a release. This checks that a real press does not leave
    // the button held down and that the signals match those of a bare release.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(signals_seen,
              (std::vector<std::string>{"clicked false", "released", "toggled false"}));
}

TEST(button, highlight_area_is_drawn_not_styled) {
    // Expected area: the top-left moves in by 4 and the bottom-right out by 1, so (10,10)-(29,29)
    // becomes (14,14)-(30,30). A null rect, (0,0)-(-1,-1), becomes (4,4)-(0,0) in the same way,
    // and that rect is empty.
    kv::button button(nullptr, QRect(QPoint(10, 10), QPoint(29, 29)));
    EXPECT_EQ(button.highlight_area, QRect(QPoint(14, 14), QPoint(30, 30)));
    kv::button null_area(nullptr, QRect());
    EXPECT_EQ(null_area.highlight_area, QRect(QPoint(4, 4), QPoint(0, 0)));
    EXPECT_TRUE(null_area.highlight_area.isEmpty());

    button.resize(50, 50);
    const QString sheet = button.styleSheet();
    const QColor light(222, 222, 222);
    // Before the release, the area's left edge at x 14 is not yet in the flash colour.
    EXPECT_NE(button.grab().toImage().pixelColor(14, 22), light);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.styleSheet(), sheet);
    // The left edge (x 14), right edge (x 30) and top edge (y 14) are lit while the centre (22,22)
    // is not, so the highlight is an outline.
    const QImage lit = button.grab().toImage();
    EXPECT_EQ(lit.pixelColor(14, 22), light);
    EXPECT_EQ(lit.pixelColor(30, 22), light);
    EXPECT_EQ(lit.pixelColor(22, 14), light);
    EXPECT_NE(lit.pixelColor(22, 22), light);
    wait_until([&] { return !button.highlighted; });
    EXPECT_NE(button.grab().toImage().pixelColor(14, 22), light);
    EXPECT_EQ(button.styleSheet(), sheet);
}

TEST(button_html, renders_the_html_into_its_icon) {
    kv::button_html button("<b>Bold</b>");
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_FALSE(button.icon().isNull());
    QTextDocument document;
    document.setHtml("<b>Bold</b>");
    const QSize size(int(document.size().width()), int(document.size().height()));
    // The icon size must equal a QTextDocument's layout size for the same HTML, truncated to int.
    EXPECT_EQ(button.iconSize(), size);
    const QImage face = button.icon().pixmap(size).toImage();
    int ink = 0;
    // Counts pixels with alpha above 128, so the check holds for any font as long as the text
    // leaves more than ten mostly opaque pixels.
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) ink += qAlpha(face.pixel(x, y)) > 128;
    EXPECT_GT(ink, 10);
    // The style-sheet highlight, as for a plain button without area.
    EXPECT_TRUE(button.highlight_area.isEmpty());
}

TEST(button_custom, paints_only_through_its_callback) {
    QWidget window;
    // A black background shows that the button paints nothing of its own while no callback is set.
    window.setStyleSheet("background:black;");
    auto* button = new kv::button_custom("text", &window);
    button->setGeometry(0, 0, 40, 20);
    window.resize(40, 20);
    const QImage empty = window.grab().toImage();
    for (int x = 0; x < 40; ++x) ASSERT_EQ(empty.pixelColor(x, 10), QColor(Qt::black)) << x;
    button->paint = [](QPainter& p) { p.fillRect(QRect(0, 0, 5, 5), Qt::green); };
    EXPECT_EQ(window.grab().toImage().pixelColor(2, 2), QColor(Qt::green));

    // Drops must be enabled first. The enter event is then expected to be accepted with the
    // proposed move action kept.
    button->setAcceptDrops(true);
    QMimeData data;
    data.setText("file");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    int drops = 0;
    // on_drop is set only after the enter event, so the drop reaches whichever callback is set
    // when it arrives.
    button->on_drop = [&](QDropEvent*) { ++drops; };
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    EXPECT_EQ(drops, 1);
}

}  // namespace
