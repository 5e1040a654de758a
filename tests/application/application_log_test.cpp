/*
 * Checks `kv::application_log` from the outside: filtering and plain-text display of its pages,
 * capture of `std::cout` and `std::cerr` into pages and the console in chunks, commands typed into
 * the filter line, confirmation boxes, the network report and `save_log`. Most tests share the one
 * installed log, so each one leaves it as it found it. They erase the commands they register,
 * clear the filter and reopen a window they hid. The save tests use a fresh log with HOME pointed
 * at a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include "box_answerer.h"
#include "log_support.h"

namespace {

// What the view shows now, which under a filter can be less than `p.text`, the page's full stored
// text.
QString view_text(const kv::application_log::page& p) {
    return p.view->toPlainText();
}

// Setting the text alone filters the view; Return then hands the line to the command handling.
void type_and_enter(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

// The filter ignores case, so "warning" keeps "Warning: first". The blank line between the first
// two lines is dropped, and an empty filter brings back the full stored text.
TEST(application_log_view, filter_shows_matching_lines_without_empty_ones) {
    kv::application_log log(nullptr);
    log.open_log_window();
    log.add_data(QCoreApplication::applicationName(),
                 "Warning: first\n\nDebug: second\nsome warning third\n");
    const auto& page = own_page(log);
    log.filter_edit->setText("warning");
    EXPECT_EQ(view_text(page), "Warning: first\nsome warning third\n");
    log.filter_edit->setText("nothing like this");
    EXPECT_EQ(view_text(page), "");
    log.filter_edit->clear();
    EXPECT_EQ(view_text(page), page.text);
}

// Angle brackets and entities must come out as typed. An HTML export with no "<img" shows that no
// image element was ever built from the text.
TEST(application_log_view, log_text_is_never_rendered_as_markup) {
    kv::application_log log(nullptr);
    log.open_log_window();
    const QString text = "Saved <b>x</b>.jpg\nLoading <img src=\"y.png\"> &amp; more\n";
    log.add_data(QCoreApplication::applicationName(), text);
    const auto& page = own_page(log);
    EXPECT_TRUE(view_text(page).contains("Saved <b>x</b>.jpg"));
    EXPECT_TRUE(view_text(page).contains("<img src=\"y.png\"> &amp; more"));
    EXPECT_FALSE(page.view->toHtml().contains("<img"));
    log.filter_edit->setText("jpg");  // the filtered path replaces the whole view
    EXPECT_EQ(view_text(page), "Saved <b>x</b>.jpg\n");
}

// `add_data` under a new name adds a second tab. The filter is typed while the application's own
// page is current and must be applied when "Other" becomes current. It ignores case, so "ALPHA"
// keeps alpha and alphabet but not beta.
TEST(application_log_view, switching_tabs_refilters_the_new_page) {
    kv::application_log log(nullptr);
    log.open_log_window();
    log.add_data("Other", "alpha\nbeta\nalphabet\n");
    ASSERT_EQ(log.tabs->count(), 2);
    log.filter_edit->setText("ALPHA");
    log.tabs->setCurrentIndex(log.entry("Other").tab_index);
    EXPECT_EQ(view_text(log.entry("Other")), "alpha\nalphabet\n");
}

// While the window is hidden, captured text stays in `pending_capture` even after 250 ms of event
// processing. Opening the window moves it onto the page. The console copy has the line regardless.
TEST(application_log_capture, hidden_window_keeps_output_until_opened) {
    auto& log = installed_log();
    log.window->hide();
    std::cout << "waiting while hidden 41" << std::endl;
    QTest::qWait(250);
    EXPECT_FALSE(own_page(log).text.contains("waiting while hidden 41"));
    EXPECT_NE(log.pending_capture().find("waiting while hidden 41\n"), std::string::npos);
    log.open_log_window();
    EXPECT_TRUE(page_gets(log, "waiting while hidden 41\n"));
    EXPECT_NE(console().out->str().find("waiting while hidden 41\n"), std::string::npos);
}

// `std::cerr` is unit-buffered, so its line is passed on when written, before the stdout text.
// Once `page_gets` has seen the later stdout text, the stderr line is checked without waiting.
TEST(application_log_capture, both_streams_reach_the_page_and_the_console) {
    auto& log = installed_log();
    log.open_log_window();
    std::cerr << "on standard error 17\n";
    std::cout << "on standard output 18" << std::flush;
    EXPECT_TRUE(page_gets(log, "on standard output 18"));
    EXPECT_TRUE(own_page(log).text.contains("on standard error 17\n"));
    EXPECT_NE(console().err->str().find("on standard error 17\n"), std::string::npos);
    EXPECT_NE(console().out->str().find("on standard output 18"), std::string::npos);
}

// The window is hidden so that captured bytes pile up in `pending_capture`, where they can be
// counted. The 1032 characters pass as one full 1022-byte chunk at once, and the last ten follow
// only on flush. The 16-byte string has a NUL at index 3, so only "cut" reaches the capture and
// the console. Reopening at the end lets later tests see their output on the page.
TEST(application_log_capture, chunks_pass_at_1022_characters_and_stop_at_nul) {
    auto& log = installed_log();
    log.window->hide();
    const std::string before = log.pending_capture();
    const std::string long_text(1022 + 10, 'z');
    std::cout << long_text;  // no flush: one full chunk goes, ten characters wait
    EXPECT_EQ(log.pending_capture().size(), before.size() + 1022);
    std::cout << std::flush;
    EXPECT_EQ(log.pending_capture().size(), before.size() + 1032);

    std::cout << std::string("cut\0after-nul-93", 16) << std::flush;
    const std::string pending = log.pending_capture();
    EXPECT_EQ(pending.substr(pending.size() - 3), "cut");
    EXPECT_EQ(console().out->str().find("after-nul-93"), std::string::npos);
    EXPECT_EQ(pending.find("after-nul-93"), std::string::npos);
    log.open_log_window();
}

// A chunk can end inside a character; the page gets the character whole once its last bytes
// arrive, not two replacement characters.
TEST(application_log_capture, character_split_between_chunks_arrives_whole) {
    auto& log = installed_log();
    log.open_log_window();
    const std::string umlaut = "\xc3\xa4";                       // one character, two bytes
    // 1021 'u' plus the umlaut's first byte fill the 1022-byte chunk, leaving its second byte and
    // the nine bytes of " split 71" for the flush.
    std::cout << std::string(1021, 'u') + umlaut + " split 71";  // 1022 bytes go, 10 wait
    QTest::qWait(300);  // the drain runs while the character's second byte waits
    std::cout << std::endl;
    EXPECT_TRUE(page_gets(log, "u" + QString::fromUtf8(umlaut.c_str()) + " split 71\n"));
    EXPECT_FALSE(own_page(log).text.contains(QChar::ReplacementCharacter));
}

// "zz-secret" is registered with the flag set to true, and the help listing must leave it out.
// Typing "help" first acts as a filter, so every shown line contains it. Return then runs the
// command, empties the edit, and sends the list to both the page and stdout.
TEST(application_log_console, help_lists_the_visible_commands) {
    auto& log = installed_log();
    log.open_log_window();
    log.commands["zz-secret"] = {[](const QString&) {}, true};
    log.filter_edit->setText("help");
    // While typing, the line filters the view.
    for (const QString& line : view_text(own_page(log)).split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.contains("help", Qt::CaseInsensitive)) << line.toStdString();
    }
    QTest::keyClick(log.filter_edit, Qt::Key_Return);
    EXPECT_TRUE(log.filter_edit->text().isEmpty());
    EXPECT_TRUE(page_gets(log, "List of commands:\n    help\n"));
    EXPECT_FALSE(own_page(log).text.contains("zz-secret"));
    EXPECT_NE(console().out->str().find("List of commands:\n    help\n"), std::string::npos);
    log.commands.erase("zz-secret");
}

// The longest registered name that prefixes the input runs, ignoring case, and gets the rest
// exactly as typed. "ECHO Me" gives "echo" with " Me", leading space kept. "ech" is shorter than
// "echo", so "e" runs with "ch". "hel" is no prefix match, because "help" is longer than the
// input. Input with no match is left in the edit as filter text.
TEST(application_log_console, longest_registered_prefix_runs_with_the_rest_as_typed) {
    auto& log = installed_log();
    log.open_log_window();
    QStringList calls;
    log.commands["e"] = {[&](const QString& arg) { calls << "e:" + arg; }, true};
    log.commands["echo"] = {[&](const QString& arg) { calls << "echo:" + arg; }, true};
    struct row {
        const char* input;
        const char* call;  // empty: nothing runs and the input stays as filter text
    };
    const row rows[] = {
        {"ECHO Me", "echo: Me"}, {"eXtra", "e:Xtra"}, {"ech", "e:ch"}, {"hel", ""},
        {"rm -rf /", ""},        {"; touch x", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.input);
        calls.clear();
        type_and_enter(log.filter_edit, r.input);
        // An empty `call` string marks the rows where nothing may run.
        if (*r.call) {
            EXPECT_EQ(calls, QStringList{r.call});
            EXPECT_TRUE(log.filter_edit->text().isEmpty());
        } else {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(log.filter_edit->text(), r.input);
        }
    }
    log.commands.erase("e");
    log.commands.erase("echo");
    log.filter_edit->clear();
}

// Answering No keeps the page; Yes empties both the stored text and the view. Capture still works
// afterwards, and the old line does not come back.
TEST(application_log_console, clear_asks_and_empties_every_page_on_yes) {
    auto& log = installed_log();
    log.open_log_window();
    std::cout << "before clearing 5" << std::endl;
    ASSERT_TRUE(page_gets(log, "before clearing 5"));
    {
        box_answerer no(QMessageBox::No);
        log.clear_button->click();
        EXPECT_TRUE(no.seen);
        EXPECT_EQ(no.title, "Clear application logs");
        EXPECT_TRUE(own_page(log).text.contains("before clearing 5"));
    }
    {
        box_answerer yes(QMessageBox::Yes);
        log.clear_button->click();
        EXPECT_TRUE(yes.seen);
        EXPECT_TRUE(own_page(log).text.isEmpty());
        EXPECT_TRUE(view_text(own_page(log)).isEmpty());
    }
    std::cout << "after clearing 6" << std::endl;
    EXPECT_TRUE(page_gets(log, "after clearing 6"));
    EXPECT_FALSE(own_page(log).text.contains("before clearing 5"));
}

// Each non-blank report line is an interface header, a tab-indented flag list joined by '|', or a
// tab-indented address with a prefix length. A loopback interface named lo must carry IsLoopBack.
// The button works without the log window open. It shows the same text in a visible, read-only,
// unwrapped top-level editor titled "Network report", closed at the end.
TEST(application_log_report, network_report_lines_and_window) {
    const QString report = kv::application_log::network_report();
    const QRegularExpression line(
        R"(^(Interface: \S+ \(.*\) HW: .*|\t((IsUp|IsRunning|CanBroadcast|IsLoopBack|)"
        R"(IsPointToPoint|CanMulticast)(\|(IsUp|IsRunning|CanBroadcast|IsLoopBack|)"
        R"(IsPointToPoint|CanMulticast))*)?|\tAddress: \S+/\d+)$)");
    for (const QString& l : report.split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    }
    if (report.contains("Interface: lo ")) EXPECT_TRUE(report.contains("IsLoopBack"));

    kv::application_log log(nullptr);
    log.network_button->click();
    QTextEdit* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == "Network report" && w->isVisible())
            window = qobject_cast<QTextEdit*>(w);
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(window->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(window->toPlainText(), report);
    window->close();
}

// save_log into a temporary home folder.
class application_log_save : public ::testing::Test {
protected:
    // HOME is pointed at the temporary folder so `save_log` writes inside it, and TearDown puts
    // the old value back. The `log` member is already built here, so the test log text is added to
    // its own page.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        saved_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        log.add_data(QCoreApplication::applicationName(), "line one\nline two\n");
    }
    void TearDown() override { qputenv("HOME", saved_home); }

    // Puts something at every name save_log may choose in the next few seconds.
    template <typename F>
    void occupy_names(const QString& folder, F make) {
        QDir().mkpath(folder);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Covers the second before now through nine seconds after, eleven names. Whichever second
        // `save_log` runs in, every name it could pick is already taken by whatever `make`
        // creates.
        for (qint64 t = now - 1; t < now + 10; ++t) {
            make(folder + "/Quorvel v2 Log " + QString::number(t) + ".log");
        }
    }

    QTemporaryDir home;
    QByteArray saved_home;
    kv::application_log log{nullptr};
};

// The Desktop folder does not exist yet, so `save_log` must create it. The file name carries a
// ten-digit seconds count. The report has name and version, install folder and a date, then
// network interface blocks between two 80-dash rules, a blank line and the page text.
TEST_F(application_log_save, writes_the_report_on_the_desktop_it_creates) {
    const QString path = log.save_log();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(home.path()) +
                                   R"(/Desktop/Quorvel v2 Log \d{10}\.log$)")
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString rule(80, '-');
    const QRegularExpression structure(
        "^Application: Quorvel v2 \\(2\\.1\\.0\\)\nInstalled at: " +
        QRegularExpression::escape(QCoreApplication::applicationDirPath()) +
        "\nDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [ \\d]?\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n" + rule +
        "\n(Interface: .*\n\t.*\n(\tAddress: .*\n)*)*" + rule + "\n\nline one\nline two\n$");
    EXPECT_TRUE(structure.match(text).hasMatch()) << text.toStdString();
}

// "Zeta" is added before "Alpha", yet they follow the own page in name order. Each is preceded by
// two blank lines, a rule and an "Application:" line.
TEST_F(application_log_save, other_pages_follow_in_name_order) {
    log.add_data("Zeta", "z text\n");
    log.add_data("Alpha", "a text\n");
    const QString path = log.save_log();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString rule(80, '-');
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .endsWith("line one\nline two\n\n\n" + rule + "\nApplication: Alpha\na text\n" +
                              "\n\n" + rule + "\nApplication: Zeta\nz text\n"));
}

// The button shows one information box, parented to the log window, whose text starts with the
// saved path.
TEST_F(application_log_save, save_button_confirms_with_the_path) {
    box_answerer ok(QMessageBox::Ok);
    log.save_button->click();
    ASSERT_TRUE(ok.seen);
    EXPECT_EQ(ok.title, "Application logs saved");
    EXPECT_TRUE(ok.text.startsWith("The application logs were saved to\n" + home.path() +
                                   "/Desktop/Quorvel v2 Log "));
    EXPECT_EQ(ok.parent, log.window);
}

// A plain file named Desktop keeps the folder from being created, so the log lands directly in
// HOME and still gets written.
TEST_F(application_log_save, desktop_that_cannot_be_made_falls_back_to_home) {
    QFile blocker(home.path() + "/Desktop");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = log.save_log();
    EXPECT_TRUE(path.startsWith(home.path() + "/Quorvel v2 Log ")) << path.toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

// Every candidate name is a directory, so opening fails. `box_answerer` sees only the warning, and
// after a short wait no modal box is left open.
TEST_F(application_log_save, file_that_cannot_be_opened_is_a_warning_and_no_path) {
    occupy_names(home.path() + "/Desktop", [](const QString& name) { QDir().mkpath(name); });
    box_answerer ok(QMessageBox::Ok);
    log.save_button->click();  // no confirmation follows the warning
    EXPECT_TRUE(ok.seen);
    EXPECT_EQ(ok.title, "Failed to save application logs");
    EXPECT_TRUE(ok.text.startsWith("Can't save the application logs to\n" + home.path()));
    EXPECT_TRUE(
        ok.text.endsWith("\n\nYou might not have write permission or the disk might be full."));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Each candidate is a link to /dev/full, which can be opened but refuses data, so `save_log`
// returns an empty path. The message gives written/total bytes. The total is the UTF-8 size of
// `compose_report`, and the written count may be negative. The "Big" page is added only in the
// second row, making that report 1 MiB larger.
TEST_F(application_log_save, partly_written_log_is_a_failure) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    occupy_names(home.path() + "/Desktop",
                 [](const QString& name) { QFile::link("/dev/full", name); });
    struct row {
        const char* what;
        int extra_bytes;
    };
    // Small logs fail at the flush, large ones already at the write.
    const row rows[] = {{"small", 0}, {"large", 1 << 20}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.extra_bytes) log.add_data("Big", QString(r.extra_bytes, 'b'));
        box_answerer ok(QMessageBox::Ok);
        EXPECT_EQ(log.save_log(), "");
        ASSERT_TRUE(ok.seen);
        EXPECT_EQ(ok.title, "Failed to save application logs");
        EXPECT_TRUE(ok.text.startsWith("Failed to write the complete application logs to\n"));
        const qint64 size = log.compose_report().toUtf8().size();
        EXPECT_TRUE(QRegularExpression(R"(Could only write -?\d+/)" + QString::number(size) +
                                       R"( bytes\. The disk might be full\.$)")
                        .match(ok.text)
                        .hasMatch())
            << ok.text.toStdString();
    }
}

// The home path contains "%1" and "%2", which must appear literally in the message rather than be
// replaced by later values such as the byte counts. TearDown still restores the HOME saved in
// SetUp.
TEST_F(application_log_save, placeholders_in_the_path_stay_as_they_are) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const QString odd_home = home.path() + "/100%2 %1 home";
    ASSERT_TRUE(QDir().mkpath(odd_home));
    qputenv("HOME", odd_home.toUtf8());
    occupy_names(odd_home + "/Desktop",
                 [](const QString& name) { QFile::link("/dev/full", name); });
    box_answerer ok(QMessageBox::Ok);
    EXPECT_EQ(log.save_log(), "");
    ASSERT_TRUE(ok.seen);
    EXPECT_TRUE(ok.text.startsWith("Failed to write the complete application logs to\n" + odd_home +
                                   "/Desktop/Quorvel v2 Log "))
        << ok.text.toStdString();
    const qint64 size = log.compose_report().toUtf8().size();
    EXPECT_TRUE(ok.text.endsWith("/" + QString::number(size) + " bytes. The disk might be full."))
        << ok.text.toStdString();
}
