#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace exif_test {

// Makes the test program run run_bridge_child instead of the tests.
constexpr char bridge_child_flag[] = "--exif-bridge-child";
// Starts the bridge, prints the tool's process id on a line of its own and waits to be killed.
int run_bridge_child();

// A small JPEG written by QImage.
void make_jpeg(const QString& path, int width = 12, int height = 8);
// Runs the real exiftool with these arguments, as a user would; true when it exits with 0.
bool run_exiftool(const QStringList& arguments);
QByteArray file_bytes(const QString& path);
// A TGA of two rows, at least 4 pixels wide, whose pixels' bytes begin with start: those that
// begin a JPEG ("\xff\xd8\xff", or a whole one) or a TIFF ("II*\0..."). The tool, which does not
// know the format, takes what follows its 23-byte header for such data (and reads a JPEG's tags
// there), and warns of that whenever it reads the file.
QByteArray tga_with_pixels_like(const QByteArray& start);

// Process ids of the children of the given process whose command line holds text.
std::vector<qint64> child_pids(qint64 parent, const QByteArray& text);
// The running tool of this process's bridge, or 0.
qint64 tool_pid();
// The process exists and is not a zombie.
bool process_alive(qint64 pid);
// Polls (processing events) until alive(pid) turns false or the time is up.
bool wait_until_gone(qint64 pid, int ms);

// fake_exiftool::write's stand-in for the tool, failing nothing, as dir/fake-exiftool.
QString write_fake_tool(const QString& dir);

// Tests on files in a folder of their own.
class exif_files : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    // A JPEG tagged by the real tool with these arguments.
    QString tagged_jpeg(const QString& name, const QStringList& tags) const;
    QTemporaryDir dir;
};

// Shuts the bridge down and restores its settings, before and after a test.
class fresh_bridge {
public:
    fresh_bridge();
    ~fresh_bridge();
    fresh_bridge(const fresh_bridge&) = delete;
    fresh_bridge& operator=(const fresh_bridge&) = delete;
};

}  // namespace exif_test
