#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "kv/exif/exiftool.h"
#include "kv/exif/exiftool_arguments.h"

// The steps that the bridge's tag operations share: one command and its answer.
namespace kv::detail {

// Runs one command (argument lines); the tool's answer, or nothing when it gave none in time.
// *tool_ended tells whether the tool ended on its own before it answered.
std::optional<QByteArray> run_command(const QString& text, bool* tool_ended = nullptr);

// The tags of the file at path, given to the tool as argument, read with the options ("-G1\n"
// or none); *answered tells whether the tool answered. When the tool was given a link, the
// file's name and folder are those of path.
exif_tag_map read_file_tags(const QString& path, const tool_path& argument, const QString& options,
                            bool* answered);

// One "-name=value" line per tag; the first "=" ends the name.
exif_tag_map parse_tags(const QByteArray& output);

// What the tool prints in place of a binary value. Written back, it would become the value.
bool is_binary_placeholder(const QString& value);

enum class write_outcome { written, failed, tool_ended };

// Runs a command that writes into path; a failure that the tool reports is logged for caller.
write_outcome run_write(const QString& text, const QString& path, const char* caller);

// Runs attempt, and once more when the tool ended during it: on the restarted tool, after
// removing the temporary file that the ended tool left beside the target. True when written.
bool write_with_retry(const tool_path& target, const char* caller,
                      const std::function<write_outcome()>& attempt);

}  // namespace kv::detail
