#include "batch_road.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

#include "batch_composite.h"
#include "batch_output_name.h"
#include "kv/exif/exiftool.h"
#include "kv/foundation/timer.h"
#include "kv/image/file_identity.h"
#include "kv/image/image_simple.h"
#include "kv/image/size_limit.h"

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

double ms_since(int64_t start) {
    return double(kv::steady_now() - start) / 1e6;
}

// What name leads to in the open folder, links followed; none where nothing is there.
std::optional<kv::file_identity> entry(int folder, const QString& name) {
    struct stat s;
    if (::fstatat(folder, QFile::encodeName(name).constData(), &s, 0) != 0) return std::nullopt;
    return kv::file_identity(s.st_dev, s.st_ino);
}

}  // namespace

QString output_folder_path(output_place place, const QString& source, const QString& chosen) {
    switch (place) {
        case output_place::source_folder:
            return QFileInfo(source).absolutePath();
        case output_place::subfolder:
            return QFileInfo(source).absolutePath() + QStringLiteral("/Quorvel");
        case output_place::chosen_folder:
        default:
            return chosen;
    }
}

bool valid_utf8(const std::string& text) {
    return QString::fromStdString(text).toStdString() == text;
}

bool folder_listable(const QString& folder) {
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir) closedir(dir);
    return dir != nullptr;
}

road_file::road_file(std::string path, const bool* stopping)
    : utf8_path(std::move(path)),
      job_stopping(stopping),
      shown_path(escaped_name(utf8_path)),
      file_path(QString::fromStdString(utf8_path)) {
    // A name Qt cannot decode would name another file, or none.
    named = valid_utf8(utf8_path);
    const QFileInfo info(file_path);
    exists = named && info.exists();
    // A folder on its path that may be read but not entered hides whether it exists.
    struct stat status;
    if (named && !exists && ::stat(QFile::encodeName(file_path).constData(), &status) != 0 &&
        errno != ENOENT && errno != ENOTDIR)
        unreachable = errno;
    // Links followed; a FIFO or a device would block the decode and the tool's read.
    regular = exists && info.isFile();
    readable = regular &&
               kv::image_name_filters().contains(QStringLiteral("*.") + info.suffix().toLower());
    if (readable) {
        held = kv::held_file(file_path);
        opens = held.is_open();
    }
    if (readable && opens) loading = std::make_unique<kv::load_ahead>(file_path, &held);
}

road_file::~road_file() = default;

// One line on standard error; the file counts as failed.
void road_file::fail(const std::string& line) {
    std::cerr << line << std::endl;
    result.failed = true;
}

void road_file::load_steps() {
    if (!named) {
        result.display_update = true;
        fail("Can't process " + shown_path + ": its name is not valid UTF-8.");
        return;
    }
    if (!exists) {
        result.display_update = true;
        fail("Can't process " + shown_path +
             (unreachable != 0
                  ? ": it cannot be reached (" + std::string(std::strerror(unreachable)) + ")."
                  : ": it does not exist."));
        return;
    }
    if (!regular) {
        result.display_update = true;
        fail("Can't process " + shown_path +
             (QFileInfo(file_path).isDir() && !folder_listable(file_path)
                  ? ": the folder cannot be listed."
                  : ": it is not a regular file."));
        return;
    }
    if (!readable) {
        std::cout << "Not loading " << shown_path << " as it's suffix '"
                  << escaped_name(utf8(QFileInfo(file_path).suffix().toLower()))
                  << "' is not in the list of normal images." << std::endl;
        return;
    }
    if (!opens) {
        result.display_update = true;
        fail("Can't process " + shown_path + ": it cannot be read.");
        return;
    }
    loading->finish(source, true, &tags_read);
    const QString tags_failure = loading->tags_failure();
    const kv::load_ahead::step_times& times = loading->times();
    steps.decode = times.decode;
    steps.tags_read = times.tags;
    steps.load_wait = times.wait;
    steps.load = times.finish;
    loading.reset();
    if (!source.is_valid()) {
        // A refusal for its size, a damaged file, an ended decoder, a depth it cannot take: said
        // in a line.
        if (source.failure_said())
            result.failed = true;
        else
            fail("Can't process " + shown_path + ": it did not load as an image.");
        return;
    }
    if (!tags_read && stopping()) {
        result.undone = true;
        source = image();
        return;
    }
    loaded = true;
    result.display_update = true;
    if (tags_read) return;
    const QString unusable = kv::exiftool::unusable_temporary_folder();
    const std::string cause =
        !tags_failure.isEmpty() ? ": " + utf8(tags_failure)
        : unusable.isEmpty()
            ? std::string()
            : ": the temporary folder " + escaped_name(utf8(unusable)) + " cannot be used";
    fail("Can't read the tags of " + shown_path + cause + "; its output carries none of them.");
}

void road_file::write_steps(const batch_parameters& parameters, output_place place,
                            const QString& chosen_folder, batch_job_files& files) {
    if (loaded) write_pixels(parameters, place, chosen_folder, files);
    // Its pixels are not needed for the tag write: while that runs, the next file loads.
    source = image();
}

void road_file::write_pixels(const batch_parameters& parameters, output_place place,
                             const QString& chosen_folder, batch_job_files& files) {
    // The bytes per pixel as loaded tell whether the source can hold transparency.
    const int loaded_bytes_per_pixel = source.bytes_per_pixel();
    int w = 0, h = 0;
    output_size(parameters, source.width(), source.height(), &w, &h);
    if (w > max_output_side || h > max_output_side) {
        fail("Can't process " + shown_path + ": its output of " + std::to_string(w) + "x" +
             std::to_string(h) + " pixels would exceed JPEG's limit of " +
             std::to_string(max_output_side) + " pixels a side.");
        return;
    }
    const std::string too_large = kv::image_size_refusal(std::uint64_t(w), std::uint64_t(h));
    if (!too_large.empty()) {
        fail("Can't process " + shown_path + ": its output of " + std::to_string(w) + "x" +
             std::to_string(h) + " pixels is too large: " + too_large + ".");
        return;
    }
    std::string expanded = expand_suffix(parameters.suffix, w, h, parameters.quality);
    if (!suffix_stays_in_folder(expanded)) {
        fail("Can't process " + shown_path +
             ": its suffix would put a \"/\" or a control character into the output's name.");
        return;
    }

    int64_t start = kv::steady_now();
    source.convert_to_32_bits();
    image output;
    if (w == source.width() && h == source.height()) {
        output = source;
    } else {
        output = source.scaled_bilinear(w, h);
        output.metadata = source.metadata;
    }
    steps.scale = ms_since(start);
    start = kv::steady_now();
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
    steps.composite = ms_since(start);

    start = kv::steady_now();
    const QFileInfo info(file_path);
    const QString folder = output_folder_path(place, file_path, chosen_folder);
    if (folder.isEmpty()) {
        fail("Can't process " + shown_path + ": no output folder is chosen.");
        return;
    }
    // The folder the job took when it first named it, made again where it is gone; nowhere else.
    std::string unreached;
    kv::file_identity folder_id;
    const int opened = files.output_folder(folder).reach(&unreached, &folder_id);
    if (opened < 0) {
        fail("Can't process " + shown_path + ": the output folder " + escaped_name(utf8(folder)) +
             " " + unreached);
        return;
    }
    result.output_folder = folder;

    // Beside its original, an output always carries a suffix.
    if (parameters.suffix.empty() &&
        (place == output_place::source_folder || folder_id == kv::identity_of(info.absolutePath())))
        expanded = expand_suffix("_<size>", w, h, parameters.quality);
    const QString name =
        info.completeBaseName() + QString::fromStdString(expanded) + QStringLiteral(".jpg");
    const QString target = folder + QLatin1Char('/') + name;
    const std::string shown_target = escaped_name(utf8(target));
    const std::optional<kv::file_identity> existing = entry(opened, name);
    std::string owner = existing && existing == kv::identity_of(file_path)
                            ? shown_path + ", its source"
                            : std::string();
    if (owner.empty()) owner = files.owner_of(existing, folder_id, name);
    if (!owner.empty()) {
        fail("Can't write " + shown_target + " from " + shown_path + ": it is the same file as " +
             owner + ".");
        return;
    }

    output.copy_icc_profile(source);
    std::string failure;
    auto written = std::make_unique<kv::file_replacement>(opened, name);
    if (!output.save_into(*written, target, parameters.quality, 1, &failure)) {
        fail("Can't save " + shown_target + " from " + shown_path + ": " + failure + ".");
        return;
    }
    result.written = true;
    result.output_path = target;
    files.add_output(target, utf8_path, *written->identity(), folder_id);
    steps.save = ms_since(start);
    // The output takes its name once its tags are in it, written into the file held open here,
    // never into what its name leads to. The source's tags are those its load read, unchanged:
    // the copy needs no read of its own. The tool copies them from the file this one was loaded
    // from, held open since, never from one that the tags name or that has taken its name. Tags
    // that could not be read are not written either: that failure has its line.
    if (tags_read)
        tags = output.start_tag_write(target, true, true, file_path, source.metadata, held.reach(),
                                      written->reach(), written->folder_reach());
    output_file = std::move(written);
    if (!tags) commit_output();
}

void road_file::commit_output() {
    if (!output_file || output_file->commit()) return;
    result.written = false;
    fail("Can't save " + escaped_name(utf8(result.output_path)) + " from " + shown_path + ": " +
         output_file->failure() + ".");
}

bool road_file::tags_answered() const {
    return !tags || tags->answered();
}

const file_report& road_file::finish() {
    if (finished) return result;
    finished = true;
    if (!tags) return result;
    const int64_t start = kv::steady_now();
    const bool written = tags->finish();
    steps.write_wait = ms_since(start);
    steps.tag_write = tags->tool_ms();
    if (!written && result.written && stopping()) {
        // Cut short by the stop, perhaps: never an output without its tags under its name. The
        // write reaches the output's folder through its descriptor: it goes first.
        const std::string cause = utf8(tags->failure());
        tags.reset();
        output_file.reset();
        result.written = false;
        fail("Can't write the tags of " + shown_path + " into " +
             escaped_name(utf8(result.output_path)) + ": " + cause +
             "; the job was stopped, so no output was kept.");
        return result;
    }
    // An output whose tag write failed is kept, with its line.
    commit_output();
    if (!result.written) return result;
    // Its pixels were decoded from the file held since the look at it, its tags read and
    // copied from it: written over or cut meanwhile, they need not come from the same bytes.
    const std::string cause = !written         ? utf8(tags->failure())
                              : held.changed() ? "the source changed during the job"
                                               : std::string();
    if (cause.empty()) return result;
    fail("Can't write the tags of " + shown_path + " into " +
         escaped_name(utf8(result.output_path)) + ": " + cause + ".");
    return result;
}

void road_file::print_step_times() const {
    if (!loaded) return;
    const std::pair<const char*, double> columns[] = {
        {"decode", steps.decode}, {"tags read", steps.tags_read}, {"load wait", steps.load_wait},
        {"load", steps.load},     {"scale", steps.scale},         {"composite", steps.composite},
        {"save", steps.save},     {"tag write", steps.tag_write}, {"write wait", steps.write_wait}};
    std::ostringstream line;
    line << "step times " << shown_path << ":" << std::fixed << std::setprecision(1);
    const char* separator = " ";
    for (const auto& [name, ms] : columns) {
        line << separator << name << " " << ms;
        separator = ", ";
    }
    std::cout << line.str() << " ms" << std::endl;
}

// No exception of a file's road ends the job: an allocation that fails anywhere on it (its
// bytes, its bitmap, a scaled copy) costs that file one line.
void road_file::guarded(const std::function<void()>& step) {
    try {
        step();
        return;
    } catch (const std::bad_alloc&) {
        fail("Can't process " + shown_path + ": there is not enough memory for it.");
    } catch (const std::exception& e) {
        fail("Can't process " + shown_path + ": " + e.what() + ".");
    }
    loaded = false;
    source = image();
}

void road_file::load() {
    guarded([this] { load_steps(); });
}

void road_file::write_output(const batch_parameters& parameters, output_place place,
                             const QString& chosen_folder, batch_job_files& files) {
    guarded([&] { write_steps(parameters, place, chosen_folder, files); });
}
