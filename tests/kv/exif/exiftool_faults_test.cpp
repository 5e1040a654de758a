#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "../qt_messages.h"
#include "../tag_probe.h"
#include "exif_fixtures.h"
#include "kv/exif/exif_pending.h"
#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_commands.h"
#include "kv/exif/exiftool_testing.h"
#include "kv/foundation/escaped_name.h"

using namespace exif_test;

namespace {

class exiftool_faults : public exif_files {
protected:
    // Runs the stand-in tool in place of the real one.
    void use_fake_tool() { kv::exiftool_testing::set_program(write_fake_tool(dir.path())); }

    fresh_bridge bridge;
};

// Waits on a command sent straight to the tool.
struct command {
    explicit command(const QByteArray& text) : response(kv::exiftool::start_task(text)) {}
    bool wait(int ms = 60000) { return response->wait(ms); }
    kv::exif_response_hold response;
};

}  // namespace

// Fault: line breaks in a path, tag name or value became argument lines of their own.
TEST_F(exiftool_faults, line_breaks_never_reach_the_tool) {
    const QString victim = tagged_jpeg("victim.jpg", {"-Comment=precious", "-Artist=Ann"});
    const QByteArray victim_bytes = file_bytes(victim);
    // The links to paths with line breaks live in private folders in here, for the test's time.
    const QString links = file("tmp");
    ASSERT_TRUE(QDir().mkpath(links));
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(links));

    // A real file whose name would give the tool "-all=" and then the victim as arguments: the
    // tool reaches it, and only it, through a link of a plain name.
    const QString evil = file("evil\n-all=\nvictim.jpg");
    make_jpeg(evil);
    ASSERT_TRUE(QFileInfo::exists(evil));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());  // the tool starts here, so "victim.jpg" would name the victim
    kv::exiftool_worker_init();

    EXPECT_TRUE(kv::exiftool::write_tags(evil, {{"Comment", "evil's own"}}));
    const exif_tag_map evil_tags = kv::exiftool::read_tags(evil, false, false);
    EXPECT_EQ(evil_tags.at("Comment"), "evil's own");
    EXPECT_EQ(evil_tags.at("FileName"), "evil\n-all=\nvictim.jpg");
    EXPECT_EQ(evil_tags.at("Directory"), dir.path());
    const QString evil_copy = file("copy\r\nof evil.jpg");
    make_jpeg(evil_copy);
    EXPECT_TRUE(
        kv::exiftool::copy_tags(evil, evil_copy, kv::exiftool::filter_tags(evil_tags, false)));
    EXPECT_EQ(kv::exiftool::read_tags(evil_copy, false, false).at("Comment"), "evil's own");
    EXPECT_TRUE(QDir(links).isEmpty());
    qputenv("TMPDIR", old_tmpdir);

    struct case_t {
        const char* what;
        exif_tag_map tags;
    };
    const case_t cases[] = {
        {"LF in a value", {{"Comment", "x\n-all=\nvictim.jpg"}}},
        {"CR in a value", {{"Comment", "x\r-all="}}},
        {"NUL in a value", {{"Comment", QString("x") + QChar(0) + "y"}}},
        {"LF in a name", {{"Comment=x\n-all=\nvictim.jpg\n-Artist", "y"}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(kv::exiftool::write_tags(victim, c.tags));
    }
    EXPECT_TRUE(kv::exiftool::read_selected_tags(victim, {"Comment\n-all="}).empty());
    QDir::setCurrent(cwd);

    EXPECT_EQ(file_bytes(victim), victim_bytes);
    EXPECT_EQ(kv::exiftool::read_tags(victim, false, false).at("Comment"), "precious");
}

// Fault: a path with a line break was refused where TMPDIR names a folder in which no link can be
// made (missing, or one whose own path holds a line break): the link is made in another place,
// and the file is read and written as any other. Its own folder, where a link to a file that is
// written goes first, holds a line break too. (Where no link can be made anywhere, the program's
// test shows the refusal.)
TEST_F(exiftool_faults, a_temporary_folder_that_cannot_be_used_is_passed_over) {
    ASSERT_TRUE(QDir().mkpath(file("line\nbreak folder")));
    const QString path = file("line\nbreak folder/line\nbreak.jpg");
    make_jpeg(path);
    const QString other = tagged_jpeg("other.jpg", {"-Comment=other"});
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    for (const QString& tmpdir : {file("no such folder"), file("line\nbreak folder")}) {
        SCOPED_TRACE(tmpdir.toStdString());
        qputenv("TMPDIR", QFile::encodeName(tmpdir));
        EXPECT_TRUE(kv::exiftool::write_tags(path, {{"Comment", "x"}}));
        bool answered = false;
        const exif_tag_map tags = kv::exiftool::read_tags(path, false, false, &answered);
        EXPECT_TRUE(answered);
        EXPECT_EQ(tags.count("Comment") ? tags.at("Comment") : QString(), "x");
        EXPECT_TRUE(kv::exiftool::copy_tags(other, path, {{"Comment", "other"}}));
        EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Comment"), "other");
        EXPECT_TRUE(kv::exiftool::copy_tags(path, other, {{"Comment", "back"}}));
        EXPECT_EQ(kv::exiftool::read_tags(other, false, false).at("Comment"), "back");
    }
    qputenv("TMPDIR", old_tmpdir);
    // No link nor folder of links stays beside the file.
    for (const QString& folder : {dir.path(), file("line\nbreak folder")})
        EXPECT_EQ(QDir(folder).entryList({"*kv-exif*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList{});
}

// A write that the tool refuses is logged with the caller's path, not the link or the absolute
// path that the tool was given.
TEST_F(exiftool_faults, a_refused_write_names_the_callers_path) {
    const QString source = tagged_jpeg("source.jpg", {"-Comment=x"});
    const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
    const QString links = file("tmp");
    ASSERT_TRUE(QDir().mkpath(links));
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(links));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const struct {
        const char* what;
        bool (*write)(const QString& source, const exif_tag_map& held, const QString& target);
    } cases[] = {
        {"write",
         [](const QString&, const exif_tag_map&, const QString& t) {
             return kv::exiftool::write_tags(t, {{"Comment", "y"}});
         }},
        {"copy",
         [](const QString& s, const exif_tag_map&, const QString& t) {
             return kv::exiftool::copy_tags(s, t, {{"Comment", "y"}});
         }},
        {"write in flight",
         [](const QString&, const exif_tag_map&, const QString& t) {
             return kv::exiftool::start_write_tags(t, {{"Comment", "y"}})->finish();
         }},
        {"copy in flight",
         [](const QString& s, const exif_tag_map& h, const QString& t) {
             return kv::exiftool::start_copy_tags(s, t, {{"Comment", "y"}}, h)->finish();
         }},
    };
    for (const auto& c : cases) {
        for (const QString& target :
             {QStringLiteral("text\nnamed.jpg"), QStringLiteral("text.jpg")}) {
            SCOPED_TRACE(std::string(c.what) + ", " + target.toStdString());
            QFile text(target);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not a picture");
            text.close();
            qt_messages messages;
            EXPECT_FALSE(c.write(source, held, target));
            const QStringList taken = messages.take();
            const QString warnings = taken.join('\n');
            // The name as a line shows it: a line break in it starts no line of its own.
            const QString shown = QString::fromStdString(kv::escaped_name(target.toStdString()));
            EXPECT_TRUE(warnings.contains("Failed to execute command on '" + shown + "'"))
                << warnings.toStdString();
            for (const QString& message : taken)
                if (message.startsWith("W: "))
                    EXPECT_FALSE(message.contains('\n')) << message.toStdString();
        }
    }
    QDir::setCurrent(cwd);
    qputenv("TMPDIR", old_tmpdir);
}

// Fault: a relative path that looks like an option was taken for one.
TEST_F(exiftool_faults, relative_paths_are_not_options) {
    const QString path = tagged_jpeg("-all=", {"-Comment=mine"});
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(kv::exiftool::read_tags("-all=", false, false).at("Comment"), "mine");
    EXPECT_TRUE(kv::exiftool::write_tags("-all=", {{"Comment", "changed"}}));
    QDir::setCurrent(cwd);
    EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Comment"), "changed");
}

// Fault: a command held a NUL byte: everything behind it, the execute line too, was cut off
// and the bridge waited for an answer that could not come.
TEST_F(exiftool_faults, nul_in_a_command_fails_at_once) {
    kv::exiftool_worker_init();
    command refused(QByteArray("-ver\n\0-all=\n", 12));
    EXPECT_FALSE(refused.wait());
    EXPECT_TRUE(refused.response->failed);
    command next("-ver\n");
    EXPECT_TRUE(next.wait());
}

// Fault: the tool gone, the command in flight and the ones behind it waited a full time-out
// each, and no later command was ever written.
TEST_F(exiftool_faults, a_tool_that_ends_fails_pending_commands_and_restarts) {
    use_fake_tool();
    for (const char* how : {"@die", "@crash"}) {
        SCOPED_TRACE(how);
        kv::exiftool_worker_init();
        command ended(QByteArray(how) + "\n");
        command queued_1("one\n");
        command queued_2("two\n");
        EXPECT_FALSE(ended.wait());
        EXPECT_FALSE(queued_1.wait());
        EXPECT_FALSE(queued_2.wait());
        EXPECT_TRUE(ended.response->failed);
        EXPECT_TRUE(queued_1.response->failed);
        EXPECT_TRUE(queued_2.response->failed);

        command next("next\n");
        ASSERT_TRUE(next.wait());
        EXPECT_EQ(next.response->output, QByteArray("-Comment=fake\n"));
    }
}

// Fault: a write failed for good when the tool died during it. It is tried once more on the
// restarted tool, after the temporary file that the dead tool left beside the target is gone
// (a file of that name that was there before is a user's and stays).
TEST_F(exiftool_faults, a_write_that_the_tool_died_in_is_tried_once_more) {
    const QString source = tagged_jpeg("source.jpg", {"-Comment=x"});
    const struct {
        const char* name;
        bool users_file;
        bool (*write)(const QString& source, const QString& target);
        const char* modes;  // of the stand-in's commands, in order
    } cases[] = {
        {"write", false,
         [](const QString&, const QString& t) {
             return kv::exiftool::write_tags(t, {{"Comment", "y"}});
         },
         "die ok "},
        {"write, user's file", true,
         [](const QString&, const QString& t) {
             return kv::exiftool::write_tags(t, {{"Comment", "y"}});
         },
         "die ok "},
        {"copy", false,
         [](const QString& s, const QString& t) {
             return kv::exiftool::copy_tags(s, t, {{"Comment", "y"}});
         },
         "ok die ok ok "},
        {"write in flight", false,
         [](const QString&, const QString& t) {
             return kv::exiftool::start_write_tags(t, {{"Comment", "y"}})->finish();
         },
         "die ok "},
        {"copy in flight", false,
         [](const QString& s, const QString& t) {
             return kv::exiftool::start_copy_tags(s, t, {{"Comment", "y"}},
                                                  {{"Comment", "x"}, {"FileName", "s"}})
                 ->finish();
         },
         "die ok "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::exiftool::shutdown_if_started();
        const QString tool_dir = file(c.name);
        ASSERT_TRUE(QDir().mkpath(tool_dir));
        const QString tool = write_fake_tool(tool_dir);
        kv::exiftool_testing::set_program(tool);
        const QString target = tool_dir + "/target@die-once";
        const QString leftover = target + "_exiftool_tmp";
        if (c.users_file) {
            QFile users(leftover);
            ASSERT_TRUE(users.open(QIODevice::WriteOnly));
            users.write("mine");
        }
        EXPECT_TRUE(c.write(source, target));
        EXPECT_EQ(file_bytes(tool + ".log").replace('\n', ' '), QByteArray(c.modes));
        EXPECT_EQ(QFileInfo::exists(leftover), c.users_file);
        if (c.users_file) {
            EXPECT_EQ(file_bytes(leftover), QByteArray("mine"));
        }
    }
}

// Fault: a read that the tool died in failed, and the output went without its tags, where a
// write is tried once more. So is the read, on the restarted tool.
TEST_F(exiftool_faults, a_read_that_the_tool_died_in_is_tried_once_more) {
    use_fake_tool();
    const struct {
        const char* name;
        exif_tag_map (*read)(const QString& path);
    } cases[] = {
        {"read_tags",
         [](const QString& path) { return kv::exiftool::read_tags(path, false, false); }},
        {"start_read_tags",
         [](const QString& path) { return kv::exiftool::start_read_tags(path, false)->finish(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file("fake-exiftool.died"));
        QFile::remove(file("fake-exiftool.log"));
        const exif_tag_map tags = c.read(file("x@die-once"));
        EXPECT_EQ(tags.count("Comment") ? tags.at("Comment") : QString(), "fake");
        EXPECT_EQ(file_bytes(file("fake-exiftool.log")), QByteArray("die\nok\n"));
    }
}

// A write that hung is ended, and not tried again.
TEST_F(exiftool_faults, a_write_that_hung_is_not_tried_again) {
    use_fake_tool();
    kv::exiftool_testing::set_request_timeout_ms(300);
    EXPECT_FALSE(kv::exiftool::write_tags(file("x@hang"), {{"Comment", "y"}}));
    EXPECT_EQ(file_bytes(file("fake-exiftool.log")), QByteArray("hang\n"));
}

TEST_F(exiftool_faults, a_killed_tool_is_started_again) {
    const QString path = tagged_jpeg("a.jpg", {"-Comment=alive"});
    EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Comment"), "alive");
    const qint64 first = tool_pid();
    ASSERT_NE(first, 0);
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(wait_until_gone(first, 10000));
    EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("Comment"), "alive");
    EXPECT_NE(tool_pid(), first);
}

// The answer time leaves the restarted stand-in room to start and answer on a busy machine.
TEST_F(exiftool_faults, a_hanging_tool_is_killed_and_restarted) {
    use_fake_tool();
    kv::exiftool_testing::set_request_timeout_ms(2000);
    kv::exiftool_worker_init();
    const qint64 first = tool_pid();
    ASSERT_NE(first, 0);
    command hung("@hang\n");
    command queued("after\n");
    EXPECT_FALSE(hung.wait(60000));
    EXPECT_TRUE(hung.response->failed);
    EXPECT_FALSE(hung.response->tool_ended) << "a command that hung is not tried again";
    EXPECT_TRUE(wait_until_gone(first, 5000));
    // Fault: every command queued behind the one that hung failed with it.
    ASSERT_TRUE(queued.wait(60000));
    EXPECT_EQ(queued.response->output, QByteArray("-Comment=fake\n"));

    command next("next\n");
    ASSERT_TRUE(next.wait(60000));
    EXPECT_EQ(next.response->output, QByteArray("-Comment=fake\n"));
}

// Fault: the tool's start was bounded by the answer time, which a test shortened to 300 ms: on a
// busy machine the start of a tool in place of one that hung failed ("Could not start exiftool:
// Process operation timed out"), and so did the commands behind it. The start has a bound of its
// own: under an answer time of 1 ms, shorter than a start takes, the tool is started and the
// command sent to it, which then fails for want of an answer in time (the stand-in hangs on it).
TEST_F(exiftool_faults, the_answer_time_does_not_bound_the_tools_start) {
    use_fake_tool();
    kv::exiftool_worker_init();
    const qint64 first = tool_pid();
    ASSERT_NE(first, 0);
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(wait_until_gone(first, 10000));
    kv::exiftool_testing::set_request_timeout_ms(1);
    qt_messages messages;
    command sent("@hang\n");
    EXPECT_FALSE(sent.wait(60000));
    const QString said = messages.take().join('\n');
    EXPECT_FALSE(said.contains("Could not start exiftool")) << said.toStdString();
    EXPECT_TRUE(said.contains("No answer from exiftool within 1 ms")) << said.toStdString();
}

// Fault: one command that passed the answer time took the commands queued behind it along, and
// their files lost their tags. Only it fails; the writes behind it go to the restarted tool. The
// real tool hangs on an argument file that is a FIFO nobody writes. The time leaves the
// restarted tool room to start on a loaded machine.
TEST_F(exiftool_faults, a_command_past_the_answer_time_fails_alone) {
    kv::exiftool_testing::set_request_timeout_ms(5000);
    const QString fifo = file("nobody-writes");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString a = tagged_jpeg("a.jpg", {"-Comment=a"});
    const QString b = tagged_jpeg("b.jpg", {"-Comment=b"});
    kv::exiftool_worker_init();
    command hung(("-@\n" + fifo + "\n").toUtf8());
    const auto write_a = kv::exiftool::start_write_tags(a, {{"Artist", "Ann"}});
    const auto write_b = kv::exiftool::start_write_tags(b, {{"Artist", "Bo"}});
    EXPECT_FALSE(hung.wait());
    EXPECT_TRUE(hung.response->failed);
    EXPECT_TRUE(write_a->finish());
    EXPECT_TRUE(write_b->finish());
    const exif_tag_map tags_a = kv::exiftool::read_tags(a, false, false);
    const exif_tag_map tags_b = kv::exiftool::read_tags(b, false, false);
    EXPECT_EQ(tags_a.count("Artist") ? tags_a.at("Artist") : QString(), "Ann");
    EXPECT_EQ(tags_b.count("Artist") ? tags_b.at("Artist") : QString(), "Bo");
    EXPECT_EQ(tags_b.count("Comment") ? tags_b.at("Comment") : QString(), "b");
}

// Fault: a stop of the program waited out the answer time (a minute) for a tool that hung, here
// one stopped by SIGSTOP. Once told of the stop, the bridge fails the write in hand within the
// time given, the command behind it and a later one without starting another tool, and its
// shutdown does not wait for the tool. The bound only catches the minute's wait.
TEST_F(exiftool_faults, a_stop_ends_the_wait_for_a_stopped_tool) {
    const QString a = tagged_jpeg("a.jpg", {"-Comment=a"});
    kv::exiftool_worker_init();
    const qint64 pid = tool_pid();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    const auto write_a = kv::exiftool::start_write_tags(a, {{"Artist", "Ann"}});
    command queued("-ver\n");
    kv::exiftool::stop_within(300);
    EXPECT_FALSE(write_a->finish());
    EXPECT_FALSE(queued.wait());
    command later("-ver\n");
    EXPECT_FALSE(later.wait());
    EXPECT_TRUE(later.response->failed);
    kv::exiftool::shutdown();
    EXPECT_LT(clock.elapsed(), 20000);
    const bool gone = ::kill(pid_t(pid), 0) != 0;
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(gone) << "the stopped tool was left behind";
    // A bridge started afresh knows no stop.
    const exif_tag_map tags = kv::exiftool::read_tags(a, false, false);
    EXPECT_EQ(tags.count("Comment") ? tags.at("Comment") : QString(), "a");
    EXPECT_EQ(tags.count("Artist"), 0u);
}

// Fault: an answer of megabytes (a PNG's compressed text) was searched for its end once per
// 2 KB read, in time growing with the square of its size. Its speed is in bench/README.md. The
// program's own reads take no such value (it comes as a placeholder): a plain read of the tool's
// gives it here.
TEST_F(exiftool_faults, an_answer_of_megabytes_is_read_whole) {
    const QString png = file("text.png");
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(png, "PNG"));
    const QByteArray text =
        QByteArray("All work and no play makes a dull picture. ").repeated(150000);
    const QString text_file = file("text.txt");
    QFile out(text_file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(text), text.size());
    out.close();
    ASSERT_TRUE(run_exiftool({"-overwrite_original", "-z", "-PNG:Comment<=" + text_file, png}));
    ASSERT_LT(QFileInfo(png).size(), 100000) << "the text is stored compressed";
    kv::exiftool_worker_init();
    command read(QFile::encodeName(png) + "\n");
    ASSERT_TRUE(read.wait());
    const exif_tag_map tags = kv::detail::parse_tags(read.response->output);
    ASSERT_EQ(tags.count("Comment"), 1u);
    EXPECT_EQ(tags.at("Comment").size(), text.trimmed().size());
    EXPECT_EQ(tags.at("ImageWidth"), "16");
}

TEST_F(exiftool_faults, a_missing_tool_fails_every_request_at_once) {
    kv::exiftool_testing::set_program(file("no-such-exiftool"));
    const QString path = tagged_jpeg("a.jpg", {"-Comment=x"});
    for (int i = 0; i < 3; ++i) {
        command request("-ver\n");
        EXPECT_FALSE(request.wait());
        EXPECT_TRUE(request.response->failed);
        EXPECT_FALSE(request.response->tool_ended);
        bool answered = true;
        EXPECT_TRUE(kv::exiftool::read_tags(path, false, false, &answered).empty());
        EXPECT_FALSE(answered);
        EXPECT_FALSE(kv::exiftool::write_tags(path, {{"Comment", "y"}}));
    }
}

// Bytes behind a ready marker must not become the start of the next file's answer.
TEST_F(exiftool_faults, stray_output_is_not_handed_to_the_next_command) {
    use_fake_tool();
    kv::exiftool_worker_init();
    command first("@stray\n");
    ASSERT_TRUE(first.wait());
    command second("plain\n");
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(first.response->output, QByteArray("-Comment=fake\n"));
    EXPECT_EQ(second.response->output, QByteArray("-Comment=fake\n"));
}

// Fault: the tool's error stream was logged as it came, line breaks and all, so a message
// ended in a line that held a lone quote. Each of its lines is a message of its own.
TEST_F(exiftool_faults, the_tools_error_lines_are_logged_one_a_line) {
    kv::exiftool_worker_init();
    qt_messages messages;
    const QString missing = file("missing"), also = file("also missing");
    command read((missing + "\n" + also + "\n").toUtf8());
    ASSERT_TRUE(read.wait());
    const QStringList expected = {"D: exiftool cerr: 'Error: File not found - " + missing + "'",
                                  "D: exiftool cerr: 'Error: File not found - " + also + "'"};
    QStringList lines;
    // The error stream is read apart from the answer, and may come after it.
    for (int waited = 0; waited < 10000 && lines.size() < 2; waited += 10) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const QString& line : messages.take())
            if (line.contains("exiftool cerr")) lines << line;
    }
    EXPECT_EQ(lines, expected);
}

// Fault: the tool's placeholder for binary values was written back as the value, and the
// source's permissions were copied.
TEST_F(exiftool_faults, copying_tags_keeps_binary_values_and_permissions_out) {
    const QString thumbnail = file("thumb.jpg");
    make_jpeg(thumbnail, 8, 8);
    const QString source =
        tagged_jpeg("source.jpg", {"-Comment=copied", "-ThumbnailImage<=" + thumbnail});
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup));
    const exif_tag_map read = kv::exiftool::read_tags(source, false, false);
    ASSERT_TRUE(read.at("ThumbnailImage").startsWith("(Binary data "));
    ASSERT_EQ(read.at("FilePermissions"), "-r--r-----");
    const exif_tag_map filtered = kv::exiftool::filter_tags(read, false);

    // Into a new image: the thumbnail is not replaced by the placeholder text.
    const QString output = file("output.jpg");
    make_jpeg(output, 20, 20);
    ASSERT_TRUE(kv::exiftool::write_tags(output, filtered));
    const exif_tag_map written = kv::exiftool::read_tags(output, false, false);
    EXPECT_EQ(written.at("Comment"), "copied");
    EXPECT_EQ(written.count("ThumbnailImage"), 0u);
    // Nor does a copy carry the source's thumbnail, which no longer shows the output.
    const QString copied = file("copied.jpg");
    make_jpeg(copied, 20, 20);
    ASSERT_TRUE(kv::exiftool::copy_tags(source, copied, filtered));
    const exif_tag_map copied_tags = kv::exiftool::read_tags(copied, false, false);
    EXPECT_EQ(copied_tags.at("Comment"), "copied");
    EXPECT_EQ(copied_tags.count("ThumbnailImage"), 0u);
    EXPECT_TRUE(QFileInfo(copied).permissions() & QFile::WriteOwner);

    // The file's own tags, copied: a read-only source must not give a read-only output.
    const exif_tag_map file_tags =
        kv::exiftool::read_selected_tags(source, {"FilePermissions", "FileModifyDate"});
    ASSERT_EQ(file_tags.size(), 2u);
    const QString output_2 = file("output2.jpg");
    make_jpeg(output_2);
    ASSERT_TRUE(kv::exiftool::write_tags(output_2, kv::exiftool::filter_tags(file_tags, false)));
    EXPECT_TRUE(QFileInfo(output_2).permissions() & QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(output_2).lastModified().toSecsSinceEpoch(),
              QFileInfo(source).lastModified().toSecsSinceEpoch());
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
}

// Fault: responses stayed in memory until shutdown, one per request.
TEST_F(exiftool_faults, responses_are_released_once_answered_and_read) {
    kv::exiftool_worker_init();
    int destroyed = 0;
    for (int i = 0; i < 2000; ++i) {
        kv::exif_response* response = kv::exiftool::start_task("-ver\n");
        QObject::connect(response, &QObject::destroyed, [&] { ++destroyed; });
        ASSERT_TRUE(response->wait(60000));
        response->release();
    }
    EXPECT_EQ(destroyed, 2000);
    EXPECT_TRUE(kv::exiftool::worker_thread->children().isEmpty());
}

// A caller that gave up on its request lets go of it; the worker deletes it once done.
TEST_F(exiftool_faults, an_abandoned_response_goes_when_the_worker_is_done) {
    use_fake_tool();
    kv::exiftool_testing::set_request_timeout_ms(300);
    kv::exiftool_worker_init();
    QPointer<kv::exif_response> response = kv::exiftool::start_task("@hang\n");
    EXPECT_FALSE(response->wait(10));
    response->release();
    EXPECT_FALSE(response.isNull()) << "the worker still holds it";
    for (int i = 0; i < 500 && !response.isNull(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_TRUE(response.isNull());
}

namespace {

// An XMP file of the properties given, of a namespace the tool does not know.
void write_unknown_xmp(const QString& path, const QByteArray& properties) {
    QFile xmp(path);
    ASSERT_TRUE(xmp.open(QIODevice::WriteOnly));
    xmp.write(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:u=\"http://unknown.example/ns/1.0/\">" +
        properties + "</rdf:Description></rdf:RDF></x:xmpmeta>");
}

// An XMP file of count properties of a namespace the tool does not know, each of another name.
void write_unknown_properties(const QString& path, int count) {
    QByteArray properties;
    for (int i = 0; i < count; ++i)
        properties += QByteArray("<u:p%1>v</u:p%1>").replace("%1", QByteArray::number(i));
    write_unknown_xmp(path, properties);
}

}  // namespace

// Fault: the tool's memory had no bound, and small files took it gigabytes (a value made for
// each of thousands of entries that point at one value; hundreds of bytes for each XMP property
// of a namespace it does not know). Its address space is capped; a command that takes it past the
// cap fails with words that say so, and is tried neither again nor through a fallback, which
// would only take the tool there again (one "ran out of memory" each); the next command gets a
// fresh tool.
TEST_F(exiftool_faults, a_tool_past_its_memory_cap_fails_its_command_alone) {
    constexpr std::uint64_t cap = std::uint64_t(150) << 20;
    kv::exiftool_testing::set_address_space(cap);
    // 12,000 properties of a namespace of its own (330 KB) take the tool some 200 MB.
    const QString greedy = file("greedy.xmp");
    write_unknown_properties(greedy, 12000);
    const QString source = tagged_jpeg("source.jpg", {"-Comment=kept"});
    const QString words = "the metadata tool ran out of memory (it may map 150 MB)";
    const exif_tag_map held = {{"FileType", "JPEG"}, {"FileName", "greedy.xmp"}};
    const struct {
        const char* what;
        std::function<QString()> fails;  // its failure's words
    } cases[] = {
        {"a read",
         [&] {
             const auto read = kv::exiftool::start_read_tags(greedy, false);
             bool answered = true;
             EXPECT_TRUE(read->finish(&answered).empty());
             EXPECT_FALSE(answered);
             return read->failure();
         }},
        {"a copy that has a fallback",
         [&] {
             make_jpeg(file("out.jpg"));
             const auto write =
                 kv::exiftool::start_copy_tags(greedy, file("out.jpg"), {{"Comment", "new"}}, held);
             EXPECT_FALSE(write->finish());
             return write->failure();
         }},
        {"a copy that reads first",
         [&] {
             make_jpeg(file("out.jpg"));
             EXPECT_FALSE(kv::exiftool::copy_tags(greedy, file("out.jpg"), {}));
             return words;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qt_messages messages;
        EXPECT_EQ(c.fails(), words);
        EXPECT_EQ(messages.take().filter("exiftool ran out of memory (it may map 150 MB)").size(),
                  1);
        // The next command, on a fresh tool held to the same cap.
        EXPECT_EQ(kv::exiftool::read_tags(source, false, false).at("Comment"), "kept");
        std::ifstream limits("/proc/" + std::to_string(tool_pid()) + "/limits");
        std::string line;
        while (std::getline(limits, line) && line.rfind("Max address space", 0) != 0) {
        }
        EXPECT_NE(line.find(" " + std::to_string(cap) + " "), std::string::npos) << line;
    }
}

// Fault: a command that fits the cap on a fresh tool failed where an earlier command had left the
// tool holding memory (Perl keeps what it has taken). Tried again, it gets a fresh tool; the cap
// holds there as before.
TEST_F(exiftool_faults, a_command_past_the_cap_of_a_used_tool_gets_a_fresh_one) {
    kv::exiftool_testing::set_address_space(std::uint64_t(160) << 20);
    // Each alone fits 160 MB (the properties take some 140, the long value 100); the long value
    // after the properties does not.
    const QString properties = file("properties.xmp");
    write_unknown_properties(properties, 8000);
    const QString long_value = file("long_value.xmp");
    write_unknown_xmp(long_value, "<u:long>" + QByteArray(30000000, 'a') + "</u:long>");
    qt_messages messages;
    ASSERT_FALSE(kv::exiftool::read_tags(properties, false, false).empty());
    const qint64 used = tool_pid();

    const auto read = kv::exiftool::start_read_tags(long_value, false);
    bool answered = false;
    EXPECT_EQ(read->finish(&answered).count("Long"), 1u);
    EXPECT_TRUE(answered);
    EXPECT_EQ(read->failure(), QString());
    EXPECT_NE(tool_pid(), used);
    const QStringList said = messages.take();
    EXPECT_EQ(said.filter("tried again, it gets a fresh tool").size(), 1)
        << said.join('\n').toStdString();
    EXPECT_EQ(said.filter("(it may map").size(), 0);

    // Its retry done, the command is nothing special: read again, it keeps the tool.
    const qint64 fresh = tool_pid();
    EXPECT_EQ(kv::exiftool::read_tags(long_value, false, false).count("Long"), 1u);
    EXPECT_EQ(tool_pid(), fresh);
}

// Fault: a command that took the tool past its cap failed every command queued behind it as by
// the tool's end, spending their one retry; a good file's copy whose retry then met another file
// past the cap went to the tag-by-tag fallback, its output reported written without tags it
// keeps alone. Only the command past the cap fails, with the memory words (on its retry too,
// where it had one); those behind it wait for the next tool and answer with their own tags,
// untried again, on a fresh tool and on one that has answered others, behind one file past the
// cap and behind two.
TEST_F(exiftool_faults, commands_queued_behind_one_past_the_cap_keep_their_turn) {
    kv::exiftool_testing::set_address_space(std::uint64_t(150) << 20);
    const QString greedy = file("greedy.xmp");
    write_unknown_properties(greedy, 12000);
    ASSERT_TRUE(QFile::copy(greedy, file("greedy-too.xmp")));
    const QString source = tagged_jpeg("good.jpg", {"-Comment=kept", "-Artist=Ann",
                                                    "-XMP-dc:Title=Harbour", "-IPTC:Keywords=sea"});
    const exif_tag_map held = kv::exiftool::read_tags(source, false, false);
    const exif_tag_map tags = kv::exiftool::filter_tags(held, false);
    // The copy on a tool of its own: what the good file's output holds alone.
    make_jpeg(file("alone.jpg"));
    ASSERT_TRUE(kv::exiftool::start_copy_tags(source, file("alone.jpg"), tags, held)->finish());
    const auto alone = tag_probe::grouped_tags(file("alone.jpg"));
    const QString words = "the metadata tool ran out of memory (it may map 150 MB)";

    for (const bool used : {false, true}) {
        for (const int past_cap : {1, 2}) {
            SCOPED_TRACE(std::string(used ? "used tool, " : "fresh tool, ") +
                         std::to_string(past_cap) + " past the cap");
            kv::exiftool::shutdown_if_started();
            if (used) ASSERT_FALSE(kv::exiftool::read_tags(source, false, false).empty());
            const QString output = file(QStringLiteral("out-%1-%2.jpg").arg(used).arg(past_cap));
            make_jpeg(output);
            qt_messages messages;
            // Queued at once, in a job's order: a read ahead of the good file's, the good file's
            // read, the second file past the cap read ahead, the good file's copy.
            const auto first = kv::exiftool::start_read_tags(greedy, false);
            const auto good_read = kv::exiftool::start_read_tags(source, false);
            const auto second = past_cap == 2
                                    ? kv::exiftool::start_read_tags(file("greedy-too.xmp"), false)
                                    : nullptr;
            const auto good_copy = kv::exiftool::start_copy_tags(source, output, tags, held);

            EXPECT_TRUE(first->finish().empty());
            EXPECT_EQ(first->failure(), words);
            EXPECT_EQ(good_read->finish().at("Comment"), "kept");
            if (second) {
                EXPECT_TRUE(second->finish().empty());
                EXPECT_EQ(second->failure(), words);
            }
            EXPECT_TRUE(good_copy->finish());
            EXPECT_EQ(tag_probe::grouped_tags(output), alone);
            const QStringList said = messages.take();
            EXPECT_EQ(said.filter("good.jpg").filter("trying once more").size(), 0)
                << said.join('\n').toStdString();
            EXPECT_EQ(said.filter("(it may map 150 MB) on command").size(), past_cap)
                << said.join('\n').toStdString();
        }
    }
}
