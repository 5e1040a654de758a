#include "kv/exif/held_file.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace kv {

held_file::held_file(const QString& path)
    : fd(::open(QFile::encodeName(path).constData(),
                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}

held_file::~held_file() {
    if (fd >= 0) ::close(fd);
}

held_file::held_file(held_file&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

held_file& held_file::operator=(held_file&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

QString held_file::reach() const {
    if (fd < 0) return {};
    return QStringLiteral("/proc/%1/fd/%2").arg(qint64(::getpid())).arg(fd);
}

}  // namespace kv
