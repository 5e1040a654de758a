// Stop signals reaching the real program: during a command-line job, and with only the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/types.h>
#include <csignal>
#include <map>
#include <random>

#include "../kv/decoder/decoder_support.h"
#include "program_support.h"
#include "road_fixtures.h"

namespace {

// The children of a process whose command line names the metadata tool.
std::vector<pid_t> tool_children(qint64 parent) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (comm) state ppid ...": the fields after the last parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent) continue;
        QFile command("/proc/" + entry + "/cmdline");
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("exiftool"))
            found.push_back(pid);
    }
    return found;
}

// A process that still runs: it exists and is not a zombie waiting for its parent.
bool running(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

std::vector<pid_t> wait_for_tool(qint64 parent) {
    std::vector<pid_t> tools;
    if (!QTest::qWaitFor([&] { return !(tools = tool_children(parent)).empty(); }, 30000))
        return {};
    return tools;
}

QStringList hidden_files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
}

// count JPEG photos of w x h in folder, named <letter>00.jpg on, each tagged by exiftool's
// arguments; empty where they could not be tagged.
QStringList tagged_photos(const QString& folder, char letter, int count, int w, int h,
                          const QStringList& tags) {
    QStringList files;
    std::vector<std::pair<QString, QStringList>> tagged;
    for (int i = 0; i < count; ++i) {
        files << road_test::make_image(
            folder + QStringLiteral("/%1%2.jpg").arg(letter).arg(i, 2, 10, QChar('0')), w, h);
        tagged.push_back({files.last(), tags});
    }
    return fixture::exiftool_each(tagged) ? files : QStringList();
}

// What a job stopped by a signal said: the stop line last, and before it only lines of tag
// writes that the stop cut short, of sources in folder.
struct stop_lines {
    int cut = 0;      // writes cut short
    int undone = -1;  // files the stop line says were left undone; -1 without that line
};

stop_lines read_stop_lines(const QByteArray& standard_error, const QString& folder, int total) {
    stop_lines said;
    const QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) return said;
    const QRegularExpressionMatch stopped =
        QRegularExpression(
            QStringLiteral("^The job was stopped by a signal; (\\d+) of %1 files were left "
                           "undone\\.$")
                .arg(total))
            .match(lines.last());
    const QRegularExpression cut("^Can't write the tags of " + QRegularExpression::escape(folder) +
                                 "/[^/]+ into .+; the job was stopped, so no output was kept\\.$");
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_TRUE(cut.match(lines[i]).hasMatch()) << lines[i].toStdString();
    said.cut = lines.size() - 1;
    if (stopped.hasMatch()) said.undone = stopped.captured(1).toInt();
    return said;
}

class stop_signal : public program {};

}  // namespace

// A signal during the job stops it after the file in hand: every output written is whole, with
// its tags, no temporary is left, the tool has ended and the exit status is 1. Ctrl+C signals
// the whole process group, which the tool must survive to finish the write in hand, and so must
// the decoder of a TIFF in hand.
TEST_F(stop_signal, ends_the_job_after_the_file_in_hand) {
    struct row {
        int signal_number;
        bool to_group;
    };
    const row rows[] = {{SIGTERM, false}, {SIGINT, true}, {SIGHUP, false}};
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString first =
        road_test::make_image(in + "/p000.jpg", 2400, 1800, FIF_JPEG, {"-Artist=stop signal"});
    const QString tiff =
        road_test::make_image(in + "/t000.tif", 2400, 1800, FIF_TIFF, {"-Artist=stop signal"});
    QStringList files{first};
    for (int i = 1; i < 60; ++i) {
        const bool odd = i % 2;
        files << in + QStringLiteral("/p%1.%2")
                          .arg(i, 3, 10, QLatin1Char('0'))
                          .arg(odd ? "tif" : "jpg");
        ASSERT_TRUE(QFile::copy(odd ? tiff : first, files.last()));
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.signal_number);
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(out + "/" + name);
        group_leader process;
        start(process, files, environment());
        const std::vector<pid_t> tools = wait_for_tool(process.processId());
        ASSERT_FALSE(tools.empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !jpegs_in(out).empty(); }, 60000));
        const pid_t pid = pid_t(process.processId());
        ::kill(r.to_group ? -pid : pid, r.signal_number);
        EXPECT_EQ(finish(process), 1) << standard_error.data();
        EXPECT_FALSE(standard_error.contains("Its decoder")) << standard_error.data();

        const std::set<QString> written = jpegs_in(out);
        EXPECT_LT(written.size(), size_t(files.size())) << "the job was not cut short";
        // Fault: nothing said that the job was stopped, nor how much of it was left undone.
        EXPECT_EQ(QString::fromUtf8(standard_error),
                  QStringLiteral("The job was stopped by a signal; %1 of %2 files were left "
                                 "undone.\n")
                      .arg(files.size() - int(written.size()))
                      .arg(files.size()));
        EXPECT_EQ(hidden_files(out), QStringList());
        for (const QString& name : written) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(road_test::image_size(out + "/" + name), QSize(32, 24));
            EXPECT_EQ(road_test::tags(out + "/" + name)["Artist"], "stop signal");
        }
        for (const pid_t tool : tools) EXPECT_FALSE(running(tool)) << tool;
    }
}

// A signal once the last file is in hand cuts nothing short: the file is finished and the exit
// status stays 0.
TEST_F(stop_signal, after_the_last_file_has_begun_leaves_the_exit_status_0) {
    ASSERT_TRUE(QDir().mkpath(home.path() + "/in"));
    const QString photo = road_test::make_image(home.path() + "/in/last.jpg", 640, 480, FIF_JPEG,
                                                {"-Artist=stop signal"});
    group_leader process;
    start(process, {photo}, environment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jpegs_in(out).empty(); }, 60000));
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(finish(process), 0) << standard_error.data();
    EXPECT_EQ(road_test::tags(out + "/last_s.jpg")["Artist"], "stop signal");
    EXPECT_EQ(hidden_files(out), QStringList());
}

// Without a job, a signal closes the window and the program ends as after a close.
TEST_F(stop_signal, closes_the_window_without_a_job) {
    group_leader process;
    start(process, {}, environment());
    const std::vector<pid_t> tools = wait_for_tool(process.processId());
    ASSERT_FALSE(tools.empty());
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(finish(process), 0) << standard_error.data();
    for (const pid_t tool : tools) EXPECT_FALSE(running(tool)) << tool;
}

// Fault: the program killed (SIGKILL) during a job left outputs without tags under their final
// names, and once the tool's "<output>_exiftool_tmp" beside an output, which failed that
// output's tag write in every later run. The program and its tool are killed at random moments
// of a job of tagged photos: every output under a final name carries its tags, and a later run
// writes every output with its tags and no failure.
TEST_F(stop_signal, a_kill_leaves_no_untagged_output_nor_a_file_that_fails_a_later_run) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QStringList files =
        tagged_photos(in, 'k', 8, 800, 600, {"-Artist=killed", "-XMP-dc:Title=killed"});
    ASSERT_FALSE(files.isEmpty());
    std::mt19937 random(std::random_device{}());
    int cut_short = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The outputs of the round before go; whatever else it left stays.
        for (const QString& name : jpegs_in(out)) QFile::remove(out + "/" + name);
        group_leader process;
        start(process, files, environment());
        // Killed at once or up to a few files later, once the first output has its name.
        QTest::qWaitFor([&] { return !jpegs_in(out).empty(); }, 30000);
        QTest::qWait(int(std::uniform_int_distribution<>(0, 200)(random)));
        const bool ended = process.state() == QProcess::NotRunning;
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
        if (!ended && process.exitStatus() == QProcess::CrashExit) ++cut_short;
        for (const auto& [name, artist] : artists(out))
            EXPECT_EQ(artist, "killed") << name.toStdString();
    }
    EXPECT_GT(cut_short, 0);
    EXPECT_EQ(run(files), 0) << standard_error.data();
    EXPECT_FALSE(standard_error.contains("Can't")) << standard_error.data();
    const std::map<QString, QString> written = artists(out);
    EXPECT_EQ(written.size(), std::size_t(files.size()));
    for (const auto& [name, artist] : written) EXPECT_EQ(artist, "killed") << name.toStdString();
    EXPECT_EQ(QDir(out).entryList({"*_exiftool_tmp"}, QDir::Files | QDir::Hidden), QStringList());
}

// Fault: a stop by signal while the tool hung (here: stopped by SIGSTOP mid-job) took the tool's
// answer time, a minute, to end. It ends within seconds with its line: the tag write in hand is
// cut short and says so, leaving no output under its name; no output is left without its tags.
TEST_F(stop_signal, ends_within_seconds_while_the_tool_is_stopped) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QStringList files = tagged_photos(in, 'h', 40, 320, 240, {"-Artist=stopped tool"});
    ASSERT_FALSE(files.isEmpty());
    group_leader process;
    start(process, files, environment());
    const std::vector<pid_t> tools = wait_for_tool(process.processId());
    ASSERT_FALSE(tools.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jpegs_in(out).empty(); }, 60000));
    for (const pid_t tool : tools) ::kill(tool, SIGSTOP);
    // The job comes to wait for the tool.
    QTest::qWait(300);
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(5000);
    for (const pid_t tool : tools) ::kill(tool, SIGKILL);
    ASSERT_TRUE(ended) << "the program did not end within 5 s of the signal";
    standard_error = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << standard_error.data();

    // Every file is written with its tags, cut short with its line, or left undone.
    const stop_lines said = read_stop_lines(standard_error, in, files.size());
    ASSERT_GE(said.undone, 0) << standard_error.data();
    const std::map<QString, QString> written = artists(out);
    EXPECT_EQ(int(written.size()) + said.cut + said.undone, files.size()) << standard_error.data();
    for (const auto& [name, artist] : written)
        EXPECT_EQ(artist, "stopped tool") << name.toStdString();
    EXPECT_EQ(hidden_files(out), QStringList());
}

// Fault: a stop by signal while the decoder of a file hung waited out that decoder's time bound
// (here 120 s; for a TIFF of 23000 x 23000, 507 s). Its decoder stopped by SIGSTOP, an XBM on
// which FreeImage spins, the program ends within seconds with the stop line: the decoder is
// ended, and its file fails with its line where it was in hand (where it was loading ahead, it
// is left undone); the outputs written carry their tags.
TEST_F(stop_signal, ends_within_seconds_while_a_decoder_is_stopped) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    QStringList files = tagged_photos(in, 'd', 9, 320, 240, {"-Artist=stopped decoder"});
    ASSERT_FALSE(files.isEmpty());
    const QString hanging = in + "/d_hanging.xbm";
    QFile xbm(hanging);
    ASSERT_TRUE(xbm.open(QIODevice::WriteOnly) && xbm.write(endless_xbm()) > 0);
    xbm.close();
    files.insert(3, hanging);
    QProcessEnvironment env = environment();
    env.insert("KV_DECODE_SECONDS", "120");
    group_leader process;
    start(process, files, env);
    const pid_t pid = pid_t(process.processId());
    // The decoder at work on the XBM: one that decodes a photo's TIFF answers in milliseconds.
    std::set<pid_t> busy;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            busy = decoder_children('R', pid);
            if (busy.empty()) return false;
            QTest::qWait(400);
            return decoder_children('R', pid) == busy;
        },
        60000));
    for (const pid_t decoder : busy) ::kill(decoder, SIGSTOP);
    QTest::qWait(300);
    ::kill(pid, SIGTERM);
    const bool ended = process.waitForFinished(10000);
    // No decoder is left behind.
    for (const pid_t decoder : busy) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !running(decoder); }, 2000)) << decoder;
        ::kill(decoder, SIGKILL);
    }
    ASSERT_TRUE(ended) << "the program did not end within 10 s of the signal";
    standard_error = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << standard_error.data();

    // Every file is written with its tags, failed by the stop with its line, or left undone.
    QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    const QString stopped_line =
        "Can't load " + hanging + ". Its decoder was ended as the program stopped.";
    const int failed = int(lines.removeAll(stopped_line));
    EXPECT_LE(failed, 1);
    standard_error = lines.join('\n').toUtf8();
    const stop_lines said = read_stop_lines(standard_error, in, files.size());
    ASSERT_GE(said.undone, 1) << standard_error.data();
    const std::map<QString, QString> written = artists(out);
    EXPECT_EQ(int(written.size()) + failed + said.cut + said.undone, files.size())
        << standard_error.data();
    for (const auto& [name, artist] : written)
        EXPECT_EQ(artist, "stopped decoder") << name.toStdString();
    EXPECT_EQ(hidden_files(out), QStringList());
}

// Fault: SIGXCPU, the kernel's word that a soft CPU-time limit is passed, killed the program: no
// line, files left unnamed, hidden temporaries left behind. Under a soft limit of 1 s (the hard
// one far off) a job several times longer than that in the program's own CPU time stops as on
// SIGTERM: after the file in hand, every output with its tags, the stop line, status 1. As on
// SIGTERM, a tag write that the tool has not finished two seconds after the stop (a busy
// machine) fails with its line and leaves no output.
TEST_F(stop_signal, a_soft_cpu_time_limit_stops_the_job_after_the_file_in_hand) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    // Decoded, scaled and saved in the program's own process: PNGs and JPEGs.
    set_box(800);
    const QString photos[] = {
        road_test::make_image(in + "/p000.jpg", 1200, 900, FIF_JPEG, {"-Artist=cpu limit"}),
        road_test::make_image(in + "/p001.png", 1200, 900, FIF_PNG, {"-Artist=cpu limit"}),
    };
    QStringList files(photos, photos + 2);
    for (int i = 2; i < 100; ++i) {
        files << in + QStringLiteral("/p%1.%2")
                          .arg(i, 3, 10, QLatin1Char('0'))
                          .arg(i % 2 ? "png" : "jpg");
        ASSERT_TRUE(QFile::copy(photos[i % 2], files.last()));
    }
    group_leader process;
    start(process, QStringList{"--cpu=1:600", QUORVEL_BINARY} + files, environment(), "prlimit");
    const std::vector<pid_t> tools = wait_for_tool(process.processId());
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(finish(process), 1) << standard_error.data();

    const stop_lines said = read_stop_lines(standard_error, in, files.size());
    ASSERT_GE(said.undone, 0) << standard_error.data();
    const std::map<QString, QString> written = artists(out);
    EXPECT_GT(written.size(), 0u);
    EXPECT_GT(said.undone, 0) << "the job was not cut short";
    EXPECT_EQ(int(written.size()) + said.cut + said.undone, files.size()) << standard_error.data();
    for (const auto& [name, artist] : written) EXPECT_EQ(artist, "cpu limit") << name.toStdString();
    EXPECT_EQ(hidden_files(out), QStringList());
    for (const pid_t tool : tools) EXPECT_FALSE(running(tool)) << tool;
}

// The metadata tool's CPU time counts apart from the program's and passes a soft limit at its own
// moment: the kernel's SIGXCPU, every CPU second from then on, must not end it in the middle of a
// tag read or write (tried twice, it fails its file). Played here by hand, to every tool the job
// starts: the job writes every file with its tags.
TEST_F(stop_signal, the_tool_lives_through_its_own_cpu_time_warnings) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QStringList files = tagged_photos(in, 'w', 30, 320, 240, {"-Artist=warned tool"});
    ASSERT_FALSE(files.isEmpty());
    group_leader process;
    start(process, files, environment());
    QElapsedTimer waited;
    waited.start();
    int sent = 0;
    while (!process.waitForFinished(20) && waited.elapsed() < 120000)
        for (const pid_t tool : tool_children(process.processId()))
            sent += ::kill(tool, SIGXCPU) == 0;
    ASSERT_EQ(process.state(), QProcess::NotRunning) << "the program did not end by itself";
    EXPECT_GT(sent, 0) << "no tool was warned";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardError(), QByteArray());
    const std::map<QString, QString> written = artists(out);
    EXPECT_EQ(written.size(), size_t(files.size()));
    for (const auto& [name, artist] : written)
        EXPECT_EQ(artist, "warned tool") << name.toStdString();
}
