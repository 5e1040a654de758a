#include "kv/exif/exiftool_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool_config.h"

namespace kv::detail {

std::optional<QByteArray> run_command(const QString& text, bool* tool_ended) {
    exiftool_worker_init();
    const exif_response_hold response(exiftool::start_task(text.toUtf8()));
    const bool answered = response->wait(exiftool_config::request_timeout_ms());
    if (tool_ended) *tool_ended = !answered && response->tool_ended;
    if (!answered) return std::nullopt;
    return response->output;
}

exif_tag_map read_file_tags(const QString& path, const tool_path& argument, const QString& options,
                            bool* answered) {
    const std::optional<QByteArray> output =
        argument.ok() ? run_command(options + argument.argument() + QLatin1Char('\n'))
                      : std::nullopt;
    if (answered) *answered = output.has_value();
    if (!output) return {};
    exif_tag_map tags = parse_tags(*output);
    if (argument.linked()) {
        const QFileInfo file(QFileInfo(path).absoluteFilePath());
        const QString prefix = options.isEmpty() ? QString() : QStringLiteral("System:");
        if (tags.count(prefix + "FileName")) tags[prefix + "FileName"] = file.fileName();
        if (tags.count(prefix + "Directory")) tags[prefix + "Directory"] = file.path();
    }
    return tags;
}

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

bool is_binary_placeholder(const QString& value) {
    static const QRegularExpression placeholder(
        QStringLiteral("^\\(Binary data \\d+ bytes, use -b option to extract\\)$"));
    return placeholder.match(value).hasMatch();
}

write_outcome run_write(const QString& text, const QString& path, const char* caller) {
    bool tool_ended = false;
    const std::optional<QByteArray> output = run_command(text, &tool_ended);
    if (!output) return tool_ended ? write_outcome::tool_ended : write_outcome::failed;
    const QString answer = QString::fromUtf8(output->constData());
    if (answer.contains(QLatin1String("files weren't updated due to errors"))) {
        qWarning("%s: Failed to execute command on '%s': '%s'.", caller, path.toUtf8().constData(),
                 answer.toUtf8().constData());
        return write_outcome::failed;
    }
    return write_outcome::written;
}

bool write_with_retry(const tool_path& target, const char* caller,
                      const std::function<write_outcome()>& attempt) {
    // The tool writes into "<file>_exiftool_tmp" first and refuses to start while one exists;
    // one that was there before is a user's file and stays.
    const QString leftover = target.argument() + QStringLiteral("_exiftool_tmp");
    const bool users_file = QFileInfo(leftover).exists() || QFileInfo(leftover).isSymLink();
    write_outcome outcome = attempt();
    if (outcome == write_outcome::tool_ended) {
        qWarning("%s: exiftool ended while writing '%s'; trying once more.", caller,
                 target.argument().toUtf8().constData());
        if (!users_file) QFile::remove(leftover);
        outcome = attempt();
    }
    if (outcome != write_outcome::written && !users_file) QFile::remove(leftover);
    return outcome == write_outcome::written;
}

}  // namespace kv::detail
