#include "kv/exif/exiftool_arguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits.h>
#include <unistd.h>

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

tool_path::tool_path(const QString& path, const char* caller, const QString& reach) {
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
    // Qt gives no temporary folder when TMPDIR names none.
    const QString temporary = QDir::tempPath();
    auto folder = std::make_unique<QTemporaryDir>(temporary + QStringLiteral("/kv-exif-XXXXXX"));
    if (!temporary.isEmpty() && folder->isValid()) {  // readable by this user only
        const QString link = folder->filePath(link_name(absolute));
        if (literal_path(link) && QFile::link(reach.isEmpty() ? absolute : reach, link)) {
            argument_ = link;
            link_folder = std::move(folder);
            return;
        }
    }
    qWarning(
        "%s: Refusing a path that the tool cannot be given as it is: no link to it could be "
        "made: '%s'.",
        caller, shown(path).constData());
}

}  // namespace kv::detail
