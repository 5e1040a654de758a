#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kv::detail {

// A private folder made in a folder that may be shared (hidden, a random name), opened right
// after it is made and held open: its entries are made and reached through its descriptor only,
// so that a folder renamed into its place meanwhile leads nowhere. Only folders owned by this
// user that no other may write into are taken: what they hold is this user's. Its entries go
// with it; the folder itself is removed where its name still leads to it.
class held_folder {
public:
    // In the folder at place (a "/proc/<pid>/fd/<n>" of a folder held open, say); null where
    // none can be made there.
    static std::unique_ptr<held_folder> make(const QString& place);
    ~held_folder();
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;

    // The folder as held open, as "/proc/<pid>/fd/<n>".
    QString reach() const;
    // A symbolic link named name to target in it; false where it cannot be made.
    bool link(const QString& target, const QString& name) const;

private:
    held_folder(int parent, int folder, QByteArray name);

    int parent;
    int folder;
    QByteArray name;
};

}  // namespace kv::detail
