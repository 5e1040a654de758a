#pragma once

// The real program run in a subprocess, in a home of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

#include <map>

#include "window_support.h"

// The program's own lines on standard output: without the message handler's lines (the
// metadata tool's start and end) and with the timers' figures blanked.
inline QStringList job_lines(const QByteArray& output) {
    QStringList lines;
    const QRegularExpression stamped(R"(^(Debug|Info|Warning): \d\d:\d\d:\d\d\.\d\d\d )");
    const QRegularExpression timer(R"(^timer time: [0-9.e+-]+$)");
    for (const QString& line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
        if (stamped.match(line).hasMatch()) continue;
        lines << (timer.match(line).hasMatch() ? QStringLiteral("timer time: <s>") : line);
    }
    return lines;
}

// The Artist tag of every JPEG in folder, by name (one run of the tool; empty for none).
inline std::map<QString, QString> artists(const QString& folder) {
    std::map<QString, QString> found;
    for (const QString& name : jpegs_in(folder)) found[name];
    if (found.empty()) return found;
    QProcess tool;
    tool.start("exiftool", {"-q", "-q", "-m", "-T", "-FileName", "-Artist", "-ext", "jpg", folder});
    tool.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 2 && fields[1] != "-" && found.count(fields[0]))
            found[fields[0]] = fields[1];
    }
    return found;
}

// A child that leads a process group of its own, as a shell starts a job: a signal sent to the
// group reaches the program and whatever else runs in its group.
class group_leader : public QProcess {
protected:
    void setupChildProcess() override { setpgid(0, 0); }
};

// The real program in a home of its own, with stored settings that put "<base>_s.jpg" into out.
class program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        out = home.path() + "/out";
        QDir().mkpath(out);
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings s(home.path() + "/.config/Korvane/Quorvel v2.conf", QSettings::IniFormat);
        store_job_settings(s, out);
    }

    // Outputs up to box pixels a side.
    void set_box(int box) {
        QSettings s(home.path() + "/.config/Korvane/Quorvel v2.conf", QSettings::IniFormat);
        s.setValue("res_x", QString::number(box));
        s.setValue("res_y", QString::number(box));
    }

    // Headless on Qt's offscreen platform.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // The program, or the command that starts it with the arguments.
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& env,
               const QString& command = QStringLiteral(QUORVEL_BINARY)) {
        process.setProcessEnvironment(env);
        process.start(command, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The exit code, or -1 when the program did not end normally.
    int finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(120000)) << "the program did not end by itself";
        standard_output = process.readAllStandardOutput();
        standard_error = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int run(const QStringList& arguments) { return run(arguments, environment()); }

    int run(const QStringList& arguments, const QProcessEnvironment& env,
            const QString& command = QStringLiteral(QUORVEL_BINARY)) {
        group_leader process;
        start(process, arguments, env, command);
        return finish(process);
    }

    QTemporaryDir home;
    QString out;
    QByteArray standard_output, standard_error;
};
