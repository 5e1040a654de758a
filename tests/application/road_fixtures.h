#pragma once

// Files for the batch job's road, made with FreeImage and exiftool, and what the tests read
// back from its outputs.

#include <FreeImage.h>

#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "../kv/image/fixtures.h"
#include "batch_road.h"

namespace road_test {

// A 24-bit photo-like gradient of w x h saved in the format; the exiftool arguments tag it.
QString make_image(const QString& path, int w, int h, FREE_IMAGE_FORMAT format = FIF_JPEG,
                   const QStringList& tags = {});

// The size of an image file (header only), or an empty size.
QSize image_size(const QString& path);
// Pixel (x, y) of the picture (row 0 at the top) of a decoded file.
RGBQUAD pixel(const QString& path, int x, int y);
// Every tag of a file by name, numeric values (exiftool -S -n; the first of duplicates).
std::map<QString, QString> tags(const QString& path);
// The quality libjpeg was given for a JPEG, from its first quantisation table's first entry.
int jpeg_quality(const QString& path);

// Files and folders under folder, relative, sorted: hidden ones and those of subfolders too.
QStringList tree(const QString& folder);

// One file's whole road, road_file's steps one after the other and its tag write waited for,
// with what it printed.
struct run_result {
    file_report report;
    std::string out;  // standard output
    std::string err;  // standard error
};
run_result run(const QString& path, const batch_parameters& parameters, output_place place,
               const QString& chosen_folder, batch_job_files& files);
// The path as the job carries it: UTF-8, or the bytes of a name that is not.
run_result run(const std::string& path, const batch_parameters& parameters, output_place place,
               const QString& chosen_folder, batch_job_files& files);
// A job of one file: a fresh batch_job_files that knows the path as its input.
run_result run(const QString& path, const batch_parameters& parameters,
               output_place place = output_place::subfolder, const QString& chosen_folder = {});

// The lines of text that start with one of the road's failure openings.
std::vector<std::string> failure_lines(const std::string& text);

batch_parameters pixels(int box_w, int box_h, int quality = 60,
                        const std::string& suffix = "_<size>");
batch_parameters percent(double percentage, const std::string& suffix = "_<size>");

// A checksum of every file under folder, by relative path; links are not followed.
std::map<std::string, std::string> files_under(const QString& folder);
// A folder that others may write into (with the sticky bit: where they may not delete or rename
// what is not theirs).
bool shared_folder(const QString& path, bool sticky);
// This user's files named like the outputs of photos p0 .. p<count - 1> with suffix "_s".
bool files_named_like_outputs(const QString& folder, int count);
// A job's start over the sources: their list taken, their output folders held.
void start_job(batch_job_files& files, const std::vector<QString>& sources, output_place place,
               const QString& chosen);
// The line of a file whose output folder was replaced by another during the job.
std::string replaced_line(const QString& source, const QString& folder);

}  // namespace road_test
