#pragma once

// Damaged variants of one valid image file, as an interrupted copy, a bad disk or a hostile
// user leaves them: cut short, a few bytes changed, sizes forged in the header. Deterministic:
// the same file gives the same variants. Shared by the tests and the benchmarks.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace damaged {

struct damaged_file {
    QString name;  // what was done, fit for a file name: "cut_00123", "changed_07", ...
    QByteArray bytes;
};

// The file cut after its first 1, 2, 4, ... 32 bytes and at 12 points spread over the rest.
std::vector<damaged_file> cut_short(const QByteArray& file);

// count copies of the file, each with 1 to 8 bytes set to other values at positions drawn by
// std::mt19937 from the seed.
std::vector<damaged_file> bytes_changed(const QByteArray& file, int count = 20,
                                        unsigned seed = 20250);

// The file with every width and height field of its header set to 60000, and to 65535, where
// the format's header is known here (by its suffix); none where it is not, or has a fixed size.
std::vector<damaged_file> forged_sizes(const QByteArray& file, const QString& suffix);

// The file with every width and height field of its header set to side, as forged_sizes does;
// the file itself where the format's header is not known here.
QByteArray forged_size(const QByteArray& file, const QString& suffix, std::uint32_t side);

// All of the above.
std::vector<damaged_file> all_damaged(const QByteArray& file, const QString& suffix);

// Writes the damaged variants of the file at path into folder as "<name>.<suffix>"; the paths
// written, or none when one could not be read or written.
QStringList write_damaged(const QString& path, const QString& suffix, const QString& folder);

}  // namespace damaged
