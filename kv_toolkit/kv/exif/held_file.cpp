#include "kv/exif/held_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kv {

held_file::held_file(const QString& path_to_open)
    : fd(::open(QFile::encodeName(path_to_open).constData(),
                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)),
      path(QFile::encodeName(path_to_open)) {
    // Not examined, it counts as changed at the first look.
    if (fd >= 0 && !stamp_of(fd, QByteArray(), &opened)) opened.size = -1;
}

held_file::~held_file() {
    if (fd >= 0) ::close(fd);
}

held_file::held_file(held_file&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)), opened(other.opened) {}

held_file& held_file::operator=(held_file&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
        opened = other.opened;
    }
    return *this;
}

// The open file's stamp; with a path, links is 0 unless the path leads to that file.
bool held_file::stamp_of(int fd, const QByteArray& path, stamp* out) {
    struct stat s;
    if (::fstat(fd, &s) != 0) return false;
    *out = {s.st_nlink,        s.st_size,        s.st_mtim.tv_sec,
            s.st_mtim.tv_nsec, s.st_ctim.tv_sec, s.st_ctim.tv_nsec};
    struct stat named;
    if (!path.isEmpty() && (::stat(path.constData(), &named) != 0 || named.st_dev != s.st_dev ||
                            named.st_ino != s.st_ino))
        out->links = 0;
    return true;
}

bool held_file::changed() const {
    if (fd < 0) return false;
    stamp now;
    if (!stamp_of(fd, path, &now) || opened.size < 0) return true;
    if (now.size != opened.size || now.modified_s != opened.modified_s ||
        now.modified_ns != opened.modified_ns)
        return true;
    // A move, deletion or link changes the change time only, and the bytes stay.
    return now.links == opened.links && (now.status_changed_s != opened.status_changed_s ||
                                         now.status_changed_ns != opened.status_changed_ns);
}

QString held_file::reach() const {
    if (fd < 0) return {};
    return QStringLiteral("/proc/%1/fd/%2").arg(qint64(::getpid())).arg(fd);
}

}  // namespace kv
