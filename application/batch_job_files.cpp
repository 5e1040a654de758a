/*
 * Records what a batch job owns. Inputs are kept by file identity, or by their raw path when no
 * identity is found, and outputs both by identity and by folder plus name. A held folder is kept
 * for each output path. add_inputs removes duplicates, and owner_of names the job file that a
 * found or pending file belongs to. Folders are taken by hold_output_folders; output_folder keeps
 * only the last one reached holding open descriptors.
 */
#include <QFileInfo>
#include "batch_road.h"

#include "kv/image/file_identity.h"

std::vector<std::string> batch_job_files::add_inputs(const std::vector<std::string>& paths) {
    std::vector<std::string> fresh;
    for (const std::string& path : paths) {
        // A name that is not UTF-8 would be taken for the file its decoded name gives.
        const auto id =
            valid_utf8(path) ? kv::identity_of(QString::fromStdString(path)) : std::nullopt;
        const bool added =
            id ? inputs.emplace(*id, escaped_name(path) + ", a file of this job").second
               : absent.insert(path).second;
        if (added) fresh.push_back(path);
    }
    return fresh;
}

void batch_job_files::add_output(const QString& output_path, const std::string& source,
                                 const kv::file_identity& file, const kv::file_identity& folder) {
    const std::string owner = escaped_name(output_path.toStdString()) +
                              ", written by this job from " + escaped_name(source);
    // Kept by identity for files already on disk, and by folder and name for the same output
    // looked up before its identity is known.
    outputs[file] = {output_path, owner};
    output_names[{folder, QFileInfo(output_path).fileName()}] = owner;
}

std::string batch_job_files::owner_of(const std::optional<kv::file_identity>& existing,
                                      const kv::file_identity& folder, const QString& name) const {
    // An input's entry comes before an output's for the same identity.
    if (existing) {
        if (const auto input = inputs.find(*existing); input != inputs.end()) return input->second;
        // An output that another program has replaced since is no longer the job's, and its
        // file number may have been given to a new file.
        if (const auto output = outputs.find(*existing);
            output != outputs.end() && kv::identity_of(output->second.path) == existing)
            return output->second.owner;
    }
    // Otherwise the folder-and-name record decides; an empty string means no file of this job.
    const auto pending = output_names.find({folder, name});
    return pending != output_names.end() ? pending->second : std::string();
}

void batch_job_files::hold_output_folders(output_place place, const QString& chosen,
                                          const std::vector<std::string>& sources) {
    if (place == output_place::chosen_folder) {
        // The chosen folder is reached through output_folder, so it stays the held folder whose
        // descriptors are open.
        if (!chosen.isEmpty()) output_folder(chosen);
        return;
    }
    for (const std::string& source : sources) {
        const QString path = output_folder_path(place, QString::fromStdString(source), chosen);
        auto& held = output_folders[path];
        // Each distinct output path is held once.
        if (held) continue;
        held = std::make_unique<held_output_folder>(path, made_folders);
        // Its descriptors are closed right away; only what was recorded when it was made is kept.
        held->release();
    }
}

held_output_folder& batch_job_files::output_folder(const QString& path) {
    auto& held = output_folders[path];
    if (!held) held = std::make_unique<held_output_folder>(path, made_folders);
    // Only one held folder keeps descriptors open at a time; the previously reached one is
    // released.
    if (reached && reached != held.get()) reached->release();
    reached = held.get();
    return *held;
}
