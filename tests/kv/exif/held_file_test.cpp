// A file held open from its load to its copy, and what it tells of changes made to it meanwhile.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "kv/exif/held_file.h"

namespace {

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Sets the file's modification time (and with it its change time, to now).
bool set_modified(const QString& path, time_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace

// Its bytes written, cut or its time touched, the file has changed; moved, deleted, linked or
// replaced under its name by another, it keeps its bytes, as reading them does. Its times are set
// back first, so that a write shows whatever the clock's step. (A change of its change time
// alone may fall within the step of the opening: not tested.)
TEST(held_file, tells_a_change_of_its_bytes_from_one_of_its_names) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    struct change_case {
        const char* what;
        std::function<bool()> change;
        bool changed;
    };
    const change_case cases[] = {
        {"nothing", [] { return true; }, false},
        {"read",
         [&] {
             QFile in(path);
             return in.open(QIODevice::ReadOnly) && in.readAll().size() == 4000;
         },
         false},
        {"moved", [&] { return QFile::rename(path, path + ".moved"); }, false},
        {"deleted", [&] { return QFile::remove(path); }, false},
        {"hard-linked",
         [&] {
             return ::link(QFile::encodeName(path).constData(),
                           QFile::encodeName(path + ".hard").constData()) == 0;
         },
         false},
        {"another file renamed over it",
         [&] {
             return write_file(path + ".other", QByteArray(100, 'o')) &&
                    std::rename(QFile::encodeName(path + ".other").constData(),
                                QFile::encodeName(path).constData()) == 0;
         },
         false},
        {"cut to a byte", [&] { return QFile::resize(path, 1); }, true},
        {"emptied", [&] { return QFile::resize(path, 0); }, true},
        {"written over with more bytes", [&] { return write_file(path, QByteArray(5000, 'w')); },
         true},
        {"written over with as many other bytes",
         [&] { return write_file(path, QByteArray(4000, 'w')); }, true},
        {"its modification time set back",
         [&] { return set_modified(path, 946684800); },  // 2000-01-01
         true},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(path, QByteArray(4000, 'a')));
        ASSERT_TRUE(set_modified(path, 1262304000));  // 2010-01-01
        const kv::held_file held(path);
        ASSERT_TRUE(held.is_open());
        ASSERT_TRUE(c.change());
        EXPECT_EQ(held.changed(), c.changed);
        for (const char* left : {"", ".moved", ".hard"}) QFile::remove(path + left);
    }
    EXPECT_FALSE(kv::held_file().changed());
    EXPECT_FALSE(kv::held_file(dir.filePath("missing")).changed());
}
