#include "message_handler.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>

namespace kv {

namespace {

std::atomic<bool> with_source_location{false};

// Cleared when the console mutex is destroyed at exit: later lines are written unlocked.
std::atomic<bool> console_mutex_alive{false};

struct console_mutex_holder {
    console_mutex_holder() { console_mutex_alive = true; }
    ~console_mutex_holder() { console_mutex_alive = false; }
    // std::mutex rather than QMutex: its waits are visible to ThreadSanitizer.
    std::mutex mutex;
};

std::mutex* console_mutex() {
    static console_mutex_holder holder;
    return console_mutex_alive ? &holder.mutex : nullptr;
}

struct message_kind {
    const char* prefix;
    std::ostream* stream;
};

bool kind_of(QtMsgType type, message_kind& kind) {
    switch (type) {
        case QtDebugMsg:
            kind = {"Debug: ", &std::cout};
            return true;
        case QtWarningMsg:
            kind = {"Warning: ", &std::cout};
            return true;
        case QtCriticalMsg:
            kind = {"Critical: ", &std::cerr};
            return true;
        case QtFatalMsg:
            kind = {"Fatal: ", &std::cerr};
            return true;
        case QtInfoMsg:
            kind = {"Info: ", &std::cout};
            return true;
    }
    return false;
}

// A box needs a widget application whose GUI is up (a platform plugin loaded: Qt's own fatal
// message that none could be initialized comes from inside the application's constructor) and
// its GUI thread; anywhere else the fatal message ends the process with its console line only.
bool can_show_box() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread() &&
           !QGuiApplication::platformName().isEmpty();
}

}  // namespace

std::function<void(const QString&)>& message_handler_sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void install_message_handler(bool install, bool with_location) {
    with_source_location = with_location;
    qInstallMessageHandler(install ? &message_handler : nullptr);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (msg == QLatin1String("libpng warning: iCCP: known incorrect sRGB profile")) return;

    const QByteArray formatted = qFormatLogMessage(type, context, msg).toUtf8();
    std::string line(formatted.constData());  // up to the first NUL
    if (with_source_location && context.file && context.function) {
        line += std::string(" (") + context.file + ":" + std::to_string(context.line) + ", " +
                context.function + ")";
    }

    message_kind kind{};
    const bool known = kind_of(type, kind);
    auto& sink = message_handler_sink();
    if (sink && known) sink(QString::fromLatin1(kind.prefix) + msg + QStringLiteral("\n"));
    if (!known) return;

    {
        std::unique_lock<std::mutex> lock;
        if (std::mutex* m = console_mutex()) lock = std::unique_lock<std::mutex>(*m);
        // One write per line, so output of other threads cannot land inside it.
        *kind.stream << (kind.prefix + line + '\n') << std::flush;
        kind.stream->flush();
    }

    if (type == QtFatalMsg && can_show_box()) {
        QMessageBox::critical(
            nullptr, QObject::tr("Fatal error"),
            QObject::tr("%1 encountered a fatal error and must be terminated:\n%2")
                .arg(QGuiApplication::applicationDisplayName(), msg),
            QMessageBox::Ok, QMessageBox::NoButton);
    }
}

}  // namespace kv
