#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_config.h"

namespace kv {

namespace {

QByteArray escaped(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QChar(0), QLatin1String("\\0"));
    return shown.toUtf8();
}

// Every argument travels as one line: a line break would start another argument (an option the
// caller never meant) and a NUL would cut the command short.
bool safe_argument(const QString& text, const char* what, const char* caller) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QChar(0))) {
        return true;
    }
    qWarning("%s: Refusing a %s that holds a line break or NUL: '%s'.", caller, what,
             escaped(text).constData());
    return false;
}

// Absolute, so that no file name can be taken for an option.
QString path_argument(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// What the tool prints in place of a binary value. Written back, it would become the value.
bool is_binary_placeholder(const QString& value) {
    static const QRegularExpression placeholder(
        QStringLiteral("^\\(Binary data \\d+ bytes, use -b option to extract\\)$"));
    return placeholder.match(value).hasMatch();
}

// Runs one command; the tool's answer, or nothing when it gave none in time.
std::optional<QByteArray> run_command(const QString& text) {
    exiftool_worker_init();
    const exif_response_hold response(exiftool::start_task(text.toUtf8()));
    if (!response->wait(exiftool_config::request_timeout_ms())) return std::nullopt;
    return response->output;
}

// One "-name=value" line per tag; the first "=" ends the name.
exif_tag_map parse_tags(const QByteArray& output) {
    exif_tag_map tags;
    const QString text = QString::fromUtf8(output.constData());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        tags[line.left(equals).mid(1).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return tags;
}

}  // namespace

exif_tag_map exiftool::read_tags(const QString& path, bool group_names, bool debug_print) {
    if (!safe_argument(path, "path", Q_FUNC_INFO)) return {};
    QString text = group_names ? QStringLiteral("-G1\n") : QString();
    text += path_argument(path) + QLatin1Char('\n');
    const std::optional<QByteArray> output = run_command(text);
    if (!output) return {};
    exif_tag_map tags = parse_tags(*output);
    if (debug_print) qDebug() << path << tags;
    return tags;
}

exif_tag_map exiftool::read_selected_tags(const QString& path, const std::vector<QString>& tags) {
    if (!safe_argument(path, "path", Q_FUNC_INFO)) return {};
    QString text;
    for (const QString& name : tags) {
        if (!safe_argument(name, "tag name", Q_FUNC_INFO)) return {};
        text += QLatin1Char('-') + name + QLatin1Char('\n');
    }
    text += path_argument(path) + QLatin1Char('\n');
    const std::optional<QByteArray> output = run_command(text);
    return output ? parse_tags(*output) : exif_tag_map();
}

bool exiftool::write_tags(const QString& path, const exif_tag_map& tags) {
    if (!safe_argument(path, "path", Q_FUNC_INFO)) return false;
    QString text =
        QStringLiteral("\n%1\n-overwrite_original_in_place\n-m\n").arg(path_argument(path));
    for (const auto& [name, value] : tags) {
        if (!safe_argument(name, "tag name", Q_FUNC_INFO) ||
            !safe_argument(value, "value", Q_FUNC_INFO)) {
            return false;
        }
        if (is_binary_placeholder(value)) continue;
        text += QStringLiteral("-%1=%2\n").arg(name, value);
    }
    const std::optional<QByteArray> output = run_command(text);
    if (!output) return false;
    const QString answer = QString::fromUtf8(output->constData());
    if (answer.contains(QLatin1String("files weren't updated due to errors"))) {
        qWarning("%s: Failed to execute command on '%s': '%s'.", Q_FUNC_INFO,
                 path.toUtf8().constData(), answer.toUtf8().constData());
        return false;
    }
    return true;
}

void exiftool::add_software_tags(exif_tag_map& tags) {
    const QString software = QStringLiteral("%1 - %2").arg(QCoreApplication::organizationName(),
                                                           QCoreApplication::applicationName());
    tags[QStringLiteral("Software")] = software;
    tags[QStringLiteral("CreatorTool")] = software;
}

bool exiftool::write_software_tags(const QString& path) {
    exif_tag_map tags;
    add_software_tags(tags);
    return write_tags(path, tags);
}

}  // namespace kv
