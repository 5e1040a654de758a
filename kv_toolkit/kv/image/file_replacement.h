#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace kv::detail {

// A new empty file in the target's folder, named after it (hidden, a random part, the same
// suffix; no longer than the target's name, unless that is shorter than those alone), into
// which a writer puts the whole output; commit() renames it over the target, so the target is
// either left as it was or replaced by a complete file. Removed unless committed.
class file_replacement {
public:
    explicit file_replacement(const QString& target);
    ~file_replacement();
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;

    // False when no temporary file could be made (folder missing or not writable).
    bool ok() const { return !temporary.isEmpty(); }
    // The temporary file's name in the file system's encoding (UTF-8 here).
    const QByteArray& path() const { return temporary; }
    // Replaces the target by the temporary file; false (and the temporary gone) on failure.
    bool commit();
    // Why the temporary file could not be made or renamed, in the system's words.
    const std::string& failure() const { return failed; }

private:
    QByteArray target;
    QByteArray temporary;
    std::string failed;
};

}  // namespace kv::detail
