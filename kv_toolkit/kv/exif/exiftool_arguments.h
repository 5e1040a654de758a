#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "kv/exif/held_folder.h"

// What the bridge's commands may hand the tool: every argument travels as one line, so a line
// break would start another argument (an option the caller never meant) and a NUL would cut
// the command short.
namespace kv::detail {

// A text for a log line: a file name or the tool's answer, its control characters escaped, so
// that it prints no line of its own.
QByteArray shown(const QString& text);

// True when the text can travel as one argument; otherwise logs a warning naming what and the
// caller, and returns false.
bool safe_argument(const QString& text, const char* what, const char* caller);

// The temporary folder as TMPDIR names it, else /tmp (Qt names none for a TMPDIR that does not
// exist).
QString temporary_folder();

// A private folder (readable by this user only) for files that the tool is given, in the first
// place where one can be made whose path the tool can be given and where usable (given the
// folder's path) succeeds: first, where given, then the temporary folder (TMPDIR, else /tmp),
// XDG_RUNTIME_DIR, /tmp, /var/tmp and the user's cache folder. Null where there is none.
std::unique_ptr<QTemporaryDir> private_folder(const std::function<bool(const QString&)>& usable,
                                              const QString& first = {});

// A file's path as the tool is given it: absolute, so that no name is taken for an option. A
// path with a line break, or with a "%" (which the tool would expand as a pattern), or a name
// too long for the tool's temporary file beside it, is reached through a symbolic link of a
// plain name in a private folder (private_folder; first in the file's own folder, where the tool
// writes its temporary file beside the link), which lives as long as this object; a path that
// cannot be reached so (a NUL, or no link could be made) is refused with a warning. Given reach
// (held_file::reach, file_replacement::reach), the link always leads there, to the file itself,
// whatever is now at path, and lives in a temporary place.
class tool_path {
public:
    // link_place, unless empty, is the folder (file_replacement::folder_reach for a file written)
    // where the link's private folder is tried first, in place of the file's folder or a
    // temporary place: made there as a held_folder, it is reached through its own descriptor.
    tool_path(const QString& path, const char* caller, const QString& reach = {},
              const QString& link_place = {});

    bool ok() const { return !argument_.isEmpty(); }
    // The path to put into a command; empty when refused.
    const QString& argument() const { return argument_; }
    bool linked() const { return !link_target.isEmpty(); }
    // The link (where there is one) still leads where it was made to: what the tool wrote went
    // through it into the file, not over the link.
    bool link_kept() const;

private:
    QString argument_;
    QString link_target;
    std::unique_ptr<QTemporaryDir> link_folder;
    std::unique_ptr<held_folder> held_link_folder;
};

// Bytes that the tool reads as a file of the name's suffix: held in memory (Linux: a memfd) and
// given through a tool_path link to this process's descriptor of it, both for as long as this
// object lives. Not ok, after a warning naming caller, where either could not be made.
class tool_file {
public:
    tool_file(const QByteArray& bytes, const QString& name, const char* caller);
    ~tool_file();
    tool_file(const tool_file&) = delete;
    tool_file& operator=(const tool_file&) = delete;

    bool ok() const { return path && path->ok(); }
    // The path to put into a command; empty when not ok.
    QString argument() const { return ok() ? path->argument() : QString(); }

private:
    int descriptor = -1;
    std::unique_ptr<tool_path> path;
};

}  // namespace kv::detail
