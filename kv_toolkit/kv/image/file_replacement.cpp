#include "kv/image/file_replacement.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace kv::detail {

file_replacement::file_replacement(const QString& target_path)
    : target(QFile::encodeName(target_path)) {
    const QFileInfo info(target_path);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray base = QFile::encodeName(info.completeBaseName());
    const QByteArray suffix = QFile::encodeName(info.suffix());
    // A replaced file keeps its permission bits, never its set-user-ID, set-group-ID or sticky
    // bit; a new one gets the usual ones (umask).
    struct stat existing;
    const bool replaces = ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray part = QByteArray::number(random(), 36);
        // No longer than the target's name, so that it fits wherever that does: the base gives
        // up the bytes that the dots and the random part add, whole characters only.
        int kept = std::max(0, base.size() - 2 - part.size());
        while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xc0) == 0x80) --kept;
        QByteArray name = folder + "/." + base.left(kept) + "." + part;
        if (!suffix.isEmpty()) name += "." + suffix;
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            failed = std::strerror(errno);
            return;
        }
        if (replaces) ::fchmod(fd, existing.st_mode & 0777);
        ::close(fd);
        temporary = name;
        return;
    }
    failed = std::strerror(EEXIST);
}

file_replacement::~file_replacement() {
    if (!temporary.isEmpty()) ::unlink(temporary.constData());
}

bool file_replacement::commit() {
    if (temporary.isEmpty()) return false;
    const bool renamed = std::rename(temporary.constData(), target.constData()) == 0;
    if (renamed)
        temporary.clear();
    else
        failed = std::strerror(errno);
    return renamed;
}

}  // namespace kv::detail
