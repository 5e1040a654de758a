/*
 * Checks the main window as a whole: where each widget lands, its texts and tool tips at rest, how
 * every setting goes to and from QSettings, how the number fields validate, and what the shortcuts
 * and buttons open. Widgets are found through public members or, failing that, by their exact text
 * or tool tip with the helpers below. Any test that expects a dialog, message box or browser
 * launch sets up an answerer or url_catcher before the click that triggers it, then reads back
 * what that object recorded: whether it was seen, the title, the parent and the URLs. The layout
 * test needs the window shown and laid out first; the others mostly build windows without showing
 * them.
 */
#include <gtest/gtest.h>

#include <QDoubleValidator>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "application_log.h"
#include "box_answerer.h"
#include "dialog_settings.h"
#include "kv/widgets/button_dark.h"
#include "kv/widgets/buttons.h"
#include "kv/widgets/combobox.h"
#include "kv/widgets/dialog_about.h"
#include "kv/widgets/fader.h"
#include "log_support.h"
#include "main_window.h"
#include "url_catcher.h"
#include "window_support.h"

namespace {

using main_window = fresh_settings;

// Maps the widget's top-left corner into window coordinates and keeps its size. The result can
// then be compared with the table however deeply the widget sits inside frames.
QRect in_window(QWidget* w, MainWindow& window) {
    return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
}

// findChildren searches recursively, so labels inside nested frames are found too. The first exact
// match wins, and nullptr comes back when nothing matches; the layout test's ASSERT_NE turns that
// into a failure.
QLabel* label_with(MainWindow& window, const QString& text) {
    for (QLabel* l : window.findChildren<QLabel*>()) {
        if (l->text() == text) return l;
    }
    return nullptr;
}

// Tool tips must match character for character. If the wording in the window changes, this returns
// nullptr, and callers that click the result straight away would dereference it.
kv::button_dark* button_with_tip(MainWindow& window, const QString& tip) {
    for (auto* b : window.findChildren<kv::button_dark*>()) {
        if (b->toolTip() == tip) return b;
    }
    return nullptr;
}

// The folder button is the first dark button with neither text nor tool tip. Any other button of
// that kind that comes earlier in findChildren order would be picked instead.
kv::button_dark* folder_button(MainWindow& window) {
    for (auto* b : window.findChildren<kv::button_dark*>()) {
        if (b->text().isEmpty() && b->toolTip().isEmpty()) return b;
    }
    return nullptr;
}

// These strings must equal the window's tool tips exactly, because button_with_tip looks buttons
// up by them.
const QString settings_tip = "Open the settings dialog";
const QString about_tip = "Show information about the application";
const QString help_tip = "Show documentation, shortcuts and usage information";

// A failed ASSERT_TRUE here only returns from this helper, so the calling test still runs.
// processEvents lets the pending layout events finish before any geometry is read.
void show_and_lay_out(MainWindow& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
}

}  // namespace

// Expected rectangles worked out from the cell tables: the header row is 120 high with a bottom
// margin of 70; the panels start at (20, 140) and (250, 140), each with a top margin of 20 and a
// left margin of 20 in columns of 230 and 280 pixels.
TEST_F(main_window, widgets_sit_where_the_cell_tables_put_them) {
    MainWindow window;
    show_and_lay_out(window);
    // A minimum size equal to the maximum size means the 510 x 400 window cannot be resized.
    EXPECT_EQ(window.size(), QSize(510, 400));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    // The name is only used in SCOPED_TRACE, so a failure report says which widget was off.
    struct row {
        const char* name;
        QWidget* widget;
        QRect rect;
    };
    const row rows[] = {
        {"settings button", button_with_tip(window, settings_tip), {407, 14, 23, 22}},
        {"about button", button_with_tip(window, about_tip), {440, 14, 23, 22}},
        {"help button", button_with_tip(window, help_tip), {473, 14, 23, 22}},
        {"Save", label_with(window, "Save"), {35, 180, 185, 30}},
        {"source folder", window.rb_dir[0], {20, 210, 200, 30}},
        {"subfolder", window.rb_dir[1], {20, 240, 200, 30}},
        {"chosen folder", window.rb_dir[2], {20, 270, 17, 30}},
        {"folder button", folder_button(window), {40, 274, 23, 22}},
        {"output folder", window.save_dir, {67, 273, 155, 23}},
        {"Open folder",
         button_with_tip(window, "Opens the folder in which the resized images where saved."),
         {38, 310, 92, 25}},
        {"open after resize", window.cb_folder_auto, {20, 335, 200, 30}},
        {"count", window.count_label, {250, 140, 40, 20}},
        {"progress", window.progress_bar, {295, 140, 200, 20}},
        {"remaining time", window.time_label, {250, 160, 160, 20}},
        {"Cancel", window.cancel_button, {420, 160, 70, 20}},
        {"Settings", label_with(window, "Settings"), {265, 180, 185, 30}},
        {"preset", window.rb_settings[0], {250, 210, 250, 30}},
        {"custom", window.rb_settings[1], {250, 240, 34, 30}},
        {"width", window.res_x, {284, 243, 50, 23}},
        {"unit", window.unit_label, {338, 240, 16, 30}},
        {"height", window.res_y, {354, 243, 50, 23}},
        {"px", window.rb_res[0], {409, 240, 35, 30}},
        {"%", window.rb_res[1], {444, 240, 50, 30}},
        {"JPEG Quality:", label_with(window, "JPEG Quality:"), {265, 270, 75, 30}},
        {"fader", window.quality_fader, {340, 278, 81, 12}},
        {"quality", window.quality, {421, 273, 50, 23}},
        {"Suffix:", label_with(window, "Suffix:"), {265, 300, 35, 30}},
        {"suffix", window.suffix, {300, 303, 171, 23}},
    };
    // ASSERT_NE ends the whole test at the first widget that was not found, so the rows after it
    // go unchecked.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.widget, nullptr);
        EXPECT_EQ(in_window(r.widget, window), r.rect);
    }
}

// Nothing is shown here. Every check is about the state right after construction.
TEST_F(main_window, texts_tool_tips_and_job_widgets_at_rest) {
    MainWindow window;
    EXPECT_EQ(window.rb_dir[0]->text(), " Folder of the original");
    EXPECT_EQ(window.rb_dir[1]->text(), " Into a subfolder: \"Quorvel\"");
    EXPECT_EQ(window.rb_dir[2]->text(), "");
    EXPECT_EQ(window.rb_settings[0]->text(), " Default* (1500px, Q=60, Suffix=<size>)");
    EXPECT_EQ(window.rb_settings[1]->text(), " X:");
    EXPECT_EQ(window.cancel_button->text(), "Cancel");
    EXPECT_TRUE(window.save_dir->isReadOnly());
    const QString size_tip =
        "Sets a custom output size.\nIn percentage mode the image will be scaled to the "
        "requested percentage.\nWhen in pixel mode the image will be fitted into the given "
        "size while preserving the aspect ratio.";
    // All six widgets of the custom-size row share one tool tip, so hovering any part of the row
    // explains it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{window.rb_settings[1], window.res_x, window.unit_label,
                                         window.res_y, window.rb_res[0], window.rb_res[1]}) {
        EXPECT_EQ(w->toolTip(), size_tip);
    }
    EXPECT_TRUE(window.suffix->toolTip().startsWith("The suffix entered here"));
    // At rest the stop flag is set and no job is running. The .first lists hold the 4 widgets that
    // are hidden while idle and the 14 that are enabled while idle, and both .second lists are
    // empty.
    EXPECT_TRUE(window.stop_flag);
    for (QWidget* w : window.job_visibility.first) EXPECT_TRUE(w->isHidden());
    for (QWidget* w : window.job_disabling.first) EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(window.job_visibility.first.size(), 4u);
    EXPECT_EQ(window.job_disabling.first.size(), 14u);
    EXPECT_TRUE(window.job_visibility.second.empty());
    EXPECT_TRUE(window.job_disabling.second.empty());
    // Constructing the window is expected to set the application-wide font to FreeSans at 9
    // points.
    EXPECT_EQ(QApplication::font().family(), "FreeSans");
    EXPECT_EQ(QApplication::font().pointSize(), 9);
}

// The window lives in its own block so its destructor writes the settings before QSettings is read
// below.
TEST_F(main_window, first_start_shows_the_defaults_and_stores_them) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    {
        MainWindow window;
        EXPECT_TRUE(window.rb_dir[0]->isChecked());
        EXPECT_TRUE(window.rb_settings[0]->isChecked());
        EXPECT_TRUE(window.rb_res[0]->isChecked());
        EXPECT_FALSE(window.cb_folder_auto->isChecked());
        EXPECT_EQ(window.res_x->text(), "1500");
        EXPECT_EQ(window.res_y->text(), "1500");
        EXPECT_EQ(window.quality->text(), "90");
        EXPECT_EQ(window.quality_fader->current_value(), 90);
        EXPECT_EQ(window.suffix->text(), "_<size>");
        EXPECT_EQ(window.save_dir->text(), pictures);
    }
    QSettings s;
    EXPECT_EQ(s.value("save_dir").toString(), pictures);
    EXPECT_EQ(s.value("rb_dir").toInt(), 0);
    EXPECT_EQ(s.value("quality").toInt(), 90);
    EXPECT_EQ(s.value("suffix").toString(), "_<size>");
    // No job has run yet, so no last output folder may be stored.
    EXPECT_FALSE(s.contains("dir_last_file"));
}

// Across the three rows every index of each radio group is used once. Fractional sizes such as
// "12.5" and "2000.25", the quality bounds 1 and 100, and an empty suffix must all come back
// unchanged.
TEST_F(main_window, every_key_goes_round_through_the_store) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct row {
        int rb_dir, rb_settings, rb_res;
        bool open_folder;
        const char *res_x, *res_y;
        int quality;
        const char* suffix;
    };
    const row rows[] = {
        {1, 1, 1, true, "12.5", "640", 75, "_<width>w"},
        {2, 0, 0, false, "3000", "2000.25", 1, ""},
        {0, 1, 0, true, "800", "600", 100, "-<quality>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.suffix);
        {
            MainWindow window;
            window.rb_dir[r.rb_dir]->click();
            window.rb_settings[r.rb_settings]->click();
            window.rb_res[r.rb_res]->click();
            // click() toggles the check box, so it is only clicked when the current state differs
            // from the row.
            if (window.cb_folder_auto->isChecked() != r.open_folder) window.cb_folder_auto->click();
            window.save_dir->setText(folder.path());
            window.res_x->setText(r.res_x);
            window.res_y->setText(r.res_y);
            window.quality_fader->set_value(r.quality, true);
            window.suffix->setText(r.suffix);
        }  // the destructor stores
        // The reopened window below covers res_y, save_dir and suffix, which are not read from the
        // store here.
        QSettings s;
        EXPECT_EQ(s.value("rb_dir").toInt(), r.rb_dir);
        EXPECT_EQ(s.value("rb_settings").toInt(), r.rb_settings);
        EXPECT_EQ(s.value("rb_res").toInt(), r.rb_res);
        EXPECT_EQ(s.value("cb_folder_auto").toBool(), r.open_folder);
        EXPECT_EQ(s.value("res_x").toString(), r.res_x);
        EXPECT_EQ(s.value("quality").toInt(), r.quality);

        // This window reads what the destructor above wrote. Its own destructor writes the same
        // values again before the next row starts.
        MainWindow again;
        EXPECT_TRUE(again.rb_dir[r.rb_dir]->isChecked());
        EXPECT_TRUE(again.rb_settings[r.rb_settings]->isChecked());
        EXPECT_TRUE(again.rb_res[r.rb_res]->isChecked());
        EXPECT_EQ(again.cb_folder_auto->isChecked(), r.open_folder);
        EXPECT_EQ(again.save_dir->text(), folder.path());
        EXPECT_EQ(again.res_x->text(), r.res_x);
        EXPECT_EQ(again.res_y->text(), r.res_y);
        EXPECT_EQ(again.quality->text(), QString::number(r.quality));
        EXPECT_EQ(again.quality_fader->current_value(), r.quality);
        EXPECT_EQ(again.suffix->text(), r.suffix);
    }
}

// Out-of-range stored indices fall to the last button of each group: rb_dir 7 picks index 2,
// rb_settings 3 picks index 1, and rb_res -1 picks index 1.
TEST_F(main_window, a_stored_rb_dir_beyond_one_means_the_chosen_folder) {
    QSettings().setValue("rb_dir", 7);
    QSettings().setValue("rb_settings", 3);
    QSettings().setValue("rb_res", -1);
    MainWindow window;
    EXPECT_TRUE(window.rb_dir[2]->isChecked());
    EXPECT_TRUE(window.rb_settings[1]->isChecked());
    EXPECT_TRUE(window.rb_res[1]->isChecked());
}

TEST_F(main_window, loading_writes_nothing_and_a_vanished_folder_becomes_pictures) {
    // A stored folder that does not exist is shown as the Pictures location.
    QSettings().setValue("save_dir", "/no/such/folder");
    QSettings().setValue("suffix", "_kept");
    {
        MainWindow window;
        EXPECT_EQ(window.save_dir->text(),
                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    }
    // The destructor stored that replacement folder, while the suffix, which nothing changed,
    // keeps its stored value.
    EXPECT_EQ(QSettings().value("save_dir").toString(),
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(QSettings().value("suffix").toString(), "_kept");

    QTemporaryDir folder;
    QSettings().setValue("save_dir", folder.path());
    MainWindow window;
    // While loading_settings is true, save_settings must leave the store alone, so "_changed"
    // never reaches it.
    window.loading_settings = true;
    window.suffix->setText("_changed");
    window.save_settings();
    EXPECT_EQ(QSettings().value("suffix").toString(), "_kept");
    // For a folder that exists, check_output_folder returns false and leaves the field's text as
    // it is.
    EXPECT_FALSE(window.check_output_folder());
    EXPECT_EQ(window.save_dir->text(), folder.path());
}

TEST_F(main_window, percent_mode_relabels_and_pixel_mode_restores) {
    MainWindow window;
    window.show();
    window.rb_res[1]->click();
    EXPECT_EQ(window.rb_settings[1]->text(), "");
    EXPECT_EQ(window.unit_label->text(), "%");
    EXPECT_TRUE(window.res_y->isHidden());
    // Switching units writes rb_res right away, not only when the window is destroyed.
    EXPECT_EQ(QSettings().value("rb_res").toInt(), 1);
    window.rb_res[0]->click();
    EXPECT_EQ(window.rb_settings[1]->text(), " X:");
    EXPECT_EQ(window.unit_label->text(), "Y:");
    EXPECT_FALSE(window.res_y->isHidden());
    EXPECT_EQ(QSettings().value("rb_res").toInt(), 0);
}

TEST_F(main_window, quality_field_and_fader_follow_each_other) {
    MainWindow window;
    struct row {
        const char* typed;
        int fader;
        const char* field;
    };
    // What a finished entry leaves in the fader and the field; the validator keeps out the rest.
    const row rows[] = {{"75", 75, "75"}, {"1", 1, "1"},   {"100", 100, "100"},
                        {"", 90, "90"},   {"0", 90, "90"}, {"40", 40, "40"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Each row starts from 50 so that it shows its own effect.
        window.quality_fader->set_value(50, true);
        window.quality->setText(r.typed);
        // editingFinished is emitted directly because no focus change happens in the test to
        // finish the edit.
        emit window.quality->editingFinished();
        EXPECT_EQ(window.quality_fader->current_value(), r.fader);
        EXPECT_EQ(window.quality->text(), r.field);
        EXPECT_EQ(QSettings().value("quality").toInt(), r.fader);
    }
    // This checks the other direction: moving the fader rewrites the field and stores the value.
    window.quality_fader->set_value(40, true);
    EXPECT_EQ(window.quality->text(), "40");
    EXPECT_EQ(QSettings().value("quality").toInt(), 40);
}

// Under a German locale "12,5" and "1.500" would read as 12.5 and 1500 to the fields, and as
// something else to the job: the fields take C-locale numbers only.
TEST_F(main_window, number_fields_take_c_locale_numbers_under_a_german_locale) {
    // The previous default locale is copied here and restored at the end. The window lives in its
    // own block so it is destroyed while the German locale is still in force.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        MainWindow window;
        struct row {
            const char* text;
            QValidator::State size, quality;
        };
        // The quality check only compares whether the result is Acceptable. With a range of 1 to
        // 100, "12.5" and "1500" must fail while "75" passes; Intermediate and Invalid count the
        // same.
        const row rows[] = {
            {"12.5", QValidator::Acceptable, QValidator::Invalid},
            {"12,5", QValidator::Invalid, QValidator::Invalid},
            {"1.500", QValidator::Invalid, QValidator::Invalid},
            {"1,500", QValidator::Invalid, QValidator::Invalid},
            {"1500", QValidator::Acceptable, QValidator::Invalid},
            {"75", QValidator::Acceptable, QValidator::Acceptable},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.text);
            for (kv::lineedit* field : {window.res_x, window.res_y}) {
                QString text = r.text;
                int at = 0;
                EXPECT_EQ(field->validator()->validate(text, at), r.size);
            }
            QString text = r.text;
            int at = 0;
            EXPECT_EQ(window.quality->validator()->validate(text, at) == QValidator::Acceptable,
                      r.quality == QValidator::Acceptable);
        }
        // The size fields accept 1 to 50000 with at most two decimals, so "12.5" passes and "12,5"
        // does not.
        auto* v = qobject_cast<const QDoubleValidator*>(window.res_x->validator());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->bottom(), 1.0);
        EXPECT_EQ(v->top(), 50000.0);
        EXPECT_EQ(v->decimals(), 2);
    }
    QLocale::setDefault(saved);
}

TEST_F(main_window, log_and_information_shortcuts) {
    // The first call puts the log on std::cout and std::cerr; later calls just return the same
    // log.
    kv::application_log& log = installed_log();
    MainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Both Ctrl+Shift+L and Ctrl+Shift+R must show the log window. It is hidden before each key so
    // the visibility comes from that key alone.
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_R}) {
        log.window->hide();
        QTest::keyClick(&window, key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(log.window->isVisible());
    }
    log.window->hide();
    // Hiding the log window can leave the main window inactive, so it is activated again before
    // the next shortcut.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box_answerer ok(QMessageBox::Ok);
    // Ctrl+Shift+G opens a message box titled "Application Information" whose parent is the main
    // window.
    QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ok.seen);
    EXPECT_EQ(ok.title, "Application Information");
    EXPECT_EQ(ok.parent, &window);
}

TEST_F(main_window, settings_button_runs_the_dialog_then_asks_about_a_restart) {
    QSettings().setValue("lang", "en");
    MainWindow window;
    window.show();
    {
        // The dialog is rejected first, so no restart question may follow. The dialog itself has
        // no parent.
        modal_answerer<dialog_settings> close_it([](dialog_settings* d) { d->reject(); });
        box_answerer no_question(QMessageBox::Yes);
        button_with_tip(window, settings_tip)->click();
        EXPECT_TRUE(close_it.seen);
        EXPECT_EQ(close_it.parent, nullptr);
        EXPECT_FALSE(no_question.seen);
    }
    // Picking the "de" entry by its item data and accepting stores the language and then asks
    // about a restart, parented to the main window.
    modal_answerer<dialog_settings> to_german([](dialog_settings* d) {
        auto* box = d->findChild<kv::combobox*>();
        box->setCurrentIndex(box->findData("de"));
        d->accept();
    });
    box_answerer keep_working(QMessageBox::Yes);
    button_with_tip(window, settings_tip)->click();
    EXPECT_TRUE(to_german.seen);
    ASSERT_TRUE(keep_working.seen);
    EXPECT_EQ(keep_working.title, "Application language changed");
    EXPECT_EQ(keep_working.parent, &window);
    EXPECT_EQ(QSettings().value("lang").toString(), "de");
}

TEST_F(main_window, about_and_help_buttons) {
    MainWindow window;
    window.show();
    modal_answerer<kv::dialog_about> about([](kv::dialog_about* d) { d->reject(); });
    // The About dialog has the main window as its parent.
    button_with_tip(window, about_tip)->click();
    EXPECT_TRUE(about.seen);
    EXPECT_EQ(about.parent, &window);

    // Only file URLs are recorded. Help must open exactly one local file whose path ends with the
    // English help page.
    url_catcher browser(QStringLiteral("file"));
    button_with_tip(window, help_tip)->click();
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_TRUE(browser.urls[0].toLocalFile().endsWith("/quorvelv2_help_en.html"))
        << browser.urls[0].toString().toStdString();
}

TEST_F(main_window, folder_button_takes_the_chosen_folder_and_a_cancel_changes_nothing) {
    QTemporaryDir start, target;
    QSettings().setValue("save_dir", start.path());
    MainWindow window;
    window.show();
    {
        // A cancelled directory dialog leaves the output folder unchanged.
        modal_answerer<QFileDialog> cancel([](QFileDialog* d) { d->reject(); });
        folder_button(window)->click();
        EXPECT_TRUE(cancel.seen);
        EXPECT_EQ(cancel.title, "Select directory");
        EXPECT_EQ(window.save_dir->text(), start.path());
    }
    QString shown_at;
    // The dialog must open at the current output folder. The folder chosen in it is then both
    // shown in the field and stored.
    modal_answerer<QFileDialog> choose([&](QFileDialog* d) {
        shown_at = d->directory().absolutePath();
        d->setDirectory(target.path());
        QMetaObject::invokeMethod(d, "accept");
    });
    folder_button(window)->click();
    EXPECT_TRUE(choose.seen);
    EXPECT_EQ(shown_at, start.path());
    EXPECT_EQ(window.save_dir->text(), target.path());
    EXPECT_EQ(QSettings().value("save_dir").toString(), target.path());
}

// Folder names with "#" and "%" reach the desktop as they are, not cut at a fragment or
// decoded as an escape.
TEST_F(main_window, open_folder_opens_the_right_folder_by_its_local_url) {
    QTemporaryDir root;
    // "#" would cut a URL at a fragment and "%25" or "%" would be read as an escape, so both names
    // check that the local path comes back unchanged.
    const QString last = root.path() + "/shots #1 100%25 done";
    const QString chosen = root.path() + "/out #2%";
    QDir().mkpath(last);
    QDir().mkpath(chosen);
    QSettings().setValue("save_dir", chosen);
    MainWindow window;
    auto* open_folder =
        button_with_tip(window, "Opens the folder in which the resized images where saved.");
    url_catcher browser(QStringLiteral("file"));

    // With no dir_last_file stored, clicking opens nothing.
    open_folder->click();  // no folder stored yet
    EXPECT_TRUE(browser.urls.isEmpty());

    QSettings().setValue("dir_last_file", last);
    // While rb_dir is not 2, the stored last folder opens; once rb_dir is 2, the chosen save_dir
    // opens instead. The second click also records that last folder in last_output_folder.
    open_folder->click();
    window.rb_dir[2]->click();
    open_folder->click();
    ASSERT_EQ(browser.urls.size(), 2);
    EXPECT_EQ(browser.urls[0].toLocalFile(), last);
    EXPECT_EQ(browser.urls[1].toLocalFile(), chosen);
    EXPECT_EQ(window.last_output_folder, last);
}

// The backdrop is the artwork of the stored language, one 510 x 400 image per language, each
// with its own drop hint.
TEST_F(main_window, backdrop_of_the_stored_language) {
    const QImage english(":/images/background_en.png"), german(":/images/background_de.png");
    EXPECT_EQ(english.size(), QSize(510, 400));
    EXPECT_EQ(german.size(), QSize(510, 400));
    EXPECT_NE(english, german);
    // The language goes into QSettings before each window is built, because the backdrop is picked
    // at construction.
    for (const QString lang : {"en", "de"}) {
        QSettings().setValue("lang", lang);
        MainWindow window;
        show_and_lay_out(window);  // frames join the window when their cells are placed
        bool named = false;
        for (QWidget* w : window.findChildren<QWidget*>())
            named |= w->styleSheet().contains("background-image: url(:/images/background_" + lang +
                                              ".png);");
        EXPECT_TRUE(named) << lang.toStdString();
    }
}
