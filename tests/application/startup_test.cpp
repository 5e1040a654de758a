#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "application.h"
#include "kv/widgets/buttons.h"
#include "main_window.h"
#include "program_support.h"
#include "proxy_style.h"
#include "startup.h"
#include "window_support.h"

namespace {

kv::application<MainWindow>& app() {
    return *static_cast<kv::application<MainWindow>*>(qApp);
}

}  // namespace

TEST(proxy_style, answers_its_three_hints_and_passes_the_rest_on) {
    QStyle* base = QApplication::style();
    kv::proxy_style style;
    EXPECT_EQ(style.tooltip_delay, base->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    EXPECT_EQ(style.tooltip_cooldown, base->styleHint(QStyle::SH_ToolTip_FallAsleepDelay));
    style.tooltip_delay = 2000;
    ASSERT_TRUE(QMetaObject::invokeMethod(&style, "set_tooltip_cooldown", Q_ARG(int, 750)));
    struct row {
        QStyle::StyleHint hint;
        int answer;
    };
    const row rows[] = {
        {QStyle::SH_ToolTip_WakeUpDelay, 2000},
        {QStyle::SH_ToolTip_FallAsleepDelay, 750},
        {QStyle::SH_Slider_AbsoluteSetButtons, Qt::LeftButton},
        {QStyle::SH_ScrollBar_MiddleClickAbsolutePosition,
         base->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition)},
        {QStyle::SH_Menu_SubMenuPopupDelay, base->styleHint(QStyle::SH_Menu_SubMenuPopupDelay)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.hint);
        EXPECT_EQ(style.styleHint(r.hint), r.answer);
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(&style, "set_tooltip_delay", Q_ARG(int, 10)));
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 10);
    EXPECT_STREQ(style.metaObject()->className(), "kv::proxy_style");
}

// Only file-open events go on to the window; a queued call on the application runs once.
TEST(application_object, hands_file_open_events_to_the_shown_window_only) {
    QSettings().clear();
    QTemporaryDir root;
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    app().main_window = window;
    const QString missing = root.path() + "/missing.jpg";

    QFileOpenEvent hidden(missing);
    EXPECT_FALSE(QCoreApplication::sendEvent(qApp, &hidden));
    window->show();
    int calls = 0;
    QMetaObject::invokeMethod(
        qApp, [&calls] { ++calls; }, Qt::QueuedConnection);
    QFileOpenEvent shown(missing);
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &shown));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->time_label->text() == "Done, 1 failed"; }));
    EXPECT_EQ(window->count_label->text(), "1/1");  // the hidden window's event was not kept
    EXPECT_EQ(calls, 1);

    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().main_window.isNull(); }));
    QFileOpenEvent after(missing);
    EXPECT_FALSE(QCoreApplication::sendEvent(qApp, &after));
    QSettings().clear();
}

// A stop signal while a dialog of the window runs: the dialog ends, then the window closes
// from the loop outside the dialog's.
TEST(stop_request, ends_an_open_dialog_before_closing_the_window) {
    QSettings().clear();
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const QPointer<MainWindow> guard(window);
    QWidget* dialog = nullptr;
    QTimer::singleShot(0, [&dialog] {
        dialog = QApplication::activeModalWidget();
        close_for_stop_signal();
    });
    window->open_about_slot();  // returns once its dialog has ended
    EXPECT_NE(dialog, nullptr);
    ASSERT_FALSE(guard.isNull()) << "the window went while its dialog ran";
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    QSettings().clear();
}

TEST(translations, german_texts_with_de_and_english_ones_otherwise) {
    QSettings().clear();
    struct row {
        const char* lang;
        const char *save, *source, *cancel, *done, *failed, *tip;
    };
    const row rows[] = {
        {"de", "Speichern", " Im Ordner des Originalbildes", "Abbrechen", "Fertig",
         "Fertig, 1 fehlgeschlagen", "Einstellungsdialog öffnen"},
        {"en", "Save", " Folder of the original", "Cancel", "Done", "Done, 1 failed",
         "Open the settings dialog"},
    };
    QTemporaryDir root;
    for (const row& r : rows) {
        SCOPED_TRACE(r.lang);
        const std::array<QTranslator*, 3> translators = kv::install_translators(r.lang);
        {
            MainWindow window;
            QStringList labels;
            for (QLabel* l : window.findChildren<QLabel*>()) labels << l->text();
            EXPECT_TRUE(labels.contains(QString::fromUtf8(r.save)));
            EXPECT_EQ(window.rb_dir[0]->text(), QString::fromUtf8(r.source));
            EXPECT_EQ(window.cancel_button->text(), QString::fromUtf8(r.cancel));
            QStringList tips;
            for (QWidget* w : window.findChildren<QWidget*>()) tips << w->toolTip();
            EXPECT_TRUE(tips.contains(QString::fromUtf8(r.tip)));
            window.process_files({});
            EXPECT_EQ(window.time_label->text(), QString::fromUtf8(r.done));
            window.process_files({(root.path() + "/missing.jpg").toStdString()});
            EXPECT_EQ(window.time_label->text(), QString::fromUtf8(r.failed));
        }
        for (QTranslator* t : translators) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    QSettings().clear();
}

// The command-line road of the real program: files and a folder, the outputs, the job's lines,
// the window closing by itself, and the exit status.
TEST_F(program, runs_the_command_line_files_and_ends) {
    const QString in = home.path() + "/in";
    make_jpeg(in + "/one.jpg", 64, 48);
    make_jpeg(in + "/folder/two.jpg", 64, 48);
    make_jpeg(in + "/folder/left out/three.jpg", 64, 48);
    QFile notes(in + "/notes");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    EXPECT_EQ(run({in + "/one.jpg", in + "/folder", in + "/notes"}), 0) << standard_error.data();
    EXPECT_EQ(QDir(out).entryList({"*.jpg"}, QDir::Files, QDir::Name),
              (QStringList{"one_s.jpg", "two_s.jpg"}));
    // The loader's profile line for each image, the job's line for the file it skips, the
    // job's time, and at exit the time since the last file-open hand-over.
    EXPECT_EQ(job_lines(standard_output),
              (QStringList{in + "/one.jpg has embedded ICC profile. Description: sRGB",
                           in + "/folder/two.jpg has embedded ICC profile. Description: sRGB",
                           "Not loading " + in +
                               "/notes as it's suffix '' is not in the list of normal images.",
                           "timer time: <s>", "timer time: <s>"}))
        << standard_output.data();
    EXPECT_EQ(standard_error, "");
}

TEST_F(program, a_failed_file_makes_the_exit_status_1) {
    const QString photo = make_jpeg(home.path() + "/in/one.jpg", 64, 48);
    const QString missing = home.path() + "/in/missing.jpg";
    EXPECT_EQ(run({missing, photo}), 1);
    EXPECT_TRUE(QFile::exists(out + "/one_s.jpg"));
    EXPECT_TRUE(QString::fromUtf8(standard_error).contains(missing)) << standard_error.data();
}

// Files the job cannot take, each between good photos on the command line: a FIFO (the job
// must not wait for a writer), names that are not UTF-8 (given, and found in a folder), a
// file the user may not read, a folder that cannot be listed and a file in a folder that may be
// listed but not entered (it exists, but cannot be reached). Each gets its line; the rest are
// written; the status is 1.
TEST_F(program, names_every_file_it_cannot_take_and_goes_on) {
    const QString in = home.path() + "/in";
    const QString one = make_jpeg(in + "/one.jpg", 64, 48);
    const QString two = make_jpeg(in + "/two.jpg", 64, 48);
    const QString three = make_jpeg(in + "/folder/three.jpg", 64, 48);
    const QString fifo = in + "/pipe.jpg";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const std::string folder = (in + "/folder").toStdString();
    const std::string undecodable[] = {in.toStdString() + "/given\xe9.jpg",
                                       folder + "/found\xe9.jpg"};
    for (const std::string& name : undecodable) {
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QString locked = make_jpeg(in + "/folder/locked.jpg", 64, 48);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const QString shut = in + "/shut";
    make_jpeg(shut + "/inside.jpg", 64, 48);
    ASSERT_TRUE(QFile::setPermissions(shut, QFileDevice::Permissions()));
    // Its files may be listed but not reached.
    const QString closed = in + "/closed";
    const QString behind = make_jpeg(closed + "/behind.jpg", 64, 48);
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::ReadOwner));

    // The name that is not UTF-8 reaches the program as bytes through the shell's printf; as
    // root, without the capabilities that read any file.
    QStringList command = {"-c", R"(given=$(printf '%b' "$1"); shift; exec "$@" "$given")", "sh",
                           in + "/given\\0351.jpg"};
    if (::geteuid() == 0) {
        const QStringList drop = {"--inh-caps=-dac_override,-dac_read_search",
                                  "--bounding-set=-dac_override,-dac_read_search"};
        if (QProcess::execute("setpriv", drop + QStringList{"true"}) != 0)
            GTEST_SKIP() << "root reads every file and setpriv cannot take that away";
        command << "setpriv" << drop;
    }
    command << QUORVEL_BINARY << one << fifo << in + "/folder" << shut << behind << two;

    EXPECT_EQ(run(command, environment(), "/bin/sh"), 1) << standard_error.data();
    EXPECT_EQ(QDir(out).entryList({"*.jpg"}, QDir::Files, QDir::Name),
              (QStringList{"one_s.jpg", "three_s.jpg", "two_s.jpg"}));
    const QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        "Can't process " + fifo + ": it is not a regular file.",
        "Can't process " + in + "/folder/found\\xE9.jpg: its name is not valid UTF-8.",
        "Can't process " + locked + ": it cannot be read.",
        "Can't process " + shut + ": the folder cannot be listed.",
        "Can't process " + behind + ": it cannot be reached (Permission denied).",
        "Can't process " + in + "/given\\xE9.jpg: its name is not valid UTF-8.",
    };
    for (const QString& line : expected) EXPECT_EQ(lines.count(line), 1) << line.toStdString();
    EXPECT_EQ(lines.size(), expected.size()) << standard_error.data();
}

// Fault: three files with one output name (a.jpg, a.png and a.tif in one folder) gave two lines
// that named only the file whose output stood. Each line names the file it is about.
TEST_F(program, each_clash_of_output_names_names_its_own_file) {
    const QString in = home.path() + "/in";
    for (const char* name : {"a.jpg", "a.png", "a.tif"}) make_jpeg(in + "/" + name, 64, 48);
    EXPECT_EQ(run({in}), 1) << standard_error.data();
    const QString output = QRegularExpression::escape(out + "/a_s.jpg");
    const QRegularExpression clash("^Can't write " + output +
                                   " from (.+): it is the same file as " + output +
                                   ", written by this job from (.+)\\.$");
    const QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << standard_error.data();
    QStringList named;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = clash.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        named << match.captured(1);
        if (named.size() == 1) named << match.captured(2);
        EXPECT_EQ(match.captured(2), named[1]);
    }
    named.sort();
    EXPECT_EQ(named, (QStringList{in + "/a.jpg", in + "/a.png", in + "/a.tif"}));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"a_s.jpg"});
}

// Fault: a save that failed said "Can't save <output>." without its source or a cause. A write
// cut short (by a limit on the size of files, as a full disk would) gives one line with both.
TEST_F(program, a_failed_save_names_its_source_and_why) {
    {
        QSettings s(home.path() + "/.config/Korvane/Quorvel v2.conf", QSettings::IniFormat);
        s.setValue("res_x", "640");
        s.setValue("res_y", "640");
    }
    const QString photo = make_jpeg(home.path() + "/in/one.jpg", 640, 480);
    // dash counts the limit in blocks of 512 bytes: the settings fit, the output does not.
    const QStringList command = {"-c", R"(trap '' XFSZ; ulimit -f 8; exec "$@")", "sh",
                                 QUORVEL_BINARY, photo};
    EXPECT_EQ(run(command, environment(), "/bin/sh"), 1);
    EXPECT_EQ(QString::fromUtf8(standard_error),
              "Can't save " + out + "/one_s.jpg from " + photo + ": File too large.\n");
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});
}

// Fault: a newline or a carriage return in a name printed a line of its own, which could read
// as another file's failure; a format character (a right-to-left override, a zero-width space)
// was printed as it stands and disguised the name. Every line names a file on one line, its
// control and format characters escaped: the loader's line of a photo, and the job's line of a
// file that does not load.
TEST_F(program, control_characters_in_names_are_escaped) {
    const QString in = home.path() + "/in";
    make_jpeg(in + "/new\nline.jpg", 64, 48);
    make_jpeg(in + "/carriage\rreturn.jpg", 64, 48);
    make_jpeg(in + QString::fromUtf8("/right\u202eto left.jpg"), 64, 48);
    const QString forged = "/x\nCan't process IMPORTANT.png: it did not load as an image.\n.jpg";
    for (const QString& name :
         {forged, QString("/broken\r.jpg"), QString::fromUtf8("/zero\u200bwidth.jpg")}) {
        QFile broken(in + name);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
    }
    EXPECT_EQ(run({in}), 1) << standard_error.data();
    // Besides the codec's own lines about the bytes, which name no file.
    const QStringList errors = QString::fromUtf8(standard_error)
                                   .split('\n', Qt::SkipEmptyParts)
                                   .filter(QRegularExpression("^(?!FreeImage Error )"));
    EXPECT_EQ(errors.size(), 3) << standard_error.data();
    for (const QString& line :
         {"Can't process " + in +
              "/x\\x0ACan't process IMPORTANT.png: it did not load as an image.\\x0A.jpg: it "
              "did not load as an image.",
          "Can't process " + in + "/broken\\x0D.jpg: it did not load as an image.",
          "Can't process " + in + "/zero\\xE2\\x80\\x8Bwidth.jpg: it did not load as an image."})
        EXPECT_EQ(errors.count(line), 1) << line.toStdString();
    const QStringList lines = job_lines(standard_output);
    for (const QString& photo : {QString("/new\\x0Aline.jpg"), QString("/carriage\\x0Dreturn.jpg"),
                                 QString("/right\\xE2\\x80\\xAEto left.jpg")})
        EXPECT_EQ(lines.count(in + photo + " has embedded ICC profile. Description: sRGB"), 1)
            << standard_output.data();
    for (const QByteArray& printed : {standard_output, standard_error}) {
        EXPECT_FALSE(printed.contains('\r'));
        EXPECT_FALSE(printed.contains("\xe2\x80\xae"));
        EXPECT_FALSE(printed.contains("\xe2\x80\x8b"));
    }
    EXPECT_EQ(jpegs_in(out), (std::set<QString>{"new\nline_s.jpg", "carriage\rreturn_s.jpg",
                                                QString::fromUtf8("right\u202eto left_s.jpg")}));
}

// Fault: a FIFO in a folder, with an image name, was left out without a word. It is named as
// one given on the command line is, and counts as failed.
TEST_F(program, a_fifo_in_a_folder_is_named) {
    const QString in = home.path() + "/in";
    make_jpeg(in + "/one.jpg", 64, 48);
    ASSERT_EQ(::mkfifo(QFile::encodeName(in + "/pipe.png").constData(), 0644), 0);
    EXPECT_EQ(run({in}), 1);
    EXPECT_EQ(QString::fromUtf8(standard_error),
              "Can't process " + in + "/pipe.png: it is not a regular file.\n");
    EXPECT_EQ(jpegs_in(out), std::set<QString>{"one_s.jpg"});
}

// Fault: a folder whose photos lie in sub-folders gave no file and no line. The listing still
// enters no such sub-folder; the folder is named in a line. A folder's own failures (one that
// cannot be listed) keep their line.
TEST_F(program, a_folder_that_gives_no_file_is_named) {
    const QString in = home.path() + "/in";
    make_jpeg(in + "/2023/one.jpg", 64, 48);
    make_jpeg(in + "/2024/two.jpg", 64, 48);
    EXPECT_EQ(run({in}), 0) << standard_error.data();
    EXPECT_EQ(job_lines(standard_output),
              (QStringList{"Not loading anything from " + in +
                               " as it holds no image file and its sub-folders are not entered.",
                           "timer time: <s>", "timer time: <s>"}))
        << standard_output.data();
    EXPECT_EQ(standard_error, "");
    EXPECT_EQ(jpegs_in(out), std::set<QString>{});
}

// Fault: with the chosen-folder option and that folder gone (an unmounted drive), the outputs
// went to the Pictures folder without a word. They still do, and a line names both folders.
// Fault: the line came also where the outputs go beside their sources, as if they went there.
TEST_F(program, a_missing_output_folder_is_replaced_in_a_line) {
    const QString gone = home.path() + "/unmounted/out";
    const QString pictures = home.path() + "/Pictures";
    const QString photo = make_jpeg(home.path() + "/in/one.jpg", 64, 48);
    struct row {
        int rb_dir;
        QString said;
        QString output;
    };
    const row rows[] = {{2,
                         "The output folder " + gone + " does not exist; the Pictures folder " +
                             pictures + " takes its place.\n",
                         pictures + "/one_s.jpg"},
                        {0, "", home.path() + "/in/one_s.jpg"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.rb_dir);
        {
            QSettings s(home.path() + "/.config/Korvane/Quorvel v2.conf", QSettings::IniFormat);
            s.setValue("save_dir", gone);
            s.setValue("rb_dir", r.rb_dir);
        }
        EXPECT_EQ(run({photo}), 0) << standard_error.data();
        EXPECT_EQ(QString::fromUtf8(standard_error), r.said);
        EXPECT_TRUE(QFile::remove(r.output));
        QSettings s(home.path() + "/.config/Korvane/Quorvel v2.conf", QSettings::IniFormat);
        EXPECT_EQ(s.value("save_dir").toString(), pictures);
    }
}

// The photo with its title "Right" written by exiftool, and a description of 20,000 bytes that
// makes each output larger than the smallest file system.
bool titled(const QString& path) {
    return QProcess::execute("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=Right",
                                          "-XMP-dc:Description=" + QString(20000, 'd'), path}) == 0;
}

// The value of one tag of a file as exiftool reads it, empty for none.
QString tag_value(const QString& path, const QString& tag) {
    QProcess tool;
    tool.start("exiftool", {"-s3", "-" + tag, path});
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Run as root in a mount namespace of its own, where the command's file systems are made: the
// program sees them, the rest of the system does not. False where that cannot be done.
bool namespaces_mounts() {
    return ::geteuid() == 0 && QProcess::execute("unshare", {"-m", "true"}) == 0;
}

// Fault: the held source, and an output whose name the tool cannot be given, are reached
// through links in a private folder under TMPDIR; where none could be made there, every file
// lost its tags with "Can't read the tags". The links go elsewhere then: a source and one with
// "%" in its name are written with their tags, and the status is 0. Where the system lets the
// test mount file systems, also with TMPDIR read-only, with no inode left in it, and with less
// room than an output, which the tool wrote beside its link there.
TEST_F(program, a_temporary_folder_that_cannot_be_used_costs_no_tag) {
    const QString in = home.path() + "/in";
    const QStringList photos = {make_jpeg(in + "/one.jpg", 64, 48),
                                make_jpeg(in + "/100%d.jpg", 64, 48)};
    for (const QString& photo : photos) ASSERT_TRUE(titled(photo));
    const QString folder = home.path() + "/temporary";
    // The shell's first argument is the folder TMPDIR names.
    struct tmpdir_case {
        const char* what;
        const char* tmpdir;  // empty for none
        const char* shell;   // run before the program by sh, or null
        bool mounts;
    };
    const tmpdir_case cases[] = {
        {"unset", "", nullptr, false},
        {"missing", "/missing", nullptr, false},
        {"with a percent sign", "/100%d", "mkdir -p \"$0\"", false},
        {"read-only", "/read-only", "mkdir -p \"$0\" && mount -t tmpfs -o ro,size=64k none \"$0\"",
         true},
        {"without inodes", "/full",
         "mkdir -p \"$0\" && mount -t tmpfs -o size=64k,nr_inodes=1 none \"$0\"", true},
        {"too small", "/small", "mkdir -p \"$0\" && mount -t tmpfs -o size=4k none \"$0\"", true},
    };
    for (const tmpdir_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mounts && !namespaces_mounts()) continue;
        // The next place to try is the session's XDG_RUNTIME_DIR.
        QProcessEnvironment env = environment();
        env.remove("TMPDIR");
        const QString tmpdir = *c.tmpdir ? folder + c.tmpdir : QString();
        if (!tmpdir.isEmpty()) env.insert("TMPDIR", tmpdir);
        QStringList command = {"-c", QString(c.shell ? c.shell : "true") + R"( && exec "$@")",
                               tmpdir, QUORVEL_BINARY};
        if (c.mounts) command = QStringList{"-m", "sh"} + command;
        EXPECT_EQ(run(command + photos, env, c.mounts ? "unshare" : "/bin/sh"), 0)
            << standard_error.data();
        EXPECT_EQ(standard_error, "");
        for (const QString& output : {out + "/one_s.jpg", out + "/100%d_s.jpg"}) {
            EXPECT_EQ(tag_value(output, "Title"), "Right") << output.toStdString();
            QFile::remove(output);
        }
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{});
    }
}

// Where no link can be made anywhere, the line says so and names the temporary folder.
TEST_F(program, no_place_for_a_link_names_the_temporary_folder) {
    if (!namespaces_mounts()) GTEST_SKIP() << "the test cannot mount file systems";
    const QString photo = make_jpeg(home.path() + "/in/one.jpg", 64, 48);
    ASSERT_TRUE(titled(photo));
    QProcessEnvironment env = environment();
    const QString tmpdir = home.path() + "/missing";
    env.insert("TMPDIR", tmpdir);
    env.insert("XDG_CACHE_HOME", home.path() + "/no-cache");
    // XDG_RUNTIME_DIR ($1), /tmp and /var/tmp read-only, but for the output folder ($0), which
    // may be under /tmp.
    const QString shell =
        "mount --rbind /tmp /tmp && mount -o remount,bind,ro /tmp && "
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,rw \"$0\" && "
        "mount --bind /var/tmp /var/tmp && mount -o remount,bind,ro /var/tmp && shift && "
        "exec \"$@\"";
    const QString runtime = env.value("XDG_RUNTIME_DIR");
    EXPECT_EQ(run({"-m", "sh", "-c", shell, out, runtime, QUORVEL_BINARY, photo}, env, "unshare"),
              1);
    EXPECT_EQ(QString::fromUtf8(standard_error),
              "Can't read the tags of " + photo + ": the temporary folder " + tmpdir +
                  " cannot be used; its output carries none of them.\n");
    EXPECT_TRUE(QFile::exists(out + "/one_s.jpg"));
}

TEST(install, puts_the_program_and_its_desktop_entry_under_the_prefix) {
    QTemporaryDir prefix;
    QProcess cmake;
    cmake.start(QStringLiteral(KV_CMAKE),
                {"--install", QStringLiteral(KV_BUILD_DIR), "--prefix", prefix.path()});
    ASSERT_TRUE(cmake.waitForFinished(60000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().data();
    const QFileInfo program(prefix.path() + "/bin/quorvel");
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    const QFileInfo decoder(prefix.path() + "/bin/kv_decoder");
    EXPECT_TRUE(decoder.isFile() && decoder.isExecutable());
    QFile desktop(prefix.path() + "/share/applications/quorvel.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(desktop.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Exec=quorvel %F"));
    const QStringList mime = lines.filter(QRegularExpression("^MimeType="));
    ASSERT_EQ(mime.size(), 1);
    for (const char* type : {"image/jpeg;", "image/png;", "image/tiff;", "image/webp;"}) {
        EXPECT_TRUE(mime[0].contains(type)) << type;
    }
}
