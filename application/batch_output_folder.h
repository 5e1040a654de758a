#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kv/image/file_identity.h"

// An output folder of a job, taken as its path leads when the job first names it (the links on
// the path followed as they lead then) and reached from then on through what was taken, never
// through the path looked up again. Where it is not there yet, the deepest folder on its way that
// is there is taken, and the folders below it are made in it when an output needs them. A folder
// taken or made is held open (its inode cannot be given to another meanwhile) until release();
// let go, only that very folder, found again where it was, is taken again. A folder is made again
// where it is gone, in the folder held above it. Where one was not there when the job took its
// place, whatever folder of this user's stands at its name then is taken (another job's, or the
// user's), never a link nor another user's folder; where the job had taken one, another put in
// its place is not, unless the job made it through another spelling of the path. A link at the
// output folder's name that another user owns, in a sticky folder that all may write to, is not
// followed, as Linux's protected_symlinks would have it. Linux: descriptors opened O_PATH.
class held_output_folder {
public:
    struct identity;
    // The folders that the output folders of one job made or took where it had none yet.
    using job_folders = std::set<identity>;

    // made: the job's, shared by all its output folders.
    held_output_folder(const QString& path, job_folders& made);
    ~held_output_folder();
    held_output_folder(const held_output_folder&) = delete;
    held_output_folder& operator=(const held_output_folder&) = delete;

    // The folder for one output, open (O_PATH) until release(), its device and inode in *folder:
    // made where it is missing, and only while the path still leads to what the job took. -1
    // where it cannot be reached, with the end of the line that says why in *failure ("was
    // replaced by another during the job.", "could not be made.", "is another user's link in a
    // folder that others can write to.").
    int reach(std::string* failure, kv::file_identity* folder);
    // Closes what it holds; the identities stay, by which reach() takes each folder again.
    void release();

    // What tells a folder from others: its device and inode, and its owner, since the inode of
    // one deleted while it is let go may be given to a folder that another user makes.
    struct identity {
        kv::file_identity file;
        unsigned owner = 0;
        bool operator==(const identity& o) const { return file == o.file && owner == o.owner; }
        bool operator!=(const identity& o) const { return !(*this == o); }
        bool operator<(const identity& o) const {
            return std::tie(file, owner) < std::tie(o.file, o.owner);
        }
    };

private:
    // A folder below the one held first, by its name in the one above it.
    struct level {
        QByteArray name;
        std::optional<identity> id;  // none until it is found or made
        int fd = -1;
    };
    // Makes the level in the open folder parent, or finds it made meanwhile, and takes it: a
    // folder of this user's, not a link.
    bool make(int parent, level& made, std::string* failure);

    QByteArray base_path;  // the deepest folder on the path that was there when it was taken
    std::optional<identity> base_id;
    int base = -1;
    std::vector<level> levels;  // the names below it down to the output folder
    job_folders* made_by_job;
    const char* unreachable = nullptr;  // why nothing could be taken on the path: its line's end
};
