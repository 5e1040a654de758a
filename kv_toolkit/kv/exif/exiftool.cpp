#include "kv/exif/exiftool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

#include "kv/exif/exif_response.h"
#include "kv/exif/exiftool_commands.h"
#include "kv/exif/exiftool_config.h"
#include "kv/exif/exiftool_worker.h"

namespace kv {

QThread* exiftool::worker_thread = nullptr;
exiftool_worker* exiftool::worker = nullptr;
std::atomic<std::int32_t> exiftool::next_task_id{0};

namespace {

// The warm-up's files, kept until the tool has ended.
std::unique_ptr<QTemporaryDir>& warm_up_folder() {
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

}  // namespace

void exiftool_worker_init() {
    if (exiftool::worker) return;
    // The name the worker's add_task slot declares its parameter with.
    qRegisterMetaType<exif_response*>("exif_response*");

    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("Exiftol IO Worker"));
    thread->start(QThread::InheritPriority);
    if (!thread->isRunning()) {
        // No thread to spare (a limit on the user's threads): no worker, so each request fails
        // at once; the next one tries again.
        delete thread;
        return;
    }
    exiftool::worker_thread = thread;
    exiftool::worker = new exiftool_worker;
    exiftool::worker->moveToThread(thread);

    bool started = false;
    if (!QMetaObject::invokeMethod(exiftool::worker, "start", Qt::BlockingQueuedConnection,
                                   Q_RETURN_ARG(bool, started))) {
        qWarning("Failed to call start method on exiftool worker");
    }
    qInfo("%s: Worker started: %s", Q_FUNC_INFO, started ? "Ok" : "Failed");

    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, thread,
            [] {
                if (exiftool::worker_thread) exiftool::shutdown();
            },
            Qt::DirectConnection);
    }
}

exif_response* exiftool::start_task(const QByteArray& data, bool with_errors, int answer_ms) {
    // No parent: the caller and the worker each hold the response once, and the last of them
    // to let go deletes it.
    auto* response = new exif_response;
    response->id = next_task_id.fetch_add(1);
    response->holds = 2;
    response->with_errors = with_errors;
    response->answer_ms = answer_ms;
    if (!worker ||
        !QMetaObject::invokeMethod(worker, "add_task", Qt::BlockingQueuedConnection,
                                   Q_ARG(exif_response*, response), Q_ARG(QByteArray, data))) {
        qWarning("%s: Failed to invoke add_task method in exiftool worker.", Q_FUNC_INFO);
        // Nobody will answer it: its wait ends at once.
        response->fail();
        response->release();
    }
    return response;
}

void exiftool::warm_up() {
    if (warm_up_folder()) return;
    // The smallest JPEG the tool writes into: start of image, an empty scan, end of image.
    const QByteArray jpeg("\xff\xd8\xff\xda\x00\x02\xff\xd9", 8);
    QString tagged, copied;
    auto folder = detail::private_folder([&](const QString& path) {
        const QDir files(path);
        tagged = files.filePath(QStringLiteral("tagged.jpg"));
        copied = files.filePath(QStringLiteral("copied.jpg"));
        for (const QString& file_path : {tagged, copied}) {
            QFile file(file_path);
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) return false;
        }
        return true;
    });
    if (!folder) return;
    // The groups a camera's photo carries, then the copy that the saver makes of them.
    const exif_tag_map camera_tags = {
        {QStringLiteral("Make"), QStringLiteral("kv")},
        {QStringLiteral("Model"), QStringLiteral("kv")},
        {QStringLiteral("Orientation#"), QStringLiteral("6")},
        {QStringLiteral("XResolution"), QStringLiteral("300")},
        {QStringLiteral("ExposureTime"), QStringLiteral("0.01")},
        {QStringLiteral("DateTimeOriginal"), QStringLiteral("2000:01:01 00:00:00")},
        {QStringLiteral("GPSLatitude"), QStringLiteral("1")},
        {QStringLiteral("GPSLatitudeRef"), QStringLiteral("N")},
        {QStringLiteral("XMP-dc:Title"), QStringLiteral("kv")},
        {QStringLiteral("IPTC:Keywords"), QStringLiteral("kv")}};
    const exif_tag_map output_tags = {{QStringLiteral("Orientation#"), QStringLiteral("1")},
                                      {QStringLiteral("ExifImageWidth"), QStringLiteral("1")},
                                      {QStringLiteral("ExifImageHeight"), QStringLiteral("1")}};
    exiftool_worker_init();
    const QStringList commands = {
        detail::write_command(tagged, camera_tags),
        detail::copy_command(tagged, copied, {{QStringLiteral("FileType"), QStringLiteral("JPEG")}},
                             output_tags)};
    QTimer::singleShot(0, worker_thread, [commands] {
        if (!worker) return;
        for (const QString& command : commands) start_task(command.toUtf8())->release();
    });
    warm_up_folder() = std::move(folder);
}

QString exiftool::unusable_temporary_folder() {
    const auto folder = detail::private_folder([](const QString& path) {
        return QFile::link(QStringLiteral("/"), path + QStringLiteral("/file"));
    });
    return folder ? QString() : detail::temporary_folder();
}

void exiftool::shutdown() {
    bool stopped = false;
    if (!worker || !QMetaObject::invokeMethod(worker, "shutdown", Qt::BlockingQueuedConnection,
                                              Q_RETURN_ARG(bool, stopped))) {
        qWarning("Failed to call shutdown method on exiftool worker");
    }
    qInfo("%s: Worker shutdown: %s", Q_FUNC_INFO, stopped ? "Ok" : "Failed");
    if (worker) worker->deleteLater();
    worker = nullptr;

    QThread* thread = worker_thread;
    if (thread) {
        // A thread object must not be deleted while its thread runs. Should the thread outlast
        // the wait below, the object goes once the thread has ended.
        QObject::connect(thread, &QThread::finished, thread, [thread] {
            thread->wait();
            thread->deleteLater();
        });
        thread->quit();
        if (thread->wait(exiftool_config::thread_wait_ms())) {
            thread->deleteLater();
        } else {
            qWarning("%s: Worker thread still running after %d ms.", Q_FUNC_INFO,
                     exiftool_config::thread_wait_ms());
        }
    }
    worker_thread = nullptr;
    warm_up_folder().reset();
}

void exiftool::stop_within(int ms) {
    if (worker) QMetaObject::invokeMethod(worker, "hurry", Qt::QueuedConnection, Q_ARG(int, ms));
}

void exiftool::shutdown_if_started() {
    if (worker_thread) shutdown();
}

void exiftool::verbose(bool value) {
    if (worker) worker->verbose_enabled = value;
}

void exiftool::do_ping(bool value) {
    if (worker) worker->ping_enabled = value;
}

}  // namespace kv
