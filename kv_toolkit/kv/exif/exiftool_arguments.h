#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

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

// A file's path as the tool is given it: absolute, so that no name is taken for an option. A
// path with a line break, or with a "%" (which the tool would expand as a pattern), or a name
// too long for the tool's temporary file beside it, is reached through a symbolic link of a
// plain name in a private temporary folder, which lives as long as this object; a path that
// cannot be reached so (a NUL, or no link could be made) is refused with a warning. Given reach
// (held_file::reach), the link always leads there, to the file itself, whatever is now at path.
class tool_path {
public:
    tool_path(const QString& path, const char* caller, const QString& reach = {});

    bool ok() const { return !argument_.isEmpty(); }
    // The path to put into a command; empty when refused.
    const QString& argument() const { return argument_; }
    bool linked() const { return link_folder != nullptr; }

private:
    QString argument_;
    std::unique_ptr<QTemporaryDir> link_folder;
};

}  // namespace kv::detail
