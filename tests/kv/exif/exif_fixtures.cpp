/*
 * Builds test inputs (a small JPEG, a TGA whose pixel bytes begin as asked), runs the real
 * exiftool, and finds and watches the bridge's tool process through /proc. child_pids scans every
 * numeric /proc entry for children of one parent whose command line holds a text; tool_pid uses it
 * for this process's '-stay_open' child, and process_alive and wait_until_gone poll one pid's
 * state. fresh_bridge shuts the bridge down and resets its test settings both when built and when
 * destroyed.
 */
#include "exif_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "../fake_exiftool.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_testing.h"

namespace exif_test {

// The pid printed is 0 unless exactly one '-stay_open' child runs; the flush puts the line out
// before the event loop blocks.
int run_bridge_child() {
    kv::exiftool_worker_init();
    std::printf("%lld\n", static_cast<long long>(tool_pid()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

void make_jpeg(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 20, y * 30, 90));
    }
    // A failed ASSERT here returns from make_jpeg only, so the calling test goes on.
    ASSERT_TRUE(image.save(path, "JPG")) << path.toStdString();
}

bool run_exiftool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), arguments);
    // A tool still running after 30 seconds counts as a failure.
    if (!tool.waitForFinished(30000)) return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QByteArray tga_with_pixels_like(const QByteArray& start) {
    // An image ID of an odd length, lest the header pass for a cursor's or a DICOM file's.
    const QByteArray name = "kites";
    // Two rows of 3-byte pixels give 6 bytes per column, so this rounds up until start fits, never
    // under 4: 3 bytes give 4, 40 bytes give 7.
    const int width = std::max(4, int((start.size() + 5) / 6));
    QByteArray tga(18, '\0');
    tga[0] = char(name.size());
    tga[2] = 2;  // true colour
    // Bytes 12-13 hold the width little-endian, 14 the height of 2 rows, 16 the bits per pixel;
    // with the 5-byte ID the header runs to 23 bytes.
    tga[12] = char(width & 0xff);
    tga[13] = char(width >> 8);
    tga[14] = 2;
    tga[16] = 24;
    tga += name;
    QByteArray pixels(width * 2 * 3, '\x40');
    // Replacing exactly start.size() bytes keeps the pixel block at width * 6 bytes.
    pixels.replace(0, start.size(), start);
    return tga + pixels;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::vector<qint64> child_pids(qint64 parent, const QByteArray& text) {
    std::vector<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so read behind its last ')'.
        const QByteArray stat = file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
        // Fields start at the state, so fields[1] is the parent pid; a process gone since the
        // listing reads empty, leaves one field and is skipped.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent) continue;
        QByteArray command = file_bytes(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The arguments are NUL-separated; as spaces, the text can match across them.
        command.replace('\0', ' ');
        if (command.contains(text)) pids.push_back(pid);
    }
    return pids;
}

qint64 tool_pid() {
    const std::vector<qint64> pids = child_pids(QCoreApplication::applicationPid(), "-stay_open");
    return pids.size() == 1 ? pids.front() : 0;
}

bool process_alive(qint64 pid) {
    const QByteArray stat = file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    const int state = stat.lastIndexOf(')') + 2;
    // The state letter follows ') '; a missing file, a zombie (Z) or a dead (X) process counts as
    // gone.
    return state < stat.size() && stat[state] != 'Z' && stat[state] != 'X';
}

bool wait_until_gone(qint64 pid, int ms) {
    QDeadlineTimer deadline(ms);
    while (process_alive(pid)) {
        if (deadline.hasExpired()) return false;
        // Processing this thread's events lets work queued here, such as a shutdown, go on while
        // polling every 20 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

QString write_fake_tool(const QString& dir) {
    return fake_exiftool::write(dir + QStringLiteral("/fake-exiftool"));
}

QString exif_files::tagged_jpeg(const QString& name, const QStringList& tags) const {
    const QString path = file(name);
    make_jpeg(path);
    // EXPECT keeps the test going, and the path is returned even when tagging failed.
    EXPECT_TRUE(run_exiftool(QStringList{"-overwrite_original"} + tags + QStringList{path}));
    return path;
}

fresh_bridge::fresh_bridge() {
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::reset();
}

fresh_bridge::~fresh_bridge() {
    kv::exiftool::shutdown_if_started();
    kv::exiftool_testing::reset();
}

}  // namespace exif_test
