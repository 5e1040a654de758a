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
        outputs[*id] = escaped_name(output_path.toStdString()) + ", written by this job from " +
                       escaped_name(source);
}

std::string batch_job_files::owner_of(const QString& path) const {
    const auto id = kv::identity_of(path);
    if (!id) return {};
    if (const auto input = inputs.find(*id); input != inputs.end()) return input->second;
    if (const auto output = outputs.find(*id); output != outputs.end()) return output->second;
    return {};
}
