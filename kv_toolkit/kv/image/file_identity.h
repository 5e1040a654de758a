#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace kv {

// A file's device and inode: two names of one file (links, case-insensitive mounts) give the
// same identity. None when nothing exists under the name (a dangling link included).
using file_identity = std::pair<unsigned long long, unsigned long long>;
std::optional<file_identity> identity_of(const QString& path);

// Both names exist and name the same file or folder.
bool same_file(const QString& a, const QString& b);

}  // namespace kv
