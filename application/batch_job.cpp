// The batch job: one path after the other down the road, with count, bar, remaining time and
// Cancel in the window.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>

#include <deque>
#include <iostream>
#include <memory>

#include "batch_road.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/exif/exiftool.h"
#include "kv/foundation/timer.h"
#include "kv/widgets/buttons.h"
#include "kv/widgets/fader.h"
#include "main_window.h"

namespace {

output_place place_chosen(const MainWindow& window) {
    return window.rb_dir[0]->isChecked()   ? output_place::source_folder
           : window.rb_dir[1]->isChecked() ? output_place::subfolder
                                           : output_place::chosen_folder;
}

}  // namespace

void MainWindow::process_files(const std::vector<std::string>& paths) {
    if (job_running) {
        if (stop_flag) {
            next_job_paths.insert(next_job_paths.end(), paths.begin(), paths.end());
            return;
        }
        const std::vector<std::string> fresh = job_files->add_inputs(paths);
        job_files->hold_output_folders(place_chosen(*this), save_dir->text(), fresh);
        job_paths.insert(job_paths.end(), fresh.begin(), fresh.end());
        show_count(job_shown);
        return;
    }
    job_failures = 0;
    kv::decoder::start_decoders_ahead();
    run_job(paths);
    while (!close_after_job && !next_job_paths.empty()) {
        std::vector<std::string> next = std::move(next_job_paths);
        next_job_paths.clear();
        run_job(std::move(next));
    }
    if (close_after_job) {
        close_after_job = false;
        next_job_paths.clear();
        close();
    }
}

void MainWindow::run_job(std::vector<std::string> paths) {
    const batch_parameters parameters =
        read_batch_parameters(rb_settings[1]->isChecked(), rb_res[1]->isChecked(), res_x->text(),
                              res_y->text(), quality_fader->current_value(), suffix->text());
    const kv::timer timer(std::string(), true, 0);
    batch_job_files files;
    job_paths = files.add_inputs(paths);
    // Every output goes where the output folders lead now, or fails with its line.
    files.hold_output_folders(place_chosen(*this), save_dir->text(), job_paths);
    job_files = &files;
    job_shown = 0;
    show_count(0);
    stop_flag = false;
    job_running = true;
    show_job_widgets(true);

    bool canceled = false;
    bool wrote = false;
    int failed = 0;
    size_t done = 0;
    // Files overlap: the next one loads while this one is scaled and saved, and a file's tag
    // write runs in the metadata tool while the job goes on. With QUORVEL_SERIAL set, each file
    // is done, its tags written, before the next one is looked at.
    const bool overlap = qEnvironmentVariableIsEmpty("QUORVEL_SERIAL");
    const bool step_times = !qEnvironmentVariableIsEmpty("QUORVEL_STEP_TIMES");
    std::unique_ptr<road_file> ahead;
    std::deque<std::unique_ptr<road_file>> writing;  // in the job's order
    const auto settle = [&](road_file& file) {
        if (file.finish().failed) ++failed;
        if (step_times) file.print_step_times();
    };
    // Also a cancelled job ends only once the tags of every file it wrote are written; a file
    // whose write failed counts as failed.
    const auto wait_for_writes = [&] {
        ahead.reset();
        for (; !writing.empty(); writing.pop_front()) settle(*writing.front());
    };
    // Paths that join during the job lengthen the list while it is walked, also those that
    // join during the wait for the last tag writes (the wait runs events).
    for (;; ++done) {
        if (done == job_paths.size()) {
            wait_for_writes();
            if (done == job_paths.size()) break;
        }
        if (stop_flag) {
            canceled = true;
            break;
        }
        std::unique_ptr<road_file> file = std::move(ahead);
        if (!file) file = std::make_unique<road_file>(job_paths[done], &stopping_on_signal);
        file->load();
        if (file->report().undone) {
            canceled = true;
            break;
        }
        // One file ahead: it loads once this one's pixels are in memory.
        if (overlap && done + 1 < job_paths.size())
            ahead = std::make_unique<road_file>(job_paths[done + 1], &stopping_on_signal);
        // The folder choice and the chosen folder may change during the job.
        file->write_output(parameters, place_chosen(*this), save_dir->text(), files);
        const file_report& report = file->report();
        if (report.written) {
            wrote = true;
            last_output_folder = report.output_folder;
        }
        const bool shown = report.display_update;
        writing.push_back(std::move(file));
        while (!writing.empty() && (!overlap || writing.front()->tags_answered())) {
            settle(*writing.front());
            writing.pop_front();
        }
        if (shown) display_update(done + 1, timer.start);
    }
    wait_for_writes();

    if (canceled) {
        // Files left undone by a stop signal make the program's exit status 1, and a line says
        // how many.
        if (stopping_on_signal) {
            exit_status = 1;
            std::cerr << tr("The job was stopped by a signal; %1 of %2 files were left undone.")
                             .arg(job_paths.size() - done)
                             .arg(job_paths.size())
                             .toStdString()
                      << std::endl;
        }
        show_count(done);
        time_label->setText(tr("Canceled"));
    } else {
        time_label->setText(failed == 0 ? tr("Done") : tr("Done, %1 failed").arg(failed));
    }
    cancel_button->setText(tr("Cancel"));
    job_files = nullptr;
    job_paths.clear();
    job_failures += failed;
    stop_flag = true;
    job_running = false;
    show_job_widgets(false);
    // Only a job that wrote a file has a folder to show and to remember.
    if (wrote) {
        if (cb_folder_auto->isChecked()) open_output_folder();
        QSettings().setValue(QStringLiteral("dir_last_file"), last_output_folder);
    }
}

void MainWindow::show_job_widgets(bool running) {
    for (QWidget* w : job_visibility.first) w->setVisible(running);
    for (QWidget* w : job_visibility.second) w->setVisible(!running);
    for (QWidget* w : job_disabling.first) w->setEnabled(!running);
    for (QWidget* w : job_disabling.second) w->setEnabled(running);
}

void MainWindow::show_count(size_t done) {
    count_label->setText(QStringLiteral("%1/%2").arg(done).arg(job_paths.size()));
    progress_bar->setMaximum(static_cast<int>(job_paths.size()));
    progress_bar->setValue(static_cast<int>(done));
}

void MainWindow::display_update(size_t done, int64_t start_ns) {
    job_shown = done;
    show_count(done);
    time_label->setText(
        remaining_time_text(job_paths.size(), done, (kv::steady_now() - start_ns) / 1000));
    repaint();
    QCoreApplication::processEvents();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (!job_running) {
        kv::main_window::closeEvent(e);
        return;
    }
    // The window goes once the file in hand is written; deleting it now would pull the
    // widgets from under the running job.
    close_after_job = true;
    stop_flag = true;
    cancel_button->setText(tr("Please wait..."));
    e->ignore();
}

void MainWindow::stop_on_signal() {
    stopping_on_signal = true;
    // Whatever the metadata tool or a decoder does (it may hang, or be stopped), the job's waits
    // for them end within a few seconds.
    constexpr int tool_ms = 2000;
    kv::exiftool::stop_within(tool_ms);
    kv::decoder::stop_within(tool_ms);
    close();
}
