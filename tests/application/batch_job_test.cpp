#include <gtest/gtest.h>

#include <QFile>
#include <QFileOpenEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>

#include <set>

#include <fcntl.h>
#include <stdio.h>

#include "../kv/image/fixtures.h"
#include "kv/widgets/button_dark.h"
#include "kv/widgets/buttons.h"
#include "main_window.h"
#include "url_catcher.h"
#include "window_support.h"

namespace {

std::set<QString> outputs(std::initializer_list<int> numbers) {
    std::set<QString> names;
    for (const int n : numbers) names.insert(QStringLiteral("p%1_s.jpg").arg(n));
    return names;
}

using batch_job = job_folders;

// The real tool, with every tag write held back by half a second: a write sent is then still in
// the tool when the job next looks at it.
QString tool_with_slow_writes(const QString& folder) {
    return fixture::write_script(folder + "/slow-exiftool", R"(#!/usr/bin/perl
use Image::ExifTool;
require 'Image/ExifTool/Writer.pl';
{
    no warnings 'redefine';
    my $write = \&Image::ExifTool::WriteInfo;
    *Image::ExifTool::WriteInfo = sub ($$;$$) {
        select(undef, undef, undef, 0.5);
        goto &$write;
    };
}
do '/usr/bin/exiftool';
die $@ if $@;
)");
}

}  // namespace

TEST_F(batch_job, an_empty_list_is_done_at_once_and_stores_no_folder) {
    QSettings().setValue("cb_folder_auto", true);
    MainWindow window;
    url_catcher browser(QStringLiteral("file"));
    stdout_capture output;
    window.process_files({});
    EXPECT_EQ(window.count_label->text(), "0/0");
    EXPECT_EQ(window.progress_bar->maximum(), 0);
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(output.count("timer time: "), 1);
    EXPECT_TRUE(browser.urls.isEmpty());
    EXPECT_FALSE(QSettings().contains("dir_last_file"));
    EXPECT_TRUE(window.stop_flag);
}

TEST_F(batch_job, job_widgets_show_and_settings_lock_only_while_a_job_runs) {
    MainWindow window;
    window.show();
    std::vector<bool> shown, enabled;
    bool header_usable = false;
    at_count during(window, "1/2", [&] {
        for (QWidget* w : window.job_visibility.first) shown.push_back(w->isVisible());
        for (QWidget* w : window.job_disabling.first) enabled.push_back(w->isEnabled());
        header_usable = true;
        for (auto* b : window.findChildren<kv::button_dark*>()) header_usable &= b->isEnabled();
    });
    window.process_files(photos(2));
    EXPECT_EQ(shown, std::vector<bool>(4, true));
    EXPECT_EQ(enabled, std::vector<bool>(14, false));
    EXPECT_TRUE(header_usable);
    for (QWidget* w : window.job_visibility.first) EXPECT_FALSE(w->isVisible());
    for (QWidget* w : window.job_disabling.first) EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(window.count_label->text(), "2/2");
    EXPECT_EQ(window.progress_bar->value(), 2);
    EXPECT_TRUE(window.time_label->text() == "Done");
}

TEST_F(batch_job, cancel_finishes_the_file_in_hand_and_stops) {
    MainWindow window;
    window.show();
    QString pressed_text;
    at_count third(window, "3/10", [&] {
        window.cancel_button->click();
        pressed_text = window.cancel_button->text();
    });
    window.process_files(photos(10));
    EXPECT_EQ(pressed_text, "Please wait...");
    EXPECT_EQ(window.count_label->text(), "3/10");
    EXPECT_EQ(window.progress_bar->value(), 3);
    EXPECT_EQ(window.progress_bar->maximum(), 10);
    EXPECT_EQ(window.time_label->text(), "Canceled");
    EXPECT_EQ(window.cancel_button->text(), "Cancel");
    EXPECT_EQ(jpegs_in(out), outputs({1, 2, 3}));
    EXPECT_TRUE(window.stop_flag);
}

TEST_F(batch_job, the_folder_choice_is_read_for_every_file) {
    const QString second = root.path() + "/second";
    QDir().mkpath(second);
    MainWindow window;
    window.show();
    at_count half(window, "2/4", [&] { window.save_dir->setText(second); });
    window.process_files(photos(4));
    EXPECT_EQ(jpegs_in(out), outputs({1, 2}));
    EXPECT_EQ(jpegs_in(second), outputs({3, 4}));
    EXPECT_EQ(QSettings().value("dir_last_file").toString(), second);
}

// Fault: the job took its output folder at its first output, so a link to a folder of the user's
// files named like the outputs, put in its place while the first file loaded, took the outputs
// over those files, status 0, no line. The job takes the folder at its start: exchanged for the
// link then, each file fails with its line and the user's files stay as they were.
TEST_F(batch_job, the_output_folder_is_taken_when_the_job_starts) {
    const std::vector<std::string> paths = photos(3);
    const QString mine = root.path() + "/mine", link = root.path() + "/link";
    ASSERT_TRUE(QDir().mkpath(mine));
    const std::set<QString> names = outputs({1, 2, 3});
    for (const QString& name : names) {
        QFile file(mine + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    ASSERT_TRUE(QFile::link(mine, link));
    MainWindow window;
    window.show();
    bool exchanged = false;
    // While the first file loads (the job waits for its tags), before any output.
    at_count loading(window, "0/3", [&] {
        exchanged = ::renameat2(AT_FDCWD, QFile::encodeName(out).constData(), AT_FDCWD,
                                QFile::encodeName(link).constData(), RENAME_EXCHANGE) == 0;
    });
    stderr_capture errors;
    window.process_files(paths);
    EXPECT_TRUE(exchanged);
    EXPECT_EQ(window.time_label->text(), "Done, 3 failed");
    std::string lines;
    for (const std::string& path : paths)
        lines += "Can't process " + path + ": the output folder " + out.toStdString() +
                 " was replaced by another during the job.\n";
    EXPECT_EQ(errors.text(), lines);
    for (const QString& name : names) {
        QFile file(mine + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == name.toUtf8()) << name.toStdString();
    }
}

// Failures are counted and named in the end text; only a job that wrote a file opens and
// remembers its folder.
TEST_F(batch_job, failures_are_counted_and_a_job_without_output_stores_no_folder) {
    QSettings().setValue("cb_folder_auto", true);
    MainWindow window;
    url_catcher browser(QStringLiteral("file"));
    const std::string missing = (root.path() + "/in/missing.jpg").toStdString();

    window.process_files({missing, missing + "2"});
    EXPECT_EQ(window.time_label->text(), "Done, 2 failed");
    EXPECT_TRUE(browser.urls.isEmpty());
    EXPECT_FALSE(QSettings().contains("dir_last_file"));

    std::vector<std::string> paths = photos(1);
    paths.push_back(missing);
    window.process_files(paths);
    EXPECT_EQ(window.time_label->text(), "Done, 1 failed");
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls[0].toLocalFile(), out);
    EXPECT_EQ(QSettings().value("dir_last_file").toString(), out);
}

// A file given twice, through a link, and again as a path that joins the running job is one
// file of the job: one output, nothing failed.
TEST_F(batch_job, a_file_named_twice_is_processed_once) {
    MainWindow window;
    window.show();
    const std::string photo = photos(1).front();
    const QString link = root.path() + "/in/link.jpg";
    ASSERT_TRUE(QFile::link(QString::fromStdString(photo), link));
    const std::string second = photos(1, 2).front();
    QString count_after_join;
    at_count first(window, "1/2", [&] {
        window.process_files({photo, second});
        count_after_join = window.count_label->text();
    });
    window.process_files({photo, photo, link.toStdString(), second});
    EXPECT_EQ(count_after_join, "1/2");
    EXPECT_EQ(window.count_label->text(), "2/2");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(jpegs_in(out), outputs({1, 2}));
}

// A drop and a file-open hand-over during a job join it: one job, every path once, the count
// showing the new total at once.
TEST_F(batch_job, paths_arriving_during_a_job_join_it) {
    MainWindow window;
    window.show();
    const std::vector<std::string> dropped = photos(2, 11);
    const std::vector<std::string> opened = photos(1, 21);
    QString count_after_drop;
    bool opened_joined = false;
    at_count first(window, "1/10", [&] {
        drop_urls_on(window, {QUrl::fromLocalFile(QString::fromStdString(dropped[0])),
                              QUrl::fromLocalFile(QString::fromStdString(dropped[1]))});
        count_after_drop = window.count_label->text();
        QFileOpenEvent open(QString::fromStdString(opened[0]));
        QCoreApplication::sendEvent(&window, &open);
        // The hand-over comes while this file's events are processed.
        opened_joined = QTest::qWaitFor([&] { return window.count_label->text() == "1/13"; });
    });
    stdout_capture output;
    window.process_files(photos(10));
    EXPECT_EQ(count_after_drop, "1/12");
    EXPECT_TRUE(opened_joined);
    EXPECT_EQ(window.count_label->text(), "13/13");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(jpegs_in(out), outputs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21}));
    EXPECT_EQ(output.count("timer time: "), 1) << output.text();
}

// After its last file the job waits for the tag writes still in the tool, and that wait runs
// events: a path dropped then is processed in the same job. The writes are held back, or a
// quick tool may have answered before the job looks.
TEST_F(batch_job, a_path_arriving_during_the_last_tag_writes_is_processed) {
    const QString slow_tool = tool_with_slow_writes(root.path());
    ASSERT_FALSE(slow_tool.isEmpty());
    const fixture::tool_in_place slow(slow_tool);
    MainWindow window;
    window.show();
    const std::vector<std::string> dropped = photos(1, 4);
    QString count_after_drop;
    // At "3/3" the last file's tags have just gone to the tool; the next events are the wait's.
    at_count last(window, "3/3", [&] {
        when_idle(&window, [&] {
            drop_urls_on(window, {QUrl::fromLocalFile(QString::fromStdString(dropped[0]))});
            count_after_drop = window.count_label->text();
        });
    });
    stdout_capture output;
    window.process_files(photos(3));
    EXPECT_EQ(count_after_drop, "3/4");
    EXPECT_EQ(window.count_label->text(), "4/4");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(jpegs_in(out), outputs({1, 2, 3, 4}));
    EXPECT_EQ(output.count("timer time: "), 1) << output.text();
}

TEST_F(batch_job, paths_arriving_after_cancel_form_the_next_job) {
    MainWindow window;
    window.show();
    const std::vector<std::string> later = photos(2, 11);
    at_count second(window, "2/5", [&] {
        window.cancel_button->click();
        window.process_files(later);
    });
    stdout_capture output;
    window.process_files(photos(5));
    EXPECT_EQ(jpegs_in(out), outputs({1, 2, 11, 12}));
    EXPECT_EQ(window.count_label->text(), "2/2");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(output.count("timer time: "), 2);
}

// Closing the window during a job stops the job after the file in hand; the window goes only
// once the job has returned (watched by AddressSanitizer in its tree).
TEST_F(batch_job, closing_during_a_job_stops_it_and_then_closes) {
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<MainWindow> alive(window);
    bool closed_at_once = true;
    at_count first(*window, "1/5", [&] { closed_at_once = window->close(); });
    when_idle(window, [window, paths = photos(5)] { window->process_files(paths); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_FALSE(closed_at_once);
    EXPECT_EQ(jpegs_in(out), outputs({1}));
}

// 12.5 percent survives a save, a drop (which reloads the settings) and a restart, and the job
// uses it as 12.5.
TEST_F(batch_job, a_decimal_size_survives_save_drop_and_restart) {
    const std::string photo = make_jpeg(root.path() + "/in/wide.jpg", 160, 80).toStdString();
    QSettings().setValue("suffix", "_<size>");
    {
        MainWindow window;
        window.rb_res[1]->click();
        window.res_x->setText("12.5");
        emit window.res_x->editingFinished();
        EXPECT_EQ(QSettings().value("res_x").toString(), "12.5");

        window.res_x->setText("7");  // not finished: the drop reloads the stored text
        drop_urls_on(window, {QUrl("https://example.com/")});
        EXPECT_EQ(window.res_x->text(), "12.5");
        window.process_files({photo});
    }
    EXPECT_EQ(jpegs_in(out), std::set<QString>{"wide_20x10.jpg"});
    MainWindow again;
    EXPECT_EQ(again.res_x->text(), "12.5");
}
