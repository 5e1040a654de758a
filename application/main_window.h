#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "kv/widgets/small_widgets.h"

class QLabel;
class QProgressBar;
class batch_job_files;

namespace kv {
class application_log;
class button;
class checkbox;
class fader_small;
class lineedit;
class radio;
}  // namespace kv

// The program's one window: output folder and size settings, kept between runs, and the batch
// job with its progress. Files arrive by drop, Paste, the command line and file-open events.
class MainWindow : public kv::main_window {
    Q_OBJECT

public:
    // First and second list of widgets that a job switches; the lists own nothing.
    using widget_lists = std::pair<std::vector<QWidget*>, std::vector<QWidget*>>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void load_settings();
    void save_settings();
    // Puts the Pictures folder into the output-folder field when its text names nothing that
    // exists; true when it did.
    bool check_output_folder();

    // The batch job over UTF-8 paths. Called while a job runs, the paths join that job.
    void process_files(const std::vector<std::string>& paths);

    // File-open events gather here; public so that the application object can hand its own
    // file-open events over.
    bool event(QEvent* e) override;

    void open_settings_slot();
    void open_about_slot();
    void open_help_slot();
    void choose_folder_slot();
    void open_folder_slot();
    void cancel_slot();
    void pixel_mode_slot(bool checked);
    void percent_mode_slot(bool checked);
    void quality_fader_moved(float value);
    void quality_edited_slot();
    void save_settings_slot();
    void paste_slot();

    kv::application_log* log = nullptr;
    kv::lineedit* save_dir = nullptr;
    kv::lineedit* res_x = nullptr;
    kv::lineedit* res_y = nullptr;
    kv::fader_small* quality_fader = nullptr;
    kv::lineedit* quality = nullptr;
    kv::lineedit* suffix = nullptr;
    std::array<kv::radio*, 3> rb_dir{};       // source folder, subfolder, chosen folder
    std::array<kv::radio*, 2> rb_settings{};  // preset, custom
    std::array<kv::radio*, 2> rb_res{};       // "px", "%"
    kv::button* cancel_button = nullptr;
    kv::checkbox* cb_folder_auto = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* count_label = nullptr;
    QLabel* time_label = nullptr;
    QLabel* unit_label = nullptr;
    std::atomic<bool> stop_flag{true};
    widget_lists job_visibility;
    widget_lists job_disabling;
    QString last_output_folder;
    bool loading_settings = false;

    // 1 once a file of the command-line job failed, or a job was cut short by a stop signal:
    // the program's exit status.
    static int exit_status;

    // A stop signal: the window closes as when the user closes it, after the file in hand.
    void stop_on_signal();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void build_header(QWidget* parent_cell);
    QWidget* build_save_panel();
    QWidget* build_settings_panel();
    void flush_pending_files(size_t captured_count);
    // The chosen folder when that option is on, else the folder written last.
    void open_output_folder();
    void process_command_line();
    void run_job(std::vector<std::string> paths);
    void show_job_widgets(bool running);
    // The count label and the bar: done of the running job's paths.
    void show_count(size_t done);
    void display_update(size_t done, int64_t start_ns);

    // The running job: its list grows when paths join it; paths that arrive after Cancel wait
    // for the next job.
    bool job_running = false;
    bool close_after_job = false;
    bool stopping_on_signal = false;
    int job_failures = 0;  // of the last process_files call
    size_t job_shown = 0;  // files the count label shows as done
    std::vector<std::string> job_paths;
    batch_job_files* job_files = nullptr;
    std::vector<std::string> next_job_paths;
};
