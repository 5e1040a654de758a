#include "batch_output_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace {

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

const char* const replaced = "was replaced by another during the job.";
const char* const not_made = "could not be made.";
const char* const others_link = "is another user's link in a folder that others can write to.";

using identity = held_output_folder::identity;

std::optional<identity> identity_of(const struct stat& s) {
    return identity{{s.st_dev, s.st_ino}, s.st_uid};
}

std::optional<identity> identity_of(int fd) {
    struct stat s;
    if (fd < 0 || ::fstat(fd, &s) != 0) return std::nullopt;
    return identity_of(s);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Whether this user may follow a link (its status: entry) in a folder (folder) by the rule of
// Linux's protected_symlinks, kept whatever the system's setting: in a sticky folder that all may
// write to, only a link of this user's or of the folder's owner.
bool may_follow(const struct stat& folder, const struct stat& entry) {
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || entry.st_uid == ::geteuid() ||
           entry.st_uid == folder.st_uid;
}

// The folder at name in the open folder parent, opened as the entry's own link leads (the link
// whose owner was looked at, not another put in its place meanwhile); -1 with errno where there
// is none, and with EACCES (*foreign set) for a link this user may not follow.
int open_entry(int parent, const char* name, bool* foreign) {
    const int entry = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat s, folder;
    if (entry < 0 || ::fstat(entry, &s) != 0) {
        const int cause = errno;
        if (entry >= 0) ::close(entry);
        errno = cause;
        return -1;
    }
    if (S_ISDIR(s.st_mode)) return entry;
    int opened = -1, cause = ENOTDIR;
    if (S_ISLNK(s.st_mode)) {
        char target[PATH_MAX + 1];
        const ssize_t size = ::readlinkat(entry, "", target, PATH_MAX);
        *foreign = ::fstat(parent, &folder) != 0 || !may_follow(folder, s);
        if (*foreign || size <= 0) {
            cause = *foreign ? EACCES : ENOENT;
        } else {
            target[size] = '\0';
            opened = ::openat(parent, target, folder_flags);
            cause = errno;
        }
    }
    ::close(entry);
    errno = cause;
    return opened;
}

}  // namespace

held_output_folder::held_output_folder(const QString& path, job_folders& made)
    : made_by_job(&made) {
    QString at = QDir::cleanPath(path);
    // From the folder above the output folder up to the first that is there; the root, or the
    // folder a relative path starts in, has none above it.
    for (;;) {
        const QFileInfo info(at);
        const bool above = !info.fileName().isEmpty() && info.path() != at;
        if (above) {
            levels.insert(levels.begin(), level{QFile::encodeName(info.fileName()), {}, -1});
            at = info.path();
        }
        base_path = QFile::encodeName(at);
        base = ::open(base_path.constData(), folder_flags);
        if (base >= 0) break;
        const int cause = errno;
        struct stat s;
        // A link that leads nowhere is not a folder to make.
        if (cause != ENOENT || !above || ::lstat(base_path.constData(), &s) == 0) {
            unreachable = not_made;
            return;
        }
    }
    base_id = identity_of(base);
    if (levels.size() != 1) return;
    // The output folder there already, reached as the path leads now.
    level& own = levels.front();
    bool foreign = false;
    own.fd = open_entry(base, own.name.constData(), &foreign);
    if (own.fd >= 0) {
        own.id = identity_of(own.fd);
        return;
    }
    const int cause = errno;
    struct stat s;
    if (foreign)
        unreachable = others_link;
    else if (cause != ENOENT || ::fstatat(base, own.name.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0)
        unreachable = not_made;
}

held_output_folder::~held_output_folder() {
    release();
}

void held_output_folder::release() {
    close_fd(base);
    for (level& l : levels) close_fd(l.fd);
}

int held_output_folder::reach(std::string* failure, kv::file_identity* folder) {
    if (unreachable) {
        *failure = unreachable;
        return -1;
    }
    // The path still leads to the folder taken first on it: through another put in its place (a
    // link to elsewhere, say) nothing is made or written.
    int now = ::open(base_path.constData(), folder_flags);
    const std::optional<identity> now_id = identity_of(now);
    if (!now_id || now_id != base_id) {
        close_fd(now);
        *failure = now_id ? replaced : not_made;
        return -1;
    }
    if (base < 0) std::swap(base, now);
    close_fd(now);

    int parent = base;
    const std::optional<identity>* parent_id = &base_id;
    for (level& l : levels) {
        struct stat s;
        const bool found = ::fstatat(parent, l.name.constData(), &s, 0) == 0;
        if (found && identity_of(s) == l.id) {
            if (l.fd < 0) l.fd = ::openat(parent, l.name.constData(), folder_flags);
            if (identity_of(l.fd) != l.id) {
                close_fd(l.fd);
                *failure = replaced;
                return -1;
            }
            parent = l.fd;
            parent_id = &l.id;
            continue;
        }
        // Another in place of the folder taken here is not the job's, unless the job made it
        // there through another spelling of the path.
        if (found && l.id && !made_by_job->count(*identity_of(s))) {
            *failure = replaced;
            return -1;
        }
        // Deleted or moved away, or not there yet: made here, or taken as made meanwhile.
        if (!make(parent, l, failure)) return -1;
        parent = l.fd;
        parent_id = &l.id;
    }
    *folder = (*parent_id)->file;
    return parent;
}

bool held_output_folder::make(int parent, level& made, std::string* failure) {
    if (::mkdirat(parent, made.name.constData(), 0777) != 0 && errno != EEXIST) {
        *failure = not_made;
        return false;
    }
    // Made here, or by another job or the user meanwhile, or renamed into its place by another:
    // a link is not followed, and a folder of another user's is not taken.
    const int fd = ::openat(parent, made.name.constData(), folder_flags | O_NOFOLLOW);
    struct stat s;
    if (fd < 0 || ::fstat(fd, &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid()) {
        if (fd >= 0) ::close(fd);
        *failure = replaced;
        return false;
    }
    close_fd(made.fd);
    made.fd = fd;
    made.id = identity_of(s);
    made_by_job->insert(*made.id);
    return true;
}
