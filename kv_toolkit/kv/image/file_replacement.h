#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

#include "kv/image/file_identity.h"

namespace kv {

// A new empty file in the target's folder, named after it (hidden, a random part, the same
// suffix; no longer than the target's name, unless that is shorter than those alone), held open,
// into which a writer puts the whole output; commit() renames it over the target, so the target
// is either left as it was or replaced by a complete file. Removed unless committed. The folder
// is opened once: the temporary file, its rename and its removal are made relative to it and
// follow no link, so a folder or a name exchanged for a link meanwhile leads nowhere else.
class file_replacement {
public:
    explicit file_replacement(const QString& target);
    // In the open folder (a descriptor of the caller's, duplicated), under name.
    file_replacement(int folder, const QString& name);
    ~file_replacement();
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;

    // False when no temporary file could be made (folder missing or not writable).
    bool ok() const { return file >= 0; }
    // The temporary file, open for writing; -1 unless ok().
    int descriptor() const { return file; }
    // Linux: the open temporary file as "/proc/<pid>/fd/<n>" (as held_file::reach), by which
    // another process of this user reaches this very file whatever becomes of its name.
    QString reach() const;
    // The folder as held open, as "/proc/<pid>/fd/<n>": a path into this very folder, valid while
    // this object lives.
    QString folder_reach() const;
    // The temporary file's device and inode, which it keeps under the target's name.
    std::optional<file_identity> identity() const;
    // Replaces the target by the temporary file; false (and the temporary gone) on failure, also
    // where the temporary name no longer names the file written: the cause then says whether it
    // was replaced by another file or deleted, or its folder deleted.
    bool commit();
    // Why the temporary file could not be made or renamed, in the system's words.
    const std::string& failure() const { return failed; }

private:
    void create(const QByteArray& name);
    std::string gone_cause(int error) const;

    int folder = -1;
    int file = -1;
    QByteArray target;
    QByteArray temporary;
    std::string failed;
};

}  // namespace kv
