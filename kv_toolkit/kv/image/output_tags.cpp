#include "kv/image/output_tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include "kv/exif/exif_pending.h"
#include "kv/exif/exiftool.h"
#include "kv/image/file_identity.h"
#include "kv/image/jpeg_xmp.h"
#include "kv/image/png_text.h"
#include "kv/image/tag_write.h"

namespace kv::detail {

namespace {

// The image's tags for its new file: orientation upright, the sizes those of the output.
exif_tag_map output_tags(const exif_tag_map& own, bool copy_own_tags, bool reset_orientation,
                         int width, int height) {
    exif_tag_map tags = copy_own_tags ? own : exif_tag_map();
    if (reset_orientation) {
        tags.erase("Orientation");
        tags["Orientation#"] = "1";
    }
    tags["ExifImageWidth"] = QString::number(width);
    tags["ExifImageHeight"] = QString::number(height);
    return exiftool::filter_tags(tags, false);
}

// The file that a read of the tags named ("Directory", "FileName", the path the read was given),
// when it is there.
QString tag_source(const exif_tag_map& tags) {
    const auto folder = tags.find("Directory"), name = tags.find("FileName");
    if (folder == tags.end() || name == tags.end()) return {};
    const QString path = QDir(folder->second).filePath(name->second);
    return QFileInfo(path).isFile() ? path : QString();
}

// What an output's tags are made of: the map to write, and source, the file to copy from (not
// the output itself, which now holds the new pixels only). Without a source the map is written
// alone, less the tags of a file's own structure.
struct output_plan {
    exif_tag_map tags;
    QString source;
};

output_plan plan_output_tags(const exif_tag_map& own, const QString& path, bool copy_own_tags,
                             bool reset_orientation, int width, int height, const QString& source) {
    output_plan plan{output_tags(own, copy_own_tags, reset_orientation, width, height), {}};
    if (copy_own_tags && !source.isEmpty() && !same_file(source, path)) {
        plan.source = source;
        return plan;
    }
    // Read from a file's own structure, these would land in IFD0, where a JPEG may not hold
    // them, claiming the source's size and chroma subsampling.
    for (const char* structure : {"ImageWidth", "ImageHeight", "YCbCrSubSampling"})
        plan.tags.erase(structure);
    return plan;
}

// A PNG's XMP packet, which the tool copies no block of, the bytes of its text (a JPEG's, of its
// XMP) and a JPEG's JFIF resolution: read from the file that the tags are copied from, at reach
// where given. Empty for none.
source_text read_source_text(const QString& source, const QString& reach) {
    const int file = ::open(QFile::encodeName(reach.isEmpty() ? source : reach).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) return {};
    source_text text;
    const file_pieces pieces(file);
    text.xmp = png_xmp_packet(pieces, max_png_inflated_chunk, &text.xmp_read_in_source);
    png_inflation_refused(pieces, max_png_inflated_chunk, max_png_inflated_text, &text.text_bytes);
    const jpeg_tool_segments jpeg = read_jpeg_tool_segments(pieces);
    text.text_bytes += jpeg.xmp_bytes;
    text.jfif = jpeg.jfif;
    ::close(file);
    return text;
}

}  // namespace

// Tags read from a file that is still there are copied from it by the tool, each in its own
// group with its value as stored; only what the map changes is written from the map.
bool write_output_tags(const exif_tag_map& own, const QString& path, bool copy_own_tags,
                       bool reset_orientation, int width, int height) {
    const output_plan plan = plan_output_tags(own, path, copy_own_tags, reset_orientation, width,
                                              height, tag_source(own));
    if (!plan.source.isEmpty())
        return exiftool::copy_tags(plan.source, path, plan.tags, read_source_text(plan.source, {}));
    return exiftool::write_tags(path, plan.tags);
}

std::unique_ptr<exif_write> start_output_tags(const exif_tag_map& own, const QString& path,
                                              bool copy_own_tags, bool reset_orientation, int width,
                                              int height, const QString& source,
                                              const exif_tag_map& held, const QString& source_reach,
                                              const QString& output_reach,
                                              const QString& output_folder) {
    // A source that is gone by now (and not held) fails the copy: the output does not get the
    // map alone.
    const output_plan plan =
        plan_output_tags(own, path, copy_own_tags, reset_orientation, width, height, source);
    if (!plan.source.isEmpty())
        return exiftool::start_copy_tags(plan.source, path, plan.tags, held, source_reach,
                                         output_reach, output_folder,
                                         read_source_text(plan.source, source_reach));
    return exiftool::start_write_tags(path, plan.tags, output_reach, output_folder);
}

tool_backup::tool_backup(const QString& file)
    : path(file.isEmpty() ? QString() : file + "_original"),
      existed(path.isEmpty() || QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {}

void tool_backup::remove_if_made() const {
    if (!existed) QFile::remove(path);
}

}  // namespace kv::detail

namespace kv {

tag_write::tag_write(std::unique_ptr<exif_write> write, detail::tool_backup backup)
    : write(std::move(write)), backup(std::move(backup)) {}

tag_write::tag_write(tag_write&& other) noexcept = default;
tag_write& tag_write::operator=(tag_write&& other) noexcept = default;
tag_write::~tag_write() = default;

bool tag_write::finish() {
    const bool written = write->finish();
    backup.remove_if_made();
    return written;
}

QString tag_write::failure() const {
    return write->failure();
}

bool tag_write::answered() const {
    return write->answered();
}

double tag_write::tool_ms() const {
    return write->tool_ms();
}

}  // namespace kv
