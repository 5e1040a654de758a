/*
 * Tests kv::dialog_about. It covers the logo label's size, derived from the image and the band
 * height; the dialog's texts, fonts and fixed size; the link that opens a dialog_3rd_part_lib_info
 * listing the libraries chosen by default_3rdparty_libs; and where exec_centered places the box
 * over a parent. Each dialog test first calls use_test_logo, so the logo resource points at a
 * known 1000 x 200 image. Modal runs are answered through kv::test::answer_modal.
 */
#include "kv/widgets/dialog_about.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "qt_print.h"

#include "kv/widgets/dialog_3rd_part_lib_info.h"
#include "kv/widgets/small_widgets.h"
#include "qt_test.h"

namespace {

// Style sheet given to the dialog for its header band; the contents test checks that the band
// keeps it unchanged.
const char* const header_style = "#logobg{ background-image:url(:/images/Head.png);}";

// The first about box of the process reads the logo; every test points it at a 1000 x 200 image.
void use_test_logo() {
    static QTemporaryDir dir;  // per process: the tests run in parallel
    // The image is written only on the first call in a process. Later calls just set the override
    // entry again.
    static const QString path = [] {
        const QString p = dir.filePath("logo_1000x200.png");
        QImage logo(1000, 200, QImage::Format_ARGB32);
        logo.fill(Qt::white);
        logo.save(p);
        return p;
    }();
    // The override table is shared, so it is written under its own mutex.
    auto& table = kv::resource_overrides();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.paths["image_logo"] = path.toStdString();
}

// The logo label is looked up inside the widget named logobg; the result is null if either one is
// missing.
kv::label* logo_label(QWidget& box) {
    QWidget* band = box.findChild<QWidget*>("logobg");
    return band ? band->findChild<kv::label*>() : nullptr;
}

TEST(dialog_about, logo_label_size) {
    use_test_logo();
    kv::dialog_about box(nullptr, true, header_style, 97, 10);
    kv::label* logo = logo_label(box);
    ASSERT_TRUE(logo);
    // For the 1000 x 200 logo the label is 435 x 87: the height is 87 and the width is 87 * 1000 /
    // 200 = 435.
    EXPECT_EQ(logo->minimumSize(), QSize(435, 87));
    EXPECT_EQ(logo->maximumSize(), QSize(435, 87));
    // The label draws the logo stretched into itself.
    const QImage shown = logo->grab().toImage();
    // The bottom-right pixel is white, so the image fills the label to its last pixel.
    EXPECT_EQ(shown.pixelColor(434, 86), QColor(Qt::white));

    struct size_case {
        QSize image;
        int band;
        QSize label;
    };
    // The height is the band and the width keeps the image ratio, so 3 x 1 gives 3 * 87 = 261. A
    // width above 999999 is capped there and the height shrinks to match: 999999 / 20000 truncates
    // to 49. An empty image gives 0 x 0.
    const size_case cases[] = {
        {{1000, 200}, 87, {435, 87}},
        {{100000, 5}, 87, {999999, 49}},  // ratio 20000 > 999999 / 87
        {{3, 1}, 87, {261, 87}},
        {{0, 0}, 87, {0, 0}},  // no logo
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::dialog_about::logo_size(c.image, c.band), c.label) << c.image.width();
}

TEST(dialog_about, contents) {
    use_test_logo();
    // The version label is expected to show this application version.
    QCoreApplication::setApplicationVersion("2.1.0");
    kv::dialog_about box(nullptr, true, header_style, 97, 10);
    EXPECT_EQ(box.objectName(), "dialog_about");
    EXPECT_EQ(box.styleSheet(),
              "#dialog_about{ background-color:rgb(47,47,47); }*{ color:rgb(198,213,210); }");
    EXPECT_EQ(box.windowTitle(), "About");
    // The minimize, maximize and help buttons are all kept off the title bar.
    EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                      Qt::WindowContextHelpButtonHint));
    QWidget* band = box.findChild<QWidget*>("logobg");
    ASSERT_TRUE(band);
    EXPECT_EQ(band->styleSheet(), header_style);
    EXPECT_EQ(band->maximumHeight(), 97);

    QStringList texts;
    for (auto* l : box.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Version:"));
    EXPECT_TRUE(texts.contains("2.1.0 - 64 Bit"));
    EXPECT_TRUE(texts.contains("Webseite:"));
    EXPECT_TRUE(
        texts.contains("<a style=\"color:#728a84;\" "
                       "href=\"https://korvane.example\">https://korvane.example</a>"));
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(texts.contains(QString::fromUtf8("\u00a9 2019-") + year + " Korvane"))
        << year.toStdString();

    // Captions in bold FreeSans ("FreeSansBold"), the rest in FreeSans 9 pt.
    for (auto* l : box.findChildren<QLabel*>()) {
        // Only the caption label is checked for bold 11 pt text; the dialog's own font is 9 pt.
        if (l->text() != "Version:") continue;
        const QFontInfo info(l->font());
        EXPECT_EQ(info.family(), "FreeSans");
        EXPECT_TRUE(info.bold());
        EXPECT_EQ(l->font().pointSize(), 11);
    }
    EXPECT_EQ(QFontInfo(box.font()).family(), "FreeSans");
    EXPECT_EQ(box.font().pointSize(), 9);

    // The size is fixed: the hint's height and 1.2 times its width.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_EQ(box.maximumHeight(), box.sizeHint().height());
}

// Clicks the library link and returns the names of the libraries in the notice box it opens.
QStringList click_library_link(kv::dialog_about& box) {
    auto* link = box.findChild<kv::clickable_label*>();
    // EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value; the early return covers a missing link.
    EXPECT_TRUE(link);
    if (!link) return {};
    EXPECT_EQ(link->text(), "Click here for 3rd party library information");
    QStringList names;
    kv::test::answer_modal([&](QWidget* modal) {
        auto* notice = qobject_cast<kv::dialog_3rd_part_lib_info*>(modal);
        EXPECT_TRUE(notice);
        EXPECT_EQ(modal->parent(), &box);
        for (auto* l : modal->findChildren<QLabel*>())
            if (l->styleSheet() == "font-size:14px; font-weight:bold;") names << l->text();
        // Accepting ends the modal run, so that mouseClick can return.
        static_cast<QDialog*>(modal)->accept();
    });
    QTest::mouseClick(link, Qt::LeftButton);
    return names;
}

TEST(dialog_about, library_link) {
    use_test_logo();
    kv::dialog_about box(nullptr, true, header_style, 97, 10);
    // Nothing installed yet: the click opens nothing.
    QTest::mouseClick(box.findChild<kv::clickable_label*>(), Qt::LeftButton);
    EXPECT_TRUE(box.findChildren<kv::dialog_3rd_part_lib_info*>().isEmpty());

    const QString qt = "Qt " QT_VERSION_STR;
    struct link_case {
        bool exiftool, images;
        QStringList names;
    };
    const link_case cases[] = {
        {true, true, {qt, "Exiftool", "FreeImage", "Little CMS"}},
        {true, false, {qt, "Exiftool"}},
        {false, true, {qt, "FreeImage", "Little CMS"}},
        {false, false, {qt}},
    };
    for (const auto& c : cases) {
        // Each call replaces the previous selection, as the shrinking lists show. Qt always comes
        // first.
        box.default_3rdparty_libs(c.exiftool, c.images);
        EXPECT_EQ(click_library_link(box), c.names);
    }
    // Each click made a notice box that stays a child of the about box.
    EXPECT_EQ(box.findChildren<kv::dialog_3rd_part_lib_info*>().size(), 4);
}

TEST(dialog_about, exec_centered) {
    use_test_logo();
    // The parent is centred on the primary screen, so a box centred on it fits on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget parent;
    parent.setGeometry(screen.center().x() - 200, screen.center().y() - 150, 400, 300);

    kv::dialog_about box(&parent, true, header_style, 97, 10);
    QRect seen;
    kv::test::answer_modal([&](QWidget*) {
        seen = box.geometry();
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        // The unusual result 7 shows that exec_centered returns exec's result unchanged.
        box.done(7);
    });
    EXPECT_EQ(box.exec_centered(&parent), 7);
    EXPECT_EQ(seen.center(), parent.geometry().center());

    // A parent near the screen's corner would push the box off the screen: it stays put.
    parent.setGeometry(screen.right() - 50, screen.bottom() - 50, 400, 300);
    // The box is moved to a known spot first, so the check can show it did not move.
    box.move(10, 20);
    const QRect before = box.geometry();
    kv::test::answer_modal([&](QWidget*) {
        seen = box.geometry();
        box.accept();
    });
    box.exec_centered(&parent);
    EXPECT_EQ(seen.topLeft(), before.topLeft());
}

TEST(brand_resources, logo_and_header_band_exist) {
    // The header band image is expected to be 97 high, the same as the band height the dialog
    // tests pass.
    EXPECT_FALSE(QImage(":/images/logo.png").isNull());
    EXPECT_EQ(QImage(":/images/Head.png").height(), 97);
    EXPECT_EQ(QImage(":/images/icon_settings.png").size(), QSize(18, 17));
}

}  // namespace
