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

void batch_job_files::add_output(const QString& output_path, const std::string& source) {
    if (const auto id = kv::identity_of(output_path))
        outputs[*id] = {output_path, escaped_name(output_path.toStdString()) +
                                         ", written by this job from " + escaped_name(source)};
}

std::string batch_job_files::owner_of(const QString& path) const {
    const auto id = kv::identity_of(path);
    if (!id) return {};
    if (const auto input = inputs.find(*id); input != inputs.end()) return input->second;
    // An output that another program has replaced since is no longer the job's, and its file
    // number may have been given to a new file.
    if (const auto output = outputs.find(*id);
        output != outputs.end() && kv::identity_of(output->second.path) == id)
        return output->second.owner;
    return {};
}
