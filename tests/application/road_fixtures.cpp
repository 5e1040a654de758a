/*
 * Builds the road tests' source images with FreeImage and the metadata tool, and reads back what a
 * run leaves: sizes, pixels, tags, JPEG quality and folder contents. Each run takes one file
 * through load, write_output and finish inside a single road_file while gtest captures standard
 * output and error; the shorter overloads convert the path or make a job of that file alone, then
 * call the full one. failure_lines reduces the captured error text to the lines that report a
 * file's failure. The folder helpers prepare shared or crowded output folders, and start_job
 * registers sources the way a job does before their files are written.
 */
#include "road_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../file_bytes.h"

namespace road_test {

// Paints a gradient so that scaled outputs differ from pixel to pixel: red rises left to right,
// green rises top to bottom, and blue stays at 90. For example, at x 32 of w 64, red is 40 + 160 *
// 32 / 64 = 120. Failures are recorded with EXPECT, and the path is returned either way.
QString make_image(const QString& path, int w, int h, FREE_IMAGE_FORMAT format,
                   const QStringList& tags) {
    kv::fi_bitmap bitmap(FreeImage_Allocate(w, h, 24));
    for (int y = 0; y < h; ++y) {
        // FreeImage stores scan lines bottom up, so the image's row y from the top is scan line h
        // - 1 - y.
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), h - 1 - y);
        for (int x = 0; x < w; ++x, row += 3) {
            row[FI_RGBA_RED] = BYTE(40 + 160 * x / w);
            row[FI_RGBA_GREEN] = BYTE(60 + 140 * y / h);
            row[FI_RGBA_BLUE] = BYTE(90);
        }
    }
    // JPEGs are saved at quality 90, and other formats with flags 0.
    EXPECT_TRUE(fixture::save(bitmap.get(), format, path, format == FIF_JPEG ? 90 : 0)) << w;
    if (!tags.isEmpty()) {
        EXPECT_TRUE(fixture::exiftool(path, tags));
    }
    return path;
}

// Reads only the header, through FIF_LOAD_NOPIXELS. A file FreeImage cannot load gives a default,
// invalid QSize.
QSize image_size(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    kv::fi_bitmap header(FreeImage_Load(format, name.constData(), FIF_LOAD_NOPIXELS));
    if (!header) return {};
    return QSize(int(FreeImage_GetWidth(header.get())), int(FreeImage_GetHeight(header.get())));
}

// y counts from the top, as in make_image. A file that cannot be loaded gives an all-zero colour.
RGBQUAD pixel(const QString& path, int x, int y) {
    const QByteArray name = QFile::encodeName(path);
    kv::fi_bitmap bitmap(
        FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), 0));
    RGBQUAD colour{};
    if (bitmap)
        FreeImage_GetPixelColor(bitmap.get(), x, FreeImage_GetHeight(bitmap.get()) - 1 - y,
                                &colour);
    return colour;
}

// -S prints "Name: value" lines and -n prints values as numbers. A line whose ": " is missing or
// at its start is skipped, and emplace keeps the first value of a name that repeats.
std::map<QString, QString> tags(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-S", "-n", path});
    tool.waitForFinished(60000);
    std::map<QString, QString> map;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        const int colon = line.indexOf(": ");
        if (colon > 0) map.emplace(line.left(colon), line.mid(colon + 2));
    }
    return map;
}

// Finds the quality from 1 to 100 whose scaled standard table equals the file's 8-bit table 0. For
// example, q 75 gives scale 50, so 16 becomes (16 * 50 + 50) / 100 = 8. Returns -1 for an
// unreadable file, for bytes that are not at a marker, or when no quality matches.
int jpeg_quality(const QString& path) {
    // libjpeg's standard luminance table, scaled by the quality; compared as sorted values, so
    // that the order of the table in the file does not matter.
    static const int standard[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                     58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                     22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                     77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                     103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray jpeg = file.readAll();
    // Starts at offset 2, past the start-of-image marker. The bound keeps all 64 table bytes
    // inside the file.
    for (int i = 2; i + 4 + 64 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF) return -1;
        const int marker = uint8_t(jpeg[i + 1]);
        const int length = uint8_t(jpeg[i + 2]) << 8 | uint8_t(jpeg[i + 3]);
        if (marker == 0xDB && uint8_t(jpeg[i + 4]) == 0) {  // 8-bit table 0
            std::vector<int> table;
            for (int k = 0; k < 64; ++k) table.push_back(uint8_t(jpeg[i + 5 + k]));
            std::sort(table.begin(), table.end());
            for (int q = 1; q <= 100; ++q) {
                // Qualities below 50 scale by 5000 / q, and the others by 200 - 2q.
                const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
                std::vector<int> expected;
                for (int v : standard)
                    expected.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
                std::sort(expected.begin(), expected.end());
                if (expected == table) return q;
            }
            return -1;
        }
        // The length counts its own two bytes but not the marker, so the next marker is at i + 2 +
        // length.
        i += 2 + length;
    }
    return -1;
}

// Sorting makes two listings compare equal whatever order the iterator visits entries in.
QStringList tree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

run_result run(const QString& path, const batch_parameters& parameters, output_place place,
               const QString& chosen_folder, batch_job_files& files) {
    return run(path.toStdString(), parameters, place, chosen_folder, files);
}

// The inner block ends road_file's life before the captures are read, so anything it prints on the
// way out is caught.
run_result run(const std::string& path, const batch_parameters& parameters, output_place place,
               const QString& chosen_folder, batch_job_files& files) {
    run_result result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        road_file file(path);
        file.load();
        file.write_output(parameters, place, chosen_folder, files);
        result.report = file.finish();
    }
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

run_result run(const QString& path, const batch_parameters& parameters, output_place place,
               const QString& chosen_folder) {
    // A job with this one file as its only input.
    batch_job_files files;
    files.add_inputs({path.toStdString()});
    return run(path, parameters, place, chosen_folder, files);
}

// Only lines that begin with one of the four prefixes count; other warnings on the stream are
// ignored.
std::vector<std::string> failure_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't process ", 0) == 0 || line.rfind("Can't write ", 0) == 0 ||
            line.rfind("Can't save ", 0) == 0 || line.rfind("Can't read the tags ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Fields not set here keep batch_parameters' defaults.
batch_parameters pixels(int box_w, int box_h, int quality, const std::string& suffix) {
    batch_parameters p;
    p.box_width = box_w;
    p.box_height = box_h;
    p.quality = quality;
    p.suffix = suffix;
    return p;
}

batch_parameters percent(double percentage, const std::string& suffix) {
    batch_parameters p;
    p.percent = true;
    p.percentage = percentage;
    p.suffix = suffix;
    return p;
}

// Maps each file's relative path to the SHA-256 of its contents, as hex, skipping symbolic links.
std::map<std::string, std::string> files_under(const QString& folder) {
    std::map<std::string, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path).toStdString()] =
            QCryptographicHash::hash(test_files::read_file(path), QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
    }
    return files;
}

bool shared_folder(const QString& path, bool sticky) {
    // 01777 adds the sticky bit to the folder's permissions.
    return QDir().mkpath(path) &&
           ::chmod(QFile::encodeName(path).constData(), sticky ? 01777 : 0777) == 0;
}

// Names the files p0_s.jpg, p1_s.jpg and so on, as outputs are named. It keeps writing after a
// failed write, and the result is false if any step failed.
bool files_named_like_outputs(const QString& folder, int count) {
    bool made = QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        made &= test_files::write_file(QStringLiteral("%1/p%2_s.jpg").arg(folder).arg(i),
                                       "the user's own file " + QByteArray::number(i));
    return made;
}

void start_job(batch_job_files& files, const std::vector<QString>& sources, output_place place,
               const QString& chosen) {
    std::vector<std::string> paths;
    for (const QString& source : sources) paths.push_back(source.toStdString());
    files.add_inputs(paths);
    files.hold_output_folders(place, chosen, paths);
}

// The exact line a job reports for a source whose output folder changed during the job.
std::string replaced_line(const QString& source, const QString& folder) {
    return "Can't process " + source.toStdString() + ": the output folder " + folder.toStdString() +
           " was replaced by another during the job.";
}

}  // namespace road_test
