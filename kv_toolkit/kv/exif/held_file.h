#pragma once

#include <QByteArray>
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
    // The open file, for reading its bytes (pread, or a duplicate moved to its start); -1 when
    // not open.
    int descriptor() const { return fd; }
    // Whether the file was written, cut or touched since it was opened: its size or
    // modification time differ from those it had then, or its change time does while its name
    // still leads to it with as many links (moved, deleted or linked, it keeps its bytes; its
    // permissions changed, it counts as changed). True when it can no longer be examined;
    // false when not open.
    bool changed() const;
    // Linux: the open file as this process's "/proc/<pid>/fd/<n>", which the tool, a child of
    // the same user, opens as the file itself (checked against the file's permissions as they
    // are then). Empty when not open.
    QString reach() const;

private:
    // What changed() compares.
    struct stamp {
        unsigned long long links = 0;  // 0: its name leads elsewhere
        long long size = -1;
        long long modified_s = 0, modified_ns = 0;
        long long status_changed_s = 0, status_changed_ns = 0;
    };
    static bool stamp_of(int fd, const QByteArray& path, stamp* out);

    int fd = -1;
    QByteArray path;  // as opened
    stamp opened;
};

}  // namespace kv
