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

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "batch_road.h"
#include "kv/foundation/timer.h"
#include "kv/image/name_filters.h"
#include "main_window.h"

namespace {

// A folder becomes its image files; anything else is passed on as it is. A folder that gives
// none is named in a line: its photos may lie in sub-folders, which the listing does not enter.
void append_expanded(std::vector<std::string>& paths, const QString& path) {
    if (QFileInfo(path).isDir()) {
        const std::vector<std::string> files = collect_image_files(path.toStdString(), true);
        if (files.empty())
            std::cout << "Not loading anything from " << escaped_name(path.toStdString())
                      << " as it holds no image file and its sub-folders are not entered."
                      << std::endl;
        paths.insert(paths.end(), files.begin(), files.end());
    } else {
        paths.push_back(path.toStdString());
    }
}

struct dir_close {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Linux: Qt leaves out of a listing the names that are not UTF-8. They are taken here as their
// bytes, with the listing's rules (no hidden entries, no links, files of every type and, with
// recursion, folders), so that the job names each of them.
void append_undecodable(std::vector<std::string>& paths, const QString& folder, bool recursive) {
    const std::string base = QFile::encodeName(folder).toStdString();
    const std::unique_ptr<DIR, dir_close> dir(opendir(base.c_str()));
    if (!dir) return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || valid_utf8(name)) continue;
        if (!QDir::match(kv::image_name_filters(), QString::fromStdString(name))) continue;
        const std::string path = base + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) continue;
        if (!S_ISDIR(info.st_mode) || recursive) paths.push_back(path);
    }
}

// Linux: the arguments' bytes come from /proc/self/cmdline, since Qt decodes a name that is
// not UTF-8 into another one. Qt takes its own options out of its list, so each argument is
// looked for in order; without the file, its list as Qt encodes it.
QList<QByteArray> command_line_bytes() {
    const QStringList decoded = QCoreApplication::arguments();
    QFile file(QStringLiteral("/proc/self/cmdline"));
    const QList<QByteArray> raw =
        file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
    QList<QByteArray> bytes;
    int next = 1;
    for (int i = 1; i < decoded.size(); ++i) {
        while (next < raw.size() && QFile::decodeName(raw[next]) != decoded[i]) ++next;
        bytes << (next < raw.size() ? raw[next++] : QFile::encodeName(decoded[i]));
    }
    return bytes;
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
    // One that cannot be listed goes to the job as it is, which says so.
    if (!folder_listable(dir.path())) return {folder};
    // Unreadable files too: the job says that it cannot read them. FIFOs, devices and sockets
    // (Qt's system files) too: the job says that they are not regular files.
    QDir::Filters filters = QDir::Files | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    if (recursive) filters |= QDir::Dirs;
    const QFileInfoList entries =
        dir.entryInfoList(kv::image_name_filters(), filters, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // With system files Qt lists the links that lead nowhere.
        if (entry.isSymLink()) continue;
        const std::string path = entry.absoluteFilePath().toStdString();
        if (entry.isDir()) {
            const std::vector<std::string> inner = collect_image_files(path, recursive);
            paths.insert(paths.end(), inner.begin(), inner.end());
        } else {
            paths.push_back(path);
        }
    }
    append_undecodable(paths, dir.path(), recursive);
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
    const QList<QByteArray> arguments = command_line_bytes();
    if (arguments.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QByteArray& argument : arguments) {
        // A name that is not UTF-8 goes to the job as it is, which says why it cannot take it.
        if (valid_utf8(argument.toStdString()))
            append_expanded(paths, QString::fromUtf8(argument));
        else
            paths.push_back(argument.toStdString());
    }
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
