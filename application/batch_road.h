#pragma once

// The batch job's road for one file, without a window: MainWindow::process_files takes each
// path down it as a road_file, overlapping a file's load and tag write with its neighbours'.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch_output_folder.h"
#include "kv/exif/held_file.h"
#include "kv/foundation/escaped_name.h"
#include "kv/image/file_identity.h"
#include "kv/image/file_replacement.h"
#include "kv/image/image_simple.h"
#include "kv/image/load_ahead.h"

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

// The remaining time after file done (at least 1) of total, elapsed_us microseconds into the
// job: trunc((total - done + 1) * elapsed / done) seconds, shown as "%1m %2s". The factor counts
// one file more, so after the last file it shows about one file's average time.
QString remaining_time_text(size_t total, size_t done, int64_t elapsed_us);

// Paths travel as UTF-8; a file name that is not (Qt does not list or decode such names) is
// carried as its bytes, so that the road can say why it cannot take it.
bool valid_utf8(const std::string& text);
// Every name a line prints goes through kv::escaped_name.
using kv::escaped_name;

// Whether the folder's entries can be read (a folder the user may not read cannot be listed).
bool folder_listable(const QString& folder);

// The three places of MainWindow::rb_dir, in its button order.
enum class output_place { source_folder = 0, subfolder = 1, chosen_folder = 2 };

// The output folder of a source (a UTF-8 path) as the place names it; empty where the chosen
// folder is.
QString output_folder_path(output_place place, const QString& source, const QString& chosen);

// What one job has seen: its inputs (the running job's list, which grows when paths join it)
// and the outputs it wrote, so that no output is written over any of them. Files are told
// apart by device and inode, so links and case-insensitive names count as the same file.
class batch_job_files {
public:
    batch_job_files() = default;
    // Its output folders keep a pointer to its made_folders.
    batch_job_files(const batch_job_files&) = delete;
    batch_job_files& operator=(const batch_job_files&) = delete;

    // Takes paths into the job; returns those that name no file already in it (a file given
    // twice, or both itself and within its folder, is processed once).
    std::vector<std::string> add_inputs(const std::vector<std::string>& paths);
    // An output this job writes from source: the file (file) that takes the name at output_path,
    // in the folder (folder) that the job opened for it, once its tags are written.
    void add_output(const QString& output_path, const std::string& source,
                    const kv::file_identity& file, const kv::file_identity& folder);
    // The file named name in the folder (existing: the identity found there, links followed) as
    // one of this job's files, or the name that one of its outputs takes there: its first name
    // and how it belongs to the job ("<path>, a file of this job"), names as lines show them;
    // empty when it is none of them.
    std::string owner_of(const std::optional<kv::file_identity>& existing,
                         const kv::file_identity& folder, const QString& name) const;
    // Takes the output folders of the sources as the place and the chosen folder name them now
    // (see held_output_folder): the job's at its start, and those of paths that join it. The
    // chosen folder is held open from now; a folder beside each source (a job may have
    // thousands) is held open from its first output on, and only the one found now is taken.
    void hold_output_folders(output_place place, const QString& chosen,
                             const std::vector<std::string>& sources);
    // The output folder at path (as output_folder_path gives it) for the output in hand: the one
    // taken when the job first named it, now where it had not. The folder reached before it is
    // let go where it is another, so that a job holds few open.
    held_output_folder& output_folder(const QString& path);

private:
    struct output_file {
        QString path;
        std::string owner;  // as owner_of gives it
    };
    std::map<kv::file_identity, std::string> inputs;
    std::map<kv::file_identity, output_file> outputs;
    std::map<std::pair<kv::file_identity, QString>, std::string> output_names;
    held_output_folder::job_folders made_folders;  // shared by the output folders below
    std::map<QString, std::unique_ptr<held_output_folder>> output_folders;  // by path
    held_output_folder* reached = nullptr;                                  // the last one
    std::set<std::string> absent;  // paths that named no file when they joined
};

struct file_report {
    bool display_update = false;  // true where the job shows this file in its count
    bool undone = false;          // left undone by the job's stop: its tags were never read
    bool failed = false;          // counted in "Done, %1 failed"
    bool written = false;         // an output file was written
    QString output_path;          // when written
    QString output_folder;        // the folder reached (MainWindow::last_output_folder)
};

// Where a file's time went, in milliseconds (see road_file::print_step_times).
struct road_steps {
    double decode = 0;      // reading and decoding the file, on a worker
    double tags_read = 0;   // the metadata tool's time on the read of its tags
    double load_wait = 0;   // the job's wait for those two
    double load = 0;        // the rest of the load: orientation, profile, 32 bits
    double scale = 0;       // copy or scale, with the tags
    double composite = 0;   // white under transparency
    double save = 0;        // folder, name, originals check, profile, JPEG
    double tag_write = 0;   // the metadata tool's time on the tag write
    double write_wait = 0;  // the job's wait for that write
};

// One path on the road, in the steps by which a job overlaps files. Made when the job looks
// ahead at it: the name, existence, file type, suffix and read tests, then, for a readable image,
// its load under way (decoded on a worker, its tags read in the metadata tool). load() at its turn:
// the lines of those tests and the rest of the load. write_output(): the road from the loaded image
// to the saved pixels, the tag write handed to the tool. finish(): waits for that write; the report
// is complete afterwards. Nothing is printed before load(), so the lines come in the job's order.
// All on the GUI thread (the waits process its events).
class road_file {
public:
    // stopping, unless null, is read after each wait: once the job is being stopped, a file
    // whose tags could not be read is left undone, and an output whose tag write did not succeed
    // is not kept (the stop cuts the metadata tool's work short).
    explicit road_file(std::string utf8_path, const bool* stopping = nullptr);
    ~road_file();
    road_file(const road_file&) = delete;
    road_file& operator=(const road_file&) = delete;

    void load();
    // Fit, 32 bits, copy or scale with the tags, white under transparency, folder, name,
    // originals check, profile, JPEG; the output joins files' outputs.
    void write_output(const batch_parameters& parameters, output_place place,
                      const QString& chosen_folder, batch_job_files& files);
    // finish() will not wait.
    bool tags_answered() const;
    // Waits for the tag write (the first time); a write that failed counts the file as failed.
    const file_report& finish();
    // What is known so far: all but the tag write's outcome before finish().
    const file_report& report() const { return result; }
    // One line on standard output: "step times <path>: <step> <ms>, ..." in road_steps' order;
    // nothing for a file that was not loaded.
    void print_step_times() const;

private:
    using image = kv::image_unified<kv::image_freeimage>;

    void fail(const std::string& line);
    // Runs a step; an exception from it costs the file one line.
    void guarded(const std::function<void()>& step);
    void load_steps();
    void write_steps(const batch_parameters& parameters, output_place place,
                     const QString& chosen_folder, batch_job_files& files);
    void write_pixels(const batch_parameters& parameters, output_place place,
                      const QString& chosen_folder, batch_job_files& files);
    // Gives the output its name; a rename that fails costs the file its output and one line.
    void commit_output();

    bool stopping() const { return job_stopping && *job_stopping; }

    std::string utf8_path;
    const bool* job_stopping;
    std::string shown_path;  // as lines show it (escaped_name)
    QString file_path;
    bool named = false;  // the path is valid UTF-8
    bool exists = false;
    int unreachable = 0;    // the cause, where it may exist but cannot be reached
    bool regular = false;   // a regular file, after following links
    bool readable = false;  // its suffix is one of the readable image patterns
    bool opens = false;     // the user may read it
    kv::held_file held;     // open since the look at it; its tags are read and copied from it
    bool tags_read = false;
    std::unique_ptr<kv::load_ahead> loading;
    image source;
    bool loaded = false;
    // Takes its name after the tag write, which reaches it and its folder through this one's
    // descriptors: it outlives the write.
    std::unique_ptr<kv::file_replacement> output_file;
    std::optional<kv::tag_write> tags;
    bool finished = false;
    file_report result;
    road_steps steps;
};
