#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_arguments.h"

// Requests handed to the metadata tool whose answers the caller takes later, going on with its
// own work meanwhile (exiftool::start_read_tags, start_write_tags, start_copy_tags). Taken on
// the thread that made them, whose events the waits process as the blocking calls' do.
namespace kv {

namespace detail {
// The cause of a failed write (detail::finish_write's) says that the tool could not make the
// write at all (its own temporary file, or the copy of it back in place, failed), or that the
// tool ran out of memory on it. No other command mends that; a fallback that then copies part of
// the tags would hide the one, and take the tool there again after the other.
bool no_command_mends(const QString& cause);
}  // namespace detail

// A read of a file's tags under way.
class exif_read {
public:
    // options: the tool's options before the path, a line each ("-G1\n" for group names);
    // caller names the request in the warnings of a refused path. reach, unless empty, is where
    // the tool finds the file itself (held_file::reach). answer_ms as exif_response::answer_ms.
    exif_read(const QString& path, const QString& options, const char* caller,
              const QString& reach = {}, int answer_ms = 0);
    exif_read(const exif_read&) = delete;
    exif_read& operator=(const exif_read&) = delete;

    // The tags as read_tags gives them, waiting for the answer (tried once more where the tool
    // ended during it, but not where it ran out of memory on it); *answered tells whether the
    // tool answered. Once only.
    exif_tag_map finish(bool* answered = nullptr);
    // Why the tool gave no answer, once finish() has said so, where it is said in words (it ran
    // out of memory); else empty.
    const QString& failure() const { return cause; }
    // The tool's time on the command in milliseconds, once answered; else 0.
    double tool_ms() const;

private:
    QString path;
    QString options;
    detail::tool_path argument;
    int answer_ms;
    exif_response_hold response;
    QString cause;
};

// A write into a file under way. finish() waits for it; a write that failed because the tool
// ended during it is tried once more there. One dropped unfinished is left to the tool.
class exif_write {
public:
    // Runs command for the file at path, given to the tool as target, unless refused is set or
    // the target was refused; source is the copy's, and given a file of the command's own (a
    // packet it copies): both are kept for as long as the tool may use them.
    // Where command fails, fallback (unless empty) is run in its place. Without judge_source,
    // what the tool says of the source (one whose type it does not know) fails nothing;
    // source_read_whole and source_said as detail::write_files has them. answer_ms as
    // exif_response::answer_ms, for every attempt.
    exif_write(const QString& path, detail::tool_path target,
               std::optional<detail::tool_path> source, const char* caller, const QString& command,
               bool refused, const QString& fallback = {}, bool judge_source = true,
               bool source_read_whole = false, const QStringList& source_said = {},
               std::unique_ptr<detail::tool_file> given = nullptr, int answer_ms = 0);
    exif_write(const exif_write&) = delete;
    exif_write& operator=(const exif_write&) = delete;

    // True when the tool wrote the file. Waits the first time only.
    bool finish();
    // Why it did not, in words (detail::finish_write's cause), once finish() has returned false.
    const QString& failure() const { return cause; }
    // The tool has answered or the write was refused: finish() will not wait for the first
    // attempt.
    bool answered() const;
    double tool_ms() const;

private:
    QString path;
    detail::tool_path target;
    std::optional<detail::tool_path> source;
    std::unique_ptr<detail::tool_file> given;
    bool judge_source;
    bool source_read_whole;
    QStringList source_said;
    const char* caller;
    QString command;
    QString fallback;
    int answer_ms;
    bool users_file = false;
    exif_response_hold response;
    std::optional<bool> written;
    QString cause;
};

}  // namespace kv
