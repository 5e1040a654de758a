#include "kv/exif/exiftool_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool_config.h"

namespace kv::detail {

exif_response_hold start_command(const QString& text, bool with_errors, int answer_ms) {
    exiftool_worker_init();
    return exif_response_hold(exiftool::start_task(text.toUtf8(), with_errors, answer_ms));
}

std::optional<QByteArray> finish_command(const exif_response_hold& response, bool* tool_ended,
                                         QString* failure) {
    const bool answered = response->wait(response->answer_time_ms());
    if (tool_ended) *tool_ended = !answered && response->tool_ended;
    if (failure)
        *failure = !answered && response->memory_cap ? out_of_memory_words(response->memory_cap)
                                                     : QString();
    if (!answered) return std::nullopt;
    return response->output;
}

std::optional<QByteArray> run_command(const QString& text, bool* tool_ended, int answer_ms,
                                      QString* failure) {
    return finish_command(start_command(text, false, answer_ms), tool_ended, failure);
}

namespace {

const QLatin1String out_of_memory_said("the metadata tool ran out of memory");

}  // namespace

QString out_of_memory_words(std::uint64_t cap) {
    return out_of_memory_said + QStringLiteral(" (it may map %1 MB)").arg(cap >> 20);
}

bool says_out_of_memory(const QString& cause) {
    return cause.startsWith(out_of_memory_said);
}

QString read_command(const tool_path& argument, const QString& options) {
    // The tool's filter runs on each printed value (each item of a list) of this command only.
    static const QString long_values =
        QStringLiteral(
            "-api\nFilter=$_ = \"(Binary data \" . length($_) . \" bytes, use -b "
            "option to extract)\" if length($_) > %1\n")
            .arg(max_read_value_length);
    return options + long_values + argument.argument() + QLatin1Char('\n');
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
                        const write_files& files, bool report, QString* cause, int answer_ms) {
    return finish_write(start_command(text, true, answer_ms), path, caller, files, report, cause);
}

namespace {

// A line of the tool's error stream about a write: its words without their kind and the file
// they end on, the write's files named as "the source" and "the output".
struct tool_line {
    enum subject { none, source, output };
    subject about = none;
    bool error = false;
    QString words;
};

tool_line read_line(QString line, const write_files& files) {
    tool_line read;
    const std::pair<const QString&, tool_line::subject> named[] = {
        {files.source, tool_line::source}, {files.target, tool_line::output}};
    // "Warning: <what> - <file>", as the tool names the file that a message is about.
    for (const auto& [file, subject] : named) {
        if (!file.isEmpty() && line.endsWith(QLatin1String(" - ") + file)) {
            line.chop(file.size() + 3);
            read.about = subject;
            break;
        }
    }
    for (const auto& [file, subject] : named) {
        if (file.isEmpty() || !line.contains(file)) continue;
        if (read.about == tool_line::none) read.about = subject;
        line.replace(file,
                     QLatin1String(subject == tool_line::source ? "the source" : "the output"));
    }
    static const QRegularExpression kind(QStringLiteral("^(Warning|Error): "));
    const QRegularExpressionMatch match = kind.match(line);
    read.error = match.hasMatch() && match.captured(1) == QLatin1String("Error");
    read.words = line.mid(match.capturedLength());
    return read;
}

// A source that the tool cannot open, or whose bytes are cut short, it only warns of at a
// copy, and its status stays 0: these words say that it could read no tag of it. Its remarks on
// what it finds in a source it reads ("Truncated PreviewIFD directory") fail nothing.
bool source_unreadable(const QString& words) {
    static const QRegularExpression unreadable(QStringLiteral(
        "^(Error opening file|File is empty|JPEG format error|Truncated PNG image|"
        "Corrupted PNG image|File 'the source' does not exist for -tagsFromFile option)$"));
    return unreadable.match(words).hasMatch();
}

// A source of a type the tool does not read, or takes for another: it has no tag to copy, and
// its load has said what there is to say of the file. Where the source is not judged (a type
// the tool does not know), its name ends the words.
bool type_misread(const tool_line& line) {
    static const QRegularExpression misread(QStringLiteral(
        "^(Unknown file type|File format error|Processing \\S+ data after unknown \\d+-byte "
        "header)( - .*)?$"));
    return line.about != tool_line::output && misread.match(line.words).hasMatch();
}

bool fails_write(const tool_line& line, const write_files& files) {
    if (type_misread(line))
        return files.source_read_whole && line.about == tool_line::source &&
               !files.source_said.contains(line.words);
    return (line.error && line.about != tool_line::none) ||
           (line.about == tool_line::source && source_unreadable(line.words));
}

QString cause_of(const tool_line& line) {
    return (line.about == tool_line::source
                ? QLatin1String("the metadata tool could not read the source: ")
                : QLatin1String("the metadata tool could not write the output: ")) +
           QString::fromUtf8(shown(line.words));
}

// The error stream's lines that hold more than white space, each once.
QStringList tool_lines(const QByteArray& errors) {
    QStringList lines;
    for (const QString& line : QString::fromUtf8(errors).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !lines.contains(trimmed)) lines << trimmed;
    }
    return lines;
}

}  // namespace

write_outcome finish_write(const exif_response_hold& response, const QString& path,
                           const char* caller, const write_files& files, bool report,
                           QString* cause) {
    bool tool_ended = false;
    QString failure;
    const std::optional<QByteArray> output = finish_command(response, &tool_ended, &failure);
    if (!output) {
        if (cause)
            *cause =
                failure.isEmpty() ? QStringLiteral("the metadata tool gave no answer") : failure;
        return tool_ended ? write_outcome::tool_ended : write_outcome::failed;
    }
    // Status 2 is a condition that no file met, which the copy's last command may meet.
    static const QRegularExpression error_status(QStringLiteral("^\\{status 1\\}$"),
                                                 QRegularExpression::MultilineOption);
    const QString answer = QString::fromUtf8(output->constData());
    const QStringList lines = tool_lines(response->errors);
    const auto failing = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
        return fails_write(read_line(line, files), files);
    });
    const bool failed = answer.contains(QLatin1String("files weren't updated due to errors")) ||
                        error_status.match(answer).hasMatch() || failing != lines.end();
    if (failed && cause)
        *cause = failing != lines.end()
                     ? cause_of(read_line(*failing, files))
                     : QStringLiteral("the metadata tool could not write the output");
    // A failure that the caller mends with another command is that command's to say.
    if (failed && !report) return write_outcome::failed;
    // Every other line is a remark on what the tool found in a file's metadata, which changes
    // nothing: logged once, and the line that fails the write is the failure's.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it == failing) continue;
        const tool_line line = read_line(*it, files);
        if (type_misread(line)) continue;
        const char* const subject = line.about == tool_line::source   ? "its source"
                                    : line.about == tool_line::output ? "it"
                                                                      : "its command";
        qWarning("%s: Writing the tags of '%s', the metadata tool remarks on %s: %s", caller,
                 shown(path).constData(), subject, shown(line.words).constData());
    }
    if (!failed) return write_outcome::written;
    qWarning("%s: Failed to execute command on '%s': '%s'.", caller, shown(path).constData(),
             shown(answer).constData());
    return write_outcome::failed;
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
