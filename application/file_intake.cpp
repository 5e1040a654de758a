// The four roads by which files reach the batch job: drop, Paste, command line, file-open.
#include "file_intake.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <thread>

#include "kv/foundation/timer.h"
#include "kv/image/name_filters.h"
#include "main_window.h"

namespace {

// A folder becomes its image files; anything else is passed on as it is.
void append_expanded(std::vector<std::string>& paths, const QString& path) {
    if (QFileInfo(path).isDir()) {
        const std::vector<std::string> files = collect_image_files(path.toStdString(), true);
        paths.insert(paths.end(), files.begin(), files.end());
    } else {
        paths.push_back(path.toStdString());
    }
}

// The paths of file-open events not yet handed over, and the time of the last hand-over
// (reported at exit).
struct file_open_batch {
    std::vector<std::string> pending_files;
    kv::timer timer{std::string(), true, 0};
};

file_open_batch& file_open() {
    static file_open_batch batch;
    return batch;
}

}  // namespace

std::vector<std::string> collect_image_files(const std::string& folder, bool recursive) {
    std::vector<std::string> paths;
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists()) return paths;
    QDir::Filters filters = QDir::Files | QDir::NoSymLinks | QDir::Readable | QDir::NoDotAndDotDot;
    if (recursive) filters |= QDir::Dirs;
    const QFileInfoList entries =
        dir.entryInfoList(kv::image_name_filters(), filters, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const std::string path = entry.absoluteFilePath().toStdString();
        if (entry.isDir()) {
            const std::vector<std::string> inner = collect_image_files(path, recursive);
            paths.insert(paths.end(), inner.begin(), inner.end());
        } else {
            paths.push_back(path);
        }
    }
    return paths;
}

std::vector<std::string> paths_from_urls(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) append_expanded(paths, url.toLocalFile());
    }
    return paths;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    load_settings();
    if (!e->mimeData()->hasUrls()) return;
    process_files(paths_from_urls(e->mimeData()->urls()));
}

void MainWindow::paste_slot() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (mime && mime->hasUrls()) process_files(paths_from_urls(mime->urls()));
    save_settings();
}

void MainWindow::process_command_line() {
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& argument : arguments) append_expanded(paths, argument);
    process_files(paths);
    if (job_failures > 0) exit_status = 1;
    QTimer::singleShot(1, this, &QWidget::close);
}

bool MainWindow::event(QEvent* e) {
    file_open_batch& batch = file_open();
    if (e->type() != QEvent::FileOpen) return kv::main_window::event(e);
    append_expanded(batch.pending_files, static_cast<QFileOpenEvent*>(e)->file());
    const size_t captured = batch.pending_files.size();
    QTimer::singleShot(100, this, [this, captured] { flush_pending_files(captured); });
    return true;
}

void MainWindow::flush_pending_files(size_t captured_count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    file_open_batch& batch = file_open();
    // A later event has started its own timer, which hands the whole list over.
    if (batch.pending_files.size() > captured_count) return;
    // Moved out before the job runs: events during the job gather a list of their own.
    std::vector<std::string> paths = std::move(batch.pending_files);
    batch.pending_files.clear();
    batch.timer.start = kv::steady_now();
    if (isVisible()) process_files(paths);
}
