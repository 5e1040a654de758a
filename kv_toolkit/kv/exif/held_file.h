#pragma once

#include <QString>

namespace kv {

// A file held open for reading from its load to the copy of its tags into its output: the
// metadata tool reads and copies the tags of this very file, not of whatever its name leads to
// by then (it may have been moved or deleted, or another file renamed over it).
class held_file {
public:
    held_file() = default;
    // Opens path for reading, without waiting for a writer should a FIFO have taken its place.
    explicit held_file(const QString& path);
    ~held_file();
    held_file(held_file&& other) noexcept;
    held_file& operator=(held_file&& other) noexcept;
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;

    // False when it could not be opened (the user may not read it).
    bool is_open() const { return fd >= 0; }
    // Linux: the open file as this process's "/proc/<pid>/fd/<n>", which the tool, a child of
    // the same user, opens as the file itself (checked against the file's permissions as they
    // are then). Empty when not open.
    QString reach() const;

private:
    int fd = -1;
};

}  // namespace kv
