#include "batch_road.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>

#include "batch_composite.h"
#include "batch_output_name.h"
#include "file_identity.h"
#include "kv/image/image_simple.h"

namespace {

using image = kv::image_unified<kv::image_freeimage>;

// One line on standard error; the file counts as failed.
void fail(file_report& report, const std::string& line) {
    std::cerr << line << std::endl;
    report.failed = true;
}

QString output_folder(output_place place, const QFileInfo& source, const QString& chosen) {
    switch (place) {
        case output_place::source_folder:
            return source.absolutePath();
        case output_place::subfolder:
            return source.absolutePath() + QStringLiteral("/Quorvel");
        case output_place::chosen_folder:
        default:
            return chosen;
    }
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

file_report process_file(const std::string& utf8_path, const batch_parameters& parameters,
                         output_place place, const QString& chosen_folder, batch_job_files& files) {
    file_report report;
    const QString path = QString::fromStdString(utf8_path);
    const QFileInfo info(path);
    if (!info.exists()) {
        report.display_update = true;
        fail(report, "Can't process " + utf8_path + ": it does not exist.");
        return report;
    }

    const QString suffix = info.suffix().toLower();
    if (!kv::image_name_filters().contains(QStringLiteral("*.") + suffix)) {
        std::cout << "Not loading " << utf8_path << " as it's suffix '" << utf8(suffix)
                  << "' is not in the list of normal images." << std::endl;
        return report;
    }

    image source;
    bool tags_read = false;
    source.load(path, false, false, true, &tags_read);
    const int loaded_bytes_per_pixel = source.bytes_per_pixel();
    if (!source.is_valid()) {
        fail(report, "Can't process " + utf8_path + ": it did not load as an image.");
        return report;
    }
    report.display_update = true;
    if (!tags_read)
        fail(report, "Can't read the tags of " + utf8_path + "; its output carries none of them.");

    int w = 0, h = 0;
    output_size(parameters, source.width(), source.height(), &w, &h);
    if (w > max_output_side || h > max_output_side) {
        fail(report, "Can't process " + utf8_path + ": its output of " + std::to_string(w) + "x" +
                         std::to_string(h) + " pixels would exceed JPEG's limit of " +
                         std::to_string(max_output_side) + " pixels a side.");
        return report;
    }
    std::string expanded = expand_suffix(parameters.suffix, w, h, parameters.quality);
    if (!suffix_stays_in_folder(expanded)) {
        fail(report, "Can't process " + utf8_path +
                         ": its suffix would put a \"/\" or a control character into the "
                         "output's name.");
        return report;
    }

    source.convert_to_32_bits();
    image output;
    if (w == source.width() && h == source.height()) {
        output = source;
    } else {
        output = source.scaled_bilinear(w, h);
        output.metadata = source.metadata;
    }
    switch (loaded_bytes_per_pixel) {
        case 4:
        case 8:
        case 16:
        case 32:
            composite_over_white(output);
            break;
        default:
            break;
    }

    const QString folder = output_folder(place, info, chosen_folder);
    if (folder.isEmpty()) {
        fail(report, "Can't process " + utf8_path + ": no output folder is chosen.");
        return report;
    }
    if (!QDir().mkpath(folder)) {
        fail(report, "Can't process " + utf8_path + ": the output folder " + utf8(folder) +
                         " could not be made.");
        return report;
    }
    report.output_folder = folder;

    // Beside its original, an output always carries a suffix.
    if (parameters.suffix.empty() &&
        (place == output_place::source_folder || same_file(folder, info.absolutePath())))
        expanded = expand_suffix("_<size>", w, h, parameters.quality);
    const QString target = folder + QLatin1Char('/') + info.completeBaseName() +
                           QString::fromStdString(expanded) + QStringLiteral(".jpg");
    std::string owner = same_file(target, path) ? utf8_path + ", its source" : std::string();
    if (owner.empty()) owner = files.owner_of(target);
    if (!owner.empty()) {
        fail(report, "Can't write " + utf8(target) + ": it is the same file as " + owner + ".");
        return report;
    }

    output.copy_icc_profile(source);
    bool tags_written = false;
    if (!output.save(target, "", parameters.quality, 1, true, true, false, &tags_written)) {
        fail(report, "Can't save " + utf8(target) + ".");
        return report;
    }
    report.written = true;
    report.output_path = target;
    files.add_output(target, utf8_path);
    if (!tags_written) fail(report, "Can't write the tags into " + utf8(target) + ".");
    return report;
}
