#pragma once

// The batch job's road for one file, without a window: MainWindow::process_files calls
// process_file once per path, and the command line, the benchmark and the tests run the same.

#include <QString>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The job's numbers, read once when a job starts (preset or custom; see read_batch_parameters).
struct batch_parameters {
    bool percent = false;            // custom mode with the "%" radio
    int box_width = 1500;            // W
    int box_height = 1500;           // H
    double percentage = 0.1;         // P
    int quality = 60;                // Q
    std::string suffix = "_<size>";  // suffix template, UTF-8
};

// Preset: 1500 x 1500, Q 60, "_<size>". Custom: the field texts read as numbers (an empty or
// non-finite text counts as 0), the truncation and lower bounds of the job.
batch_parameters read_batch_parameters(bool custom, bool percent, const QString& res_x,
                                       const QString& res_y, double fader_value,
                                       const QString& suffix);

// JPEG's largest side; a larger output is refused before anything is allocated for it.
constexpr int max_output_side = 65500;

// The fit rule: w x h into the box, aspect kept, as the job computes it. Sides are truncated
// and at least 1 (at most INT_MAX, so a side beyond JPEG's limit stays visible).
void fit_inside(double w, double h, double box_w, double box_h, int* out_w, int* out_h);

// The output size of a w x h source: the pixel box, or the percentage of the source's size.
void output_size(const batch_parameters& parameters, int w, int h, int* out_w, int* out_h);

// The three places of MainWindow::rb_dir, in its button order.
enum class output_place { source_folder = 0, subfolder = 1, chosen_folder = 2 };

// What one job has seen: its inputs (the running job's list, which grows when paths join it)
// and the outputs it wrote, so that no output is written over any of them. Files are told
// apart by device and inode, so links and case-insensitive names count as the same file.
class batch_job_files {
public:
    // Takes paths into the job; returns those that name no file already in it (a file given
    // twice, or both itself and within its folder, is processed once).
    std::vector<std::string> add_inputs(const std::vector<std::string>& paths);
    // An output this job wrote from source.
    void add_output(const QString& output_path, const std::string& source);
    // The existing file at path as one of this job's files: its first name and how it belongs
    // to the job ("<path>, a file of this job"); empty when it is none of them.
    std::string owner_of(const QString& path) const;

private:
    using identity = std::pair<unsigned long long, unsigned long long>;
    std::map<identity, std::string> inputs;
    std::map<identity, std::string> outputs;
    std::set<std::string> absent;  // paths that named no file when they joined
};

struct file_report {
    bool display_update = false;  // true where the job shows this file in its count
    bool failed = false;          // counted in "Done, %1 failed"
    bool written = false;         // an output file was written
    QString output_path;          // when written
    QString output_folder;        // the folder reached (MainWindow::last_output_folder)
};

// One path's whole road: existence and suffix tests, load with tags and orientation, fit, 32
// bits, copy or scale with the tags, white under transparency, folder, name, originals check,
// profile, save with tags. Prints the job's lines itself (standard output / standard error).
file_report process_file(const std::string& utf8_path, const batch_parameters& parameters,
                         output_place place, const QString& chosen_folder, batch_job_files& files);
