#include "kv/image/output_tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "kv/exif/exiftool.h"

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

// The file that a read of the tags named ("Directory", "FileName"), when it is there.
QString tag_source(const exif_tag_map& tags) {
    const auto folder = tags.find("Directory"), name = tags.find("FileName");
    if (folder == tags.end() || name == tags.end()) return {};
    const QString path = QDir(folder->second).filePath(name->second);
    return QFileInfo(path).isFile() ? path : QString();
}

bool same_file(const QString& a, const QString& b) {
    struct stat first, second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// Tags read from a file that is still there are copied from it by the tool, each in its own
// group with its value as stored; only what the map changes is written from the map. A map
// that names no such file (or names the output itself, which now holds the new pixels only) is
// written from the map.
bool write_output_tags(const exif_tag_map& own, const QString& path, bool copy_own_tags,
                       bool reset_orientation, int width, int height) {
    const exif_tag_map tags = output_tags(own, copy_own_tags, reset_orientation, width, height);
    const QString source = copy_own_tags ? tag_source(own) : QString();
    if (!source.isEmpty() && !same_file(source, path))
        return exiftool::copy_tags(source, path, tags);
    // Read from a file's own structure, these would land in IFD0, where a JPEG may not hold
    // them, claiming the source's size and chroma subsampling.
    exif_tag_map written = tags;
    for (const char* structure : {"ImageWidth", "ImageHeight", "YCbCrSubSampling"})
        written.erase(structure);
    return exiftool::write_tags(path, written);
}

}  // namespace kv::detail
