/*
 * Tests the settings dialog and the restart question against persisted QSettings, and the fixture
 * clears those settings before and after each test. The dialog tests build a dialog_settings, find
 * its language combobox through findChild, and check what it selects, what it stores under "lang",
 * its window flags, its style sheets, and the colour grabbed next to its label. The restart tests
 * call kv::ask_restart_on_language_change from a timer inside a running application event loop,
 * while a box_answerer built with the button to press records the title, text and buttons of any
 * box. Each restart test reports the call's return value and whether something other than the
 * test's own marker timer ended the loop.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTimer>

#include "box_answerer.h"
#include "dialog_settings.h"
#include "kv/widgets/combobox.h"

namespace {

class settings_dialog : public ::testing::Test {
protected:
    // Clearing on both sides keeps a "lang" stored by one test from changing what the next dialog
    // opens with.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    // Returns the first kv::combobox child, which the tests treat as the language box; a null
    // result fails the tests that assert on it.
    static kv::combobox* language_box(dialog_settings& dialog) {
        return dialog.findChild<kv::combobox*>();
    }
};

// result holds the return value of ask_restart_on_language_change; quit_requested is true when the
// loop ended without the marker timer having run.
struct restart_outcome {
    bool result = false;
    bool quit_requested = false;
};

// Runs the question inside the application's event loop: a quit request ends that loop before
// the marker timer fires.
restart_outcome ask_in_event_loop(const QString& previous) {
    restart_outcome outcome;
    bool loop_ended_by_test = false;
    // The timers die with this scope: a quit request leaves them pending, and they must not
    // fire into a later event loop (or write into this gone frame).
    QObject scope;
    // The question runs in a zero timer so that it happens inside exec. The marker timer is queued
    // only after the call returns, so if the call asked the application to quit, the loop ends
    // before the marker fires and loop_ended_by_test stays false.
    QTimer::singleShot(0, &scope, [&] {
        outcome.result = kv::ask_restart_on_language_change(nullptr, previous);
        QTimer::singleShot(0, &scope, [&] {
            loop_ended_by_test = true;
            QCoreApplication::quit();
        });
    });
    // If a box is never answered, this quit ends the loop after ten seconds, and quit_requested
    // then also comes out true.
    QTimer::singleShot(10000, &scope, [] { QCoreApplication::quit(); });  // never hang
    QCoreApplication::exec();
    // For example, answering "Quit now" makes the call request a quit, so exec returns with the
    // marker unrun and quit_requested is true.
    outcome.quit_requested = !loop_ended_by_test;
    return outcome;
}

}  // namespace

// Nothing stored and the unknown "fr" both select "en", while "de" and "en" select themselves.
// Opening the dialog must leave settings as they were: a stored value, even "fr", stays unchanged,
// and no key appears when none existed.
TEST_F(settings_dialog, opens_with_the_stored_language_and_stores_nothing) {
    struct row {
        const char* stored;  // nullptr: nothing stored
        const char* selected;
    };
    const row rows[] = {{nullptr, "en"}, {"de", "de"}, {"en", "en"}, {"fr", "en"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored ? r.stored : "nothing");
        // Cleared on each row because every row writes its own value into the same shared
        // settings.
        QSettings().clear();
        if (r.stored) QSettings().setValue("lang", r.stored);
        dialog_settings dialog;
        ASSERT_NE(language_box(dialog), nullptr);
        EXPECT_EQ(language_box(dialog)->currentData().toString(), r.selected);
        if (r.stored) {
            EXPECT_EQ(QSettings().value("lang").toString(), r.stored);
        } else {
            EXPECT_FALSE(QSettings().contains("lang"));
        }
    }
}

// Each setCurrentIndex writes "lang" at once, with the dialog still open; the box holds exactly
// two entries, in this order.
TEST_F(settings_dialog, every_change_of_the_box_stores_lang) {
    QSettings().setValue("lang", "de");
    dialog_settings dialog;
    kv::combobox* box = language_box(dialog);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Deutsch");
    EXPECT_EQ(box->itemText(1), "English");
    box->setCurrentIndex(box->findData("en"));
    EXPECT_EQ(QSettings().value("lang").toString(), "en");
    box->setCurrentIndex(box->findData("de"));
    EXPECT_EQ(QSettings().value("lang").toString(), "de");
}

TEST_F(settings_dialog, is_a_fixed_size_dialog_without_context_help) {
    dialog_settings dialog;
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // Equal minimum and maximum sizes are how the fixed size shows through Qt.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_NE(dialog.findChild<QWidget*>("kv--panel"), nullptr);
}

TEST_F(settings_dialog, sheets_are_the_dark_ones) {
    dialog_settings dialog;
    EXPECT_EQ(dialog.styleSheet(), "color: rgb(198,213,210);");
    const QString combo_sheet = language_box(dialog)->styleSheet();
    EXPECT_EQ(
        combo_sheet,
        "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-"
        "background-color:rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border: "
        "1px solid rgb(99,99,99);selection-color:#000;}QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-"
        "color:rgb(200,210,200);background-color:rgb(36,36,36);border: 1px solid "
        "rgb(99,99,99);selection-color:#000;color:rgb(198,213,210);}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-"
        "background-color:rgb(200,210,200);border-width:0px;border-left:1px solid "
        "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/"
        "arrow.png);width:20;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:"
        "vertical{border: none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px "
        "0px; }QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; "
        "background: rgb(0,0,0); min-height: 20px;}QScrollBar::add-line:vertical{background: "
        "black; height: 0px; subcontrol-position: bottom; subcontrol-origin: "
        "margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
        "subcontrol-position: top; subcontrol-origin: margin;}");
    EXPECT_EQ(combo_sheet.size(), 1242);
    QWidget* frame = dialog.findChild<QWidget*>("kv--panel");
    ASSERT_NE(frame, nullptr);
    // The border sheet sits on the panel's parent and selects the panel by its object name
    // "kv--panel".
    EXPECT_EQ(frame->parentWidget()->styleSheet(),
              "#kv--panel {border-style:solid; border-width:3px; "
              "border-image:url(:/gui/panel/border.png) 3 stretch;}");
}

// The stored language equals the previous one, so no box appears, the call returns false and the
// marker timer ends the loop.
TEST_F(settings_dialog, unchanged_language_asks_nothing) {
    QSettings().setValue("lang", "en");
    box_answerer answer(QMessageBox::No);
    const restart_outcome outcome = ask_in_event_loop("en");
    EXPECT_FALSE(answer.seen);
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.quit_requested);
}

// With "de" stored and "en" as the previous language, a box appears each time. Yes ("Continue
// working") gives false and no quit, and No ("Quit now") gives true and a quit request.
TEST_F(settings_dialog, changed_language_asks_and_quits_only_on_quit_now) {
    QSettings().setValue("lang", "de");
    {
        // Each answerer lives in its own block, so what it records comes only from that block's
        // question.
        box_answerer keep_working(QMessageBox::Yes);
        const restart_outcome outcome = ask_in_event_loop("en");
        ASSERT_TRUE(keep_working.seen);
        EXPECT_EQ(keep_working.title, "Application language changed");
        EXPECT_EQ(keep_working.text,
                  "The application language has been changed.\nThe application needs to be "
                  "restarted to use the new language.");
        EXPECT_TRUE(keep_working.button_texts.contains("Continue working"));
        EXPECT_TRUE(keep_working.button_texts.contains("Quit now"));
        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.quit_requested);
    }
    {
        box_answerer quit_now(QMessageBox::No);
        const restart_outcome outcome = ask_in_event_loop("en");
        ASSERT_TRUE(quit_now.seen);
        EXPECT_TRUE(outcome.result);
        EXPECT_TRUE(outcome.quit_requested);
    }
}

// The pale label must sit on a dark panel: the panel's centre is drawn, not left to the
// platform's light grey.
TEST_F(settings_dialog, label_sits_on_a_dark_panel) {
    dialog_settings dialog;
    // adjustSize gives the label its final geometry before the grab.
    dialog.adjustSize();
    const QImage shot = dialog.grab().toImage();
    const QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QRect box = label->geometry();
    // A point 4 pixels left of the label's left edge, at half its height, in dialog coordinates:
    // on the panel beside the text, not on it.
    const QPoint inside = label->mapTo(&dialog, QPoint(0, 0)) + QPoint(-4, box.height() / 2);
    EXPECT_LT(qGray(shot.pixel(inside)), 80) << "panel beside the label";
    // The label colour rgb(198,213,210) has grey level 207, so the panel pixel must be below 107
    // here; the check above (below 80) already implies a gap above 127.
    EXPECT_GT(qGray(QColor(198, 213, 210).rgb()) - qGray(shot.pixel(inside)), 100);
}
