#include "kv/exif/exiftool_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool_config.h"

namespace kv::detail {

exif_response_hold start_command(const QString& text, bool with_errors) {
    exiftool_worker_init();
    return exif_response_hold(exiftool::start_task(text.toUtf8(), with_errors));
}

std::optional<QByteArray> finish_command(const exif_response_hold& response, bool* tool_ended) {
    const bool answered = response->wait(exiftool_config::request_timeout_ms());
    if (tool_ended) *tool_ended = !answered && response->tool_ended;
    if (!answered) return std::nullopt;
    return response->output;
}

std::optional<QByteArray> run_command(const QString& text, bool* tool_ended) {
    return finish_command(start_command(text), tool_ended);
}

QString read_command(const tool_path& argument, const QString& options) {
    return options + argument.argument() + QLatin1Char('\n');
}

exif_tag_map read_answer(const QByteArray& output, const QString& path, const QString& options) {
    exif_tag_map tags = parse_tags(output);
    // The file's name and folder are those of the path read, as given: the tool's answer names
    // a link in place of the file, and its values lose the blanks at either end.
    const QFileInfo file(QFileInfo(path).absoluteFilePath());
    const bool grouped = options.split(QLatin1Char('\n')).contains(QLatin1String("-G1"));
    const QString prefix = grouped ? QStringLiteral("System:") : QString();
    if (tags.count(prefix + "FileName")) tags[prefix + "FileName"] = file.fileName();
    if (tags.count(prefix + "Directory")) tags[prefix + "Directory"] = file.path();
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

bool safe_tags(const exif_tag_map& tags, const char* caller) {
    for (const auto& [name, value] : tags) {
        if (!safe_argument(name, "tag name", caller) || !safe_argument(value, "value", caller))
            return false;
    }
    return true;
}

QString write_options(const QString& to) {
    // The tool fills in the status once the command is done; a source that -tagsFromFile cannot
    // find, for one, is said on the error stream only and leaves the output stream silent.
    return QStringLiteral("\n%1\n-overwrite_original_in_place\n-m\n-echo3\n{status ${status}}\n")
        .arg(to);
}

QString write_command(const QString& to, const exif_tag_map& tags) {
    QString text = write_options(to);
    for (const auto& [name, value] : tags)
        if (!is_binary_placeholder(value)) text += QStringLiteral("-%1=%2\n").arg(name, value);
    return text;
}

bool is_binary_placeholder(const QString& value) {
    static const QRegularExpression placeholder(
        QStringLiteral("^\\(Binary data \\d+ bytes, use -b option to extract\\)$"));
    return placeholder.match(value).hasMatch();
}

write_outcome run_write(const QString& text, const QString& path, const char* caller,
                        const write_files& files, bool report, QString* cause) {
    return finish_write(start_command(text, true), path, caller, files, report, cause);
}

QString failure_cause(const QByteArray& errors, const write_files& files) {
    const QString text = QString::fromUtf8(errors);
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        const bool source = !files.source.isEmpty() && line.contains(files.source);
        if (!source && !(!files.target.isEmpty() && line.contains(files.target))) continue;
        // "Warning: <what> - <file>", as the tool names the file that a message is about.
        for (const QString& file : {files.source, files.target}) {
            if (!file.isEmpty() && line.endsWith(QLatin1String(" - ") + file)) {
                line.chop(file.size() + 3);
                break;
            }
        }
        if (!files.source.isEmpty()) line.replace(files.source, QLatin1String("the source"));
        if (!files.target.isEmpty()) line.replace(files.target, QLatin1String("the output"));
        static const QRegularExpression kind(QStringLiteral("^(Warning|Error): "));
        line.remove(kind);
        return (source ? QLatin1String("the metadata tool could not read the source: ")
                       : QLatin1String("the metadata tool could not write the output: ")) +
               QString::fromUtf8(shown(line));
    }
    return QStringLiteral("the metadata tool could not write the output");
}

write_outcome finish_write(const exif_response_hold& response, const QString& path,
                           const char* caller, const write_files& files, bool report,
                           QString* cause) {
    bool tool_ended = false;
    const std::optional<QByteArray> output = finish_command(response, &tool_ended);
    if (!output) {
        if (cause) *cause = QStringLiteral("the metadata tool gave no answer");
        return tool_ended ? write_outcome::tool_ended : write_outcome::failed;
    }
    // Status 2 is a condition that no file met, which the copy's last command may meet.
    static const QRegularExpression error_status(QStringLiteral("^\\{status 1\\}$"),
                                                 QRegularExpression::MultilineOption);
    const QString answer = QString::fromUtf8(output->constData());
    const QString errors = QString::fromUtf8(response->errors);
    const bool of_a_file = (!files.source.isEmpty() && errors.contains(files.source)) ||
                           (!files.target.isEmpty() && errors.contains(files.target));
    if (answer.contains(QLatin1String("files weren't updated due to errors")) ||
        error_status.match(answer).hasMatch() || of_a_file) {
        if (report)
            qWarning("%s: Failed to execute command on '%s': '%s'.", caller,
                     shown(path).constData(), shown(answer).constData());
        if (cause) *cause = failure_cause(response->errors, files);
        return write_outcome::failed;
    }
    return write_outcome::written;
}

namespace {

QString leftover_of(const tool_path& target) {
    return target.argument() + QStringLiteral("_exiftool_tmp");
}

}  // namespace

bool users_leftover(const tool_path& target) {
    const QFileInfo leftover(leftover_of(target));
    return leftover.exists() || leftover.isSymLink();
}

bool settle_write(const tool_path& target, bool users_file, const char* caller, write_outcome first,
                  const std::function<write_outcome()>& again) {
    const QString leftover = leftover_of(target);
    write_outcome outcome = first;
    if (outcome == write_outcome::tool_ended) {
        qWarning("%s: exiftool ended while writing '%s'; trying once more.", caller,
                 shown(target.argument()).constData());
        if (!users_file) QFile::remove(leftover);
        outcome = again();
    }
    if (outcome != write_outcome::written && !users_file) QFile::remove(leftover);
    return outcome == write_outcome::written;
}

bool write_with_retry(const tool_path& target, const char* caller,
                      const std::function<write_outcome()>& attempt) {
    const bool users_file = users_leftover(target);
    return settle_write(target, users_file, caller, attempt(), attempt);
}

}  // namespace kv::detail
