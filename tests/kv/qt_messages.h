#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <mutex>

// Collects the text of every Qt message while it lives ("D: " for debug, "W: " for warnings),
// from whatever thread logs it.
class qt_messages {
public:
    qt_messages() : previous(qInstallMessageHandler(&qt_messages::collect)) { take(); }
    ~qt_messages() { qInstallMessageHandler(previous); }
    QStringList take() {
        std::lock_guard<std::mutex> hold(lock());
        QStringList lines;
        lines.swap(sink());
        return lines;
    }
    // Waits up to ms for a line that holds text (another thread may log it after the caller
    // has its answer), then takes every line.
    QStringList take_once_said(const QString& text, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (!said(text) && waited.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return take();
    }

private:
    static QStringList& sink() {
        static QStringList lines;
        return lines;
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static bool said(const QString& text) {
        std::lock_guard<std::mutex> hold(lock());
        return !sink().filter(text).isEmpty();
    }
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        const QString line = (type == QtDebugMsg     ? "D: "
                              : type == QtWarningMsg ? "W: "
                                                     : "?: ") +
                             text;
        std::lock_guard<std::mutex> hold(lock());
        sink() << line;
    }
    QtMessageHandler previous;
};
