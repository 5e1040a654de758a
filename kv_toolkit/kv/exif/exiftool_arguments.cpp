#include "kv/exif/exiftool_arguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kv/foundation/escaped_name.h"

namespace kv::detail {

namespace {

bool one_line(const QString& text) {
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(0));
}

// The tool reads "%d", "%f", "%e", "%c" and the like in a file name given to -tagsFromFile as
// parts of the file it writes, and knows no escape for "%".
bool literal_path(const QString& path) {
    return one_line(path) && !path.contains(QLatin1Char('%'));
}

// The tool writes a file in place through "<name>_exiftool_tmp" beside it, which must fit into
// its folder's file system as well as the name does.
bool temporary_fits(const QString& absolute) {
    static const QByteArray ending("_exiftool_tmp");
    const QFileInfo file(absolute);
    const QByteArray name = QFile::encodeName(file.fileName());
    if (name.size() + ending.size() <= _POSIX_NAME_MAX) return true;
    long most = ::pathconf(QFile::encodeName(file.path()).constData(), _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    return name.size() + ending.size() <= most;
}

// The link keeps a plain suffix, by which the tool may tell the file's type.
QString link_name(const QString& target) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    const QString suffix = QFileInfo(target).suffix();
    return plain.match(suffix).hasMatch() ? QStringLiteral("file.") + suffix
                                          : QStringLiteral("file");
}

}  // namespace

QByteArray shown(const QString& text) {
    return QByteArray::fromStdString(escaped_name(text.toStdString()));
}

bool safe_argument(const QString& text, const char* what, const char* caller) {
    if (one_line(text)) return true;
    qWarning("%s: Refusing a %s that holds a line break or NUL: '%s'.", caller, what,
             shown(text).constData());
    return false;
}

QString temporary_folder() {
    const QString named = qEnvironmentVariable("TMPDIR");
    return named.isEmpty() ? QStringLiteral("/tmp") : named;
}

std::unique_ptr<QTemporaryDir> private_folder(const std::function<bool(const QString&)>& usable,
                                              const QString& first) {
    QStringList places;
    if (!first.isEmpty()) places << first;
    // TMPDIR may name a folder that is missing, read-only or full, or one whose path the tool
    // cannot be given.
    places << temporary_folder();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) places << runtime;
    places << QStringLiteral("/tmp") << QStringLiteral("/var/tmp");
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) places << cache;
    QStringList tried;
    for (const QString& place : places) {
        const QString absolute = QDir::cleanPath(QFileInfo(place).absoluteFilePath());
        if (tried.contains(absolute)) continue;
        tried << absolute;
        if (!literal_path(absolute) || !QFileInfo(absolute).isDir()) continue;
        // Hidden in a folder of the user's own files.
        const QString name =
            place == first ? QStringLiteral("/.kv-exif-XXXXXX") : QStringLiteral("/kv-exif-XXXXXX");
        auto folder = std::make_unique<QTemporaryDir>(absolute + name);
        // Readable by this user only; its name is random letters and digits.
        if (folder->isValid() && usable(folder->path())) return folder;
    }
    return nullptr;
}

tool_path::tool_path(const QString& path, const char* caller, const QString& reach,
                     const QString& link_place) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (reach.isEmpty() && literal_path(absolute) && temporary_fits(absolute)) {
        argument_ = absolute;
        return;
    }
    // No file name holds a NUL: such a text names nothing that a link could reach.
    if (absolute.contains(QChar(0)) || reach.contains(QChar(0))) {
        safe_argument(path, "path", caller);
        return;
    }
    // The tool writes into a file through "<link>_exiftool_tmp" beside the link: a link to
    // the file itself lives on the file's own file system where it can, in its own folder, so
    // that the file's room is the room that the write needs. A held source is only read: its
    // link goes to a temporary place. A file written through its descriptor has its link in a
    // private folder of its folder as held open (link_place), itself held open: neither a folder
    // renamed meanwhile nor one put in the private folder's place by another user leads the tool
    // elsewhere.
    const QString name = link_name(absolute);
    const QString target = reach.isEmpty() ? absolute : reach;
    if (!link_place.isEmpty()) {
        held_link_folder = held_folder::make(link_place);
        if (held_link_folder && held_link_folder->link(target, name)) {
            argument_ = held_link_folder->reach() + QLatin1Char('/') + name;
            link_target = target;
            return;
        }
        held_link_folder.reset();
    }
    const QString own_folder = reach.isEmpty() ? QFileInfo(absolute).path() : QString();
    link_folder = private_folder(
        [&](const QString& folder) {
            const QString link = folder + QLatin1Char('/') + name;
            if (!literal_path(link) || !QFile::link(target, link)) return false;
            argument_ = link;
            return true;
        },
        own_folder);
    if (link_folder) {
        link_target = target;
        return;
    }
    qWarning(
        "%s: Refusing a path that the tool cannot be given as it is: no link to it could be "
        "made in the temporary folder '%s' nor elsewhere: '%s'.",
        caller, shown(temporary_folder()).constData(), shown(path).constData());
}

bool tool_path::link_kept() const {
    if (link_target.isEmpty()) return true;
    char target[PATH_MAX + 1];
    const ssize_t size =
        ::readlink(QFile::encodeName(argument_).constData(), target, sizeof target - 1);
    return size >= 0 && QFile::decodeName(QByteArray(target, int(size))) == link_target;
}

tool_file::tool_file(const QByteArray& bytes, const QString& name, const char* caller)
    : descriptor(::memfd_create("kv-exif", MFD_CLOEXEC)) {
    int error = descriptor < 0 ? errno : 0;
    const char* data = bytes.constData();
    for (qint64 left = bytes.size(); error == 0 && left > 0;) {
        const ssize_t wrote = ::write(descriptor, data, std::size_t(left));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) error = wrote < 0 ? errno : EIO;
        if (wrote > 0) {
            data += wrote;
            left -= wrote;
        }
    }
    if (error != 0) {
        qWarning("%s: Can't hold %lld bytes for the tool in memory: %s.", caller,
                 static_cast<long long>(bytes.size()), std::strerror(error));
        return;
    }
    path = std::make_unique<tool_path>(
        name, caller, QStringLiteral("/proc/%1/fd/%2").arg(qint64(::getpid())).arg(descriptor));
}

tool_file::~tool_file() {
    path.reset();
    if (descriptor >= 0) ::close(descriptor);
}

}  // namespace kv::detail
