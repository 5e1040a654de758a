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

namespace kv {

file_replacement::file_replacement(const QString& target_path) {
    const QFileInfo info(target_path);
    folder = ::open(QFile::encodeName(info.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        failed = std::strerror(errno);
        return;
    }
    create(QFile::encodeName(info.fileName()));
}

file_replacement::file_replacement(int open_folder, const QString& name) {
    folder = ::fcntl(open_folder, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) {
        failed = std::strerror(errno);
        return;
    }
    create(QFile::encodeName(name));
}

void file_replacement::create(const QByteArray& name) {
    target = name;
    const QFileInfo info(QFile::decodeName(name));
    const QByteArray base = QFile::encodeName(info.completeBaseName());
    const QByteArray suffix = QFile::encodeName(info.suffix());
    // A replaced file keeps its permission bits, never its set-user-ID, set-group-ID or sticky
    // bit; a new one gets the usual ones (umask).
    struct stat existing;
    const bool replaces =
        ::fstatat(folder, target.constData(), &existing, 0) == 0 && S_ISREG(existing.st_mode);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray part = QByteArray::number(random(), 36);
        // No longer than the target's name, so that it fits wherever that does: the base gives
        // up the bytes that the dots and the random part add, whole characters only.
        int kept = std::max(0, base.size() - 2 - part.size());
        while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xc0) == 0x80) --kept;
        QByteArray candidate = "." + base.left(kept) + "." + part;
        if (!suffix.isEmpty()) candidate += "." + suffix;
        const int fd = ::openat(folder, candidate.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            failed = std::strerror(errno);
            return;
        }
        if (replaces) ::fchmod(fd, existing.st_mode & 0777);
        file = fd;
        temporary = candidate;
        return;
    }
    failed = std::strerror(EEXIST);
}

file_replacement::~file_replacement() {
    if (!temporary.isEmpty()) ::unlinkat(folder, temporary.constData(), 0);
    if (file >= 0) ::close(file);
    if (folder >= 0) ::close(folder);
}

namespace {

QString process_fd(int fd) {
    if (fd < 0) return {};
    return QStringLiteral("/proc/%1/fd/%2").arg(qint64(::getpid())).arg(fd);
}

}  // namespace

// Why the temporary name names nothing (errno as the look-up left it).
std::string file_replacement::gone_cause(int error) const {
    if (error != ENOENT) return std::strerror(error);
    struct stat held;
    const bool folder_gone = ::fstat(folder, &held) == 0 && held.st_nlink == 0;
    return folder_gone ? "its folder was deleted" : "its temporary file was deleted";
}

QString file_replacement::reach() const {
    return process_fd(file);
}

QString file_replacement::folder_reach() const {
    return process_fd(folder);
}

std::optional<file_identity> file_replacement::identity() const {
    struct stat s;
    if (file < 0 || ::fstat(file, &s) != 0) return std::nullopt;
    return file_identity(s.st_dev, s.st_ino);
}

bool file_replacement::commit() {
    if (temporary.isEmpty()) return false;
    // Another file renamed over the temporary name would take the target's name in its place.
    struct stat named;
    const bool found = ::fstatat(folder, temporary.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found || identity() != file_identity(named.st_dev, named.st_ino)) {
        failed = found ? "its temporary file was replaced by another" : gone_cause(errno);
        temporary.clear();  // the name is another's now, or no one's
        return false;
    }
    const bool renamed = ::renameat(folder, temporary.constData(), folder, target.constData()) == 0;
    if (renamed)
        temporary.clear();
    else
        failed = std::strerror(errno);
    return renamed;
}

}  // namespace kv
