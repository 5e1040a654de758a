/*
 * Identifies files by the device and inode numbers that stat reports after following links.
 */
#include "kv/image/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace kv {

std::optional<file_identity> identity_of(const QString& path) {
    struct stat s;
    // An empty path gives none without calling stat.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    return file_identity(s.st_dev, s.st_ino);
}

bool same_file(const QString& a, const QString& b) {
    const std::optional<file_identity> first = identity_of(a);
    // Two missing names give false, never a match of two empty results.
    return first && first == identity_of(b);
}

}  // namespace kv
