#include "kv/exif/held_folder.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace kv::detail {

namespace {

QByteArray random_name() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    QByteArray name(".kv-exif-");
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

// A folder of this user's that no other user may change.
bool private_to_user(int folder) {
    struct stat s;
    return ::fstat(folder, &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() &&
           (s.st_mode & 0022) == 0;
}

// Removes the empty folder named name in parent where that name still leads to folder: one
// renamed into its place is another's.
void remove_if_named(int parent, const QByteArray& name, int folder) {
    struct stat held, named;
    if (::fstat(folder, &held) == 0 &&
        ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

}  // namespace

std::unique_ptr<held_folder> held_folder::make(const QString& place) {
    const int parent =
        ::open(QFile::encodeName(place).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = random_name();
        if (::mkdirat(parent, name.constData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        // Whatever another user has renamed into its place by now is not taken.
        const int folder =
            ::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0 && private_to_user(folder))
            return std::unique_ptr<held_folder>(new held_folder(parent, folder, name));
        if (folder >= 0) ::close(folder);
        break;
    }
    ::close(parent);
    return nullptr;
}

held_folder::held_folder(int parent, int folder, QByteArray name)
    : parent(parent), folder(folder), name(std::move(name)) {}

held_folder::~held_folder() {
    // Its entries (the links, what the tool left) are removed through the folder held open.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* entry = ::readdir(entries)) {
            const QByteArray entry_name(entry->d_name);
            if (entry_name != "." && entry_name != "..")
                ::unlinkat(folder, entry_name.constData(), 0);
        }
        ::closedir(entries);
    } else if (listing >= 0) {
        ::close(listing);
    }
    remove_if_named(parent, name, folder);
    ::close(folder);
    ::close(parent);
}

QString held_folder::reach() const {
    return QStringLiteral("/proc/%1/fd/%2").arg(qint64(::getpid())).arg(folder);
}

bool held_folder::link(const QString& target, const QString& link_name) const {
    return ::symlinkat(QFile::encodeName(target).constData(), folder,
                       QFile::encodeName(link_name).constData()) == 0;
}

}  // namespace kv::detail
