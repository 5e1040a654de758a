/*
 * Tests kv::fader and its subclasses: how the constructor maps the range, how set_value moves the
 * integer slider position on linear and log scales, when on_value_changed fires, which picture of
 * the image strip is painted, how mouse, wheel and keys act, and the geometry of the vertical and
 * text-labelled variants. Painting tests install a paint_background that fills black, grab the
 * widget, and compare the result with a reference made by drawing the expected strip rectangle
 * over black. recorder collects every reported value in call order, so a test can check both how
 * many reports arrived and their values.
 */
#include "kv/widgets/fader.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include <vector>
#include "qt_print.h"

namespace {

// Resource paths of the small fader strips, which hold the normal and the disabled pictures; the
// strip size is asserted in the picture test.
const char* const small_strip = ":/gui/fader/fader_small.png";
const char* const small_disabled_strip = ":/gui/fader/fader_small_disabled.png";

// Keeps, in order, every value passed to the callback it hands out; the callback captures this, so
// the recorder must stay alive for as long as the fader may call it.
struct recorder {
    std::vector<float> values;
    std::function<void(float)> callback() {
        return [this](float v) { values.push_back(v); };
    }
};

// A linear fader keeps the given integer range and start as slider positions, and last_reported
// starts at the start position, which the painting test relies on.
TEST(fader, construction) {
    kv::fader linear(1, 100, 90, false, small_strip);
    EXPECT_EQ(linear.minimum(), 1);
    EXPECT_EQ(linear.maximum(), 100);
    EXPECT_EQ(linear.value(), 90);
    EXPECT_EQ(linear.last_reported, 90);
    EXPECT_EQ(linear.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(linear.orientation(), Qt::Horizontal);
    EXPECT_FALSE(linear.image.isNull());
    EXPECT_EQ(QString(linear.metaObject()->className()), "kv::fader");

    // On a log scale a value v becomes the position 100000 * log10(v): 1 gives 0, 1000 gives
    // 300000 and 10 gives 100000, and current_value maps 100000 back to 10.
    kv::fader log(1, 1000, 10, true, small_strip);
    EXPECT_EQ(log.minimum(), 0);
    EXPECT_EQ(log.maximum(), 300000);
    EXPECT_EQ(log.value(), 100000);
    EXPECT_FLOAT_EQ(log.current_value(), 10.0f);
}

TEST(fader, set_value) {
    struct value_case {
        const char* what;
        bool log;
        double min, max, start;
        float value;
        // position is the slider integer after the call, and reported lists the values
        // on_value_changed received with notify set.
        int position;                 // afterwards
        std::vector<float> reported;  // with notify
    };
    // A linear fader clamps an out-of-range value and reports the clamped value, and it reports
    // the float unrounded (43.9 moves to 43 but reports 43.9). The log cases expect an
    // out-of-range value to leave the position and stay silent, and 500 to land at
    // int(269897.0...) = 269897.
    const value_case cases[] = {
        {"above the range: clamped and still reported", false, 1, 100, 100, 150, 100, {100}},
        {"below the range: clamped", false, 1, 100, 50, -3, 1, {1}},
        {"same integer part: nothing", false, 1, 100, 42, 42.7f, 42, {}},
        {"linear move", false, 1, 100, 42, 43.9f, 43, {43.9f}},
        {"log: rounds to the same integer", true, 1, 1000, 10, 10.4f, 100000, {}},
        {"log: below the range", true, 1, 1000, 10, 0.5f, 100000, {}},
        {"log: above the range", true, 1, 1000, 10, 1001, 100000, {}},
        {"log: move", true, 1, 1000, 10, 100, 200000, {100}},
        {"log: fraction of a decade",
         true,
         1,
         1000,
         10,
         500,
         int(100000 * std::log10(500.0)),
         {500}},
    };
    // Each case builds a fresh fader and recorder so no position or report carries over, and
    // SCOPED_TRACE names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::fader f(c.min, c.max, c.start, c.log, small_strip);
        recorder r;
        f.on_value_changed = r.callback();
        f.set_value(c.value, true);
        EXPECT_EQ(f.value(), c.position);
        EXPECT_EQ(r.values, c.reported);
    }
}

TEST(fader, log_scale_values) {
    // With the range 0.1..100 the log positions go negative: log10(0.1) = -1 gives -100000,
    // log10(100) = 2 gives 200000, and the start 1 gives 0.
    kv::fader f(0.1, 100, 1, true, small_strip);
    EXPECT_EQ(f.minimum(), -100000);
    EXPECT_EQ(f.maximum(), 200000);
    EXPECT_EQ(f.value(), 0);
    f.set_value(0.5f, false);
    EXPECT_EQ(f.value(), -30102);  // 100000 * log10(0.5) = -30102.9996, truncated toward zero
    // Converting -30102 back gives 10^-0.30102 = 0.4999995, so a small absolute tolerance is
    // enough here.
    EXPECT_NEAR(f.current_value(), 0.5f, 2e-5);
    f.set_value(50, false);
    EXPECT_EQ(f.value(), 169897);  // 169897.0004
    // The tolerance is wider than for 0.5 because the same position error costs more in absolute
    // terms near 50.
    EXPECT_NEAR(f.current_value(), 50.0f, 1e-3);
}

// Paints the fader over black and returns what it shows.
QImage shown(kv::fader& f, int w, int h) {
    // The black fill gives the transparent parts of the strip the same background that picture()
    // uses. The image is converted to RGB32 so that QImage equality compares pixels in the
    // reference's format.
    f.paint_background = [w, h](QPainter& p, int&, int&) { p.fillRect(0, 0, w, h, Qt::black); };
    return f.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Builds the expected image: the source rectangle of the strip drawn at the origin over black, the
// same size as the rectangle.
QImage picture(const QImage& strip, const QRect& source) {
    QImage expected(source.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter p(&expected);
    p.drawImage(QPoint(0, 0), strip, source);
    return expected;
}

// The small strip stacks its pictures every 32 pixels vertically, each 81x12 starting at (2, 10).
// Index 120, the last one, covers rows 3850..3861 of the 3872 rows.
QRect small_picture(int k) {
    return QRect(2, 10 + 32 * k, 81, 12);
}

TEST(fader_small, shows_the_picture_of_its_position) {
    struct picture_case {
        double min, max, value;
        int k;
    };
    // The expected indices fit 120 * (value - min) / (max - min) truncated: 50 of 0..100 gives 60,
    // and 90 of 1..100 gives 120 * 89 / 99 = 107.9, so 107.
    const picture_case cases[] = {
        {0, 100, 0, 0}, {0, 100, 50, 60}, {0, 100, 100, 120}, {1, 100, 90, 107}};
    const QImage strip(small_strip);
    // 3872 = 121 * 32, so the strip holds exactly the 121 pictures 0..120.
    ASSERT_EQ(strip.size(), QSize(85, 3872));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        kv::fader_small f(c.min, c.max, c.value, false, small_strip, small_disabled_strip);
        // Sizing the widget to its hint makes the grab cover exactly the 81x12 picture that the
        // reference is compared with.
        f.resize(f.sizeHint());
        EXPECT_EQ(f.sizeHint(), QSize(81, 12));
        const QImage image = shown(f, 81, 12);
        EXPECT_EQ(image, picture(strip, small_picture(c.k)));
        // Neighbouring pictures differ, so the comparison tells the index.
        if (c.k < 120) {
            EXPECT_NE(image, picture(strip, small_picture(c.k + 1)));
        }
        if (c.k > 0) {
            EXPECT_NE(image, picture(strip, small_picture(c.k - 1)));
        }
    }
}

TEST(fader_small, disabled_uses_its_own_strip) {
    // The same position (index 107) must come from the disabled strip once the widget is disabled.
    kv::fader_small f(1, 100, 90, false, small_strip, small_disabled_strip);
    f.resize(81, 12);
    f.setEnabled(false);
    EXPECT_EQ(shown(f, 81, 12), picture(QImage(small_disabled_strip), small_picture(107)));
}

// Painting compares the slider position with last_reported and sends one report when they differ,
// then records the new position; a second paint at the same position stays silent.
TEST(fader_small, painting_reports_a_changed_position_once) {
    kv::fader_small f(1, 100, 90, false, small_strip, small_disabled_strip);
    f.resize(81, 12);
    recorder r;
    f.on_value_changed = r.callback();
    f.grab();
    EXPECT_TRUE(r.values.empty());  // the default was never reported, but it is last_reported
    f.setValue(40);                 // a drag moves the position without a report
    f.grab();
    f.grab();
    EXPECT_EQ(r.values, std::vector<float>{40});
    f.set_value(70, false);  // recorded as reported: the repaint stays silent
    EXPECT_EQ(f.last_reported, 70);
    f.grab();
    EXPECT_EQ(r.values, std::vector<float>{40});
}

// Mouse events go through the fader's callbacks in a fixed order. The right button restores the
// start value 90, and QAbstractSlider::sliderReleased is emitted once per release.
TEST(fader, mouse_callbacks) {
    kv::fader_small f(1, 100, 90, false, small_strip, small_disabled_strip);
    f.resize(81, 12);
    std::vector<std::string> calls;
    // Each callback records its name followed by the value it got as an integer, so the test can
    // check order and values together.
    auto log = [&calls](const char* name) {
        return [&calls, name](float v) { calls.push_back(name + std::to_string(int(v))); };
    };
    f.on_press = log("press ");
    f.on_release = log("release ");
    f.on_left_release = log("left ");
    f.on_value_changed = log("value ");
    QSignalSpy released(&f, &QAbstractSlider::sliderReleased);

    f.setValue(30);
    QTest::mousePress(&f, Qt::RightButton);
    QTest::mouseRelease(&f, Qt::RightButton);
    // The right click restores the default; the release tail reports the current value again.
    EXPECT_EQ(calls, (std::vector<std::string>{"press 30", "value 90", "release 90", "value 90"}));
    EXPECT_EQ(f.value(), 90);
    EXPECT_EQ(released.count(), 1);

    calls.clear();
    int right_clicks = 0;
    // Counts only right-button releases; once this callback is set, a right release calls it
    // instead of restoring the default, so the value stays at 30.
    f.on_right_click = [&](QMouseEvent& e) { right_clicks += e.button() == Qt::RightButton; };
    f.setValue(30);
    // Only a release is sent, so on_press does not appear among the recorded calls.
    QTest::mouseRelease(&f, Qt::RightButton);
    EXPECT_EQ(right_clicks, 1);
    EXPECT_EQ(f.value(), 30);
    EXPECT_EQ(calls, (std::vector<std::string>{"release 30", "value 30"}));

    calls.clear();
    // A left release calls on_left_release before the common release callbacks.
    QTest::mouseRelease(&f, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"left 30", "release 30", "value 30"}));
}

TEST(fader, wheel_and_keys_never_move_it) {
    QWidget window;
    // The fader is placed in a shown window so the wheel and key events reach a visible widget.
    auto* f = new kv::fader_small(1, 100, 50, false, small_strip, small_disabled_strip);
    f->setParent(&window);
    f->resize(81, 12);
    window.show();
    const QPointF pos(40, 6);
    // An angle delta of 120 upwards with no pixel delta; the event must be accepted, yet the value
    // must not change.
    QWheelEvent wheel(pos, f->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home})
        QTest::keyClick(f, key);
    EXPECT_EQ(f->value(), 50);
}

TEST(fader_normal_vertical, strip_sheet_and_disabled_look) {
    // mark chooses between the strip with a centre mark and the one without; both are checked with
    // the same geometry.
    for (const bool mark : {true, false}) {
        SCOPED_TRACE(mark);
        kv::fader_normal_vertical f(0, 100, 50, false, mark);
        const QString path = mark ? ":/gui/fader/fader_normal_center_mark_vertical.png"
                                  : ":/gui/fader/fader_normal_no_center_mark_vertical.png";
        const QImage strip(path);
        // 4840 = 121 * 40: the vertical strip lays out 121 pictures side by side, 40 pixels apart.
        ASSERT_EQ(strip.size(), QSize(4840, 250));
        EXPECT_EQ(f.image, strip);
        EXPECT_EQ(f.size(), QSize(22, 230));
        EXPECT_EQ(f.orientation(), Qt::Vertical);
        EXPECT_EQ(
            f.styleSheet(),
            "QSlider::groove:vertical{ width:14px;background:rgba(255,255,255, 64);margin:  "
            "0px   2px 0px   0px;}QSlider::handle:vertical{height:35px;background:rgba(127,127,"
            "127,127);margin:  0px  -2px 0px   0px;}");
        // The value 50 of 0..100 selects picture 60, whose visible 22x230 part starts 9 pixels
        // into its 40-pixel slot and 10 pixels down.
        const QRect source(9 + 40 * 60, 10, 22, 230);
        EXPECT_EQ(shown(f, 22, 230), picture(strip, source));

        // When disabled, the same picture is expected at half opacity over black.
        f.setEnabled(false);
        QImage half(22, 230, QImage::Format_RGB32);
        half.fill(Qt::black);
        QPainter p(&half);
        p.setOpacity(0.5);
        p.drawImage(QPoint(0, 0), strip, source);
        p.end();
        EXPECT_EQ(shown(f, 22, 230), half);
    }
}

TEST(fader_long_round, knob_track_and_text) {
    // The knob is written to a temporary file because the fader takes a file path; a solid red
    // knob makes its pixels easy to find.
    QImage knob(10, 10, QImage::Format_ARGB32);
    knob.fill(Qt::red);
    QTemporaryDir dir;
    const QString path = dir.filePath("knob.png");
    ASSERT_TRUE(knob.save(path));

    // Without a text: K = H - 5 = 15, the knob's left edge at (W - K) * t.
    kv::fader_long_round plain(0, 100, 0, false, path);
    plain.resize(115, 20);
    plain.setValue(50);
    QImage image = shown(plain, 115, 20);
    // With W = 115 and t = 0.5, the knob starts at x = (115 - 15) * 0.5 = 50, so the samples at 51
    // and 57 fall inside it and those at 48 and 66 fall outside.
    EXPECT_EQ(image.pixelColor(50 + 7, 7), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(50 + 1, 1), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(48, 7), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(66, 7), QColor(Qt::red));

    // With a text the knob moves down to y = 20 and the value text appears on top.
    kv::fader_long_round labelled(0, 100, 0, false, path, "Gain %1 dB", -10, 0, 10, 1);
    labelled.resize(115, 40);  // K = 15
    labelled.setValue(100);
    image = shown(labelled, 115, 40);
    // At value 100, t = 1, so the knob starts at x = 100. Row 27 lies in the knob that starts at y
    // = 20, and row 18 lies above it.
    EXPECT_EQ(image.pixelColor(100 + 7, 27), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(100 + 7, 18), QColor(Qt::red));
    // Counts bright pixels in the rows above the knob; more than 20 shows that the value text was
    // drawn there.
    int text_pixels = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 115; ++x) text_pixels += image.pixelColor(x, y).red() > 150;
    EXPECT_GT(text_pixels, 20);

    // A changed position is reported 1 ms after the paint.
    recorder r;
    labelled.on_value_changed = r.callback();
    // setValue moves the position without a report; the report must wait until after the paint, so
    // it is missing straight after grab and is then polled for up to 100 * 10 ms.
    labelled.setValue(20);
    labelled.grab();
    EXPECT_TRUE(r.values.empty());
    for (int i = 0; i < 100 && r.values.empty(); ++i) QTest::qWait(10);
    EXPECT_EQ(r.values, std::vector<float>{20});
}

}  // namespace

namespace {

// Each non-empty text adds a 20-pixel label to the 230-pixel fader: a top text moves the fader
// down to y = 20, while a bottom text only adds height.
TEST(fader_normal_vertical_texts, height_follows_the_texts) {
    struct texts_case {
        QString top, bottom;
        int height;
        int fader_y;
    };
    const texts_case cases[] = {
        {"", "", 230, 0}, {"Top", "", 250, 20}, {"", "Bottom", 250, 0}, {"Top", "Bottom", 270, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        kv::fader_normal_vertical_texts w(0, 100, 50, false, true, c.top, c.bottom);
        EXPECT_EQ(w.size(), QSize(22, c.height));
        // Equal minimum and maximum sizes mean the widget has a fixed size.
        EXPECT_EQ(w.minimumSize(), w.maximumSize());
        ASSERT_TRUE(w.fader);
        EXPECT_EQ(w.fader->parentWidget(), &w);
        w.show();
        // Processing events after show lets the layout apply the child geometry before it is read.
        QApplication::processEvents();
        EXPECT_EQ(w.fader->geometry(), QRect(0, c.fader_y, 22, 230));
        QStringList texts;
        // findChildren lists the top label before the bottom one, and the expected list is built
        // in the same order.
        for (auto* l : w.findChildren<QLabel*>()) {
            texts << l->text();
            EXPECT_EQ(l->alignment(), Qt::AlignCenter);
            EXPECT_EQ(l->height(), 20);
        }
        QStringList expected;
        if (!c.top.isEmpty()) expected << c.top;
        if (!c.bottom.isEmpty()) expected << c.bottom;
        EXPECT_EQ(texts, expected);
    }
}

}  // namespace
