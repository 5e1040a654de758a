#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the text of every Qt message while it lives ("D: " for debug, "W: " for warnings).
class qt_messages {
public:
    qt_messages() : previous(qInstallMessageHandler(&qt_messages::collect)) { sink().clear(); }
    ~qt_messages() { qInstallMessageHandler(previous); }
    QStringList take() {
        QStringList lines = sink();
        sink().clear();
        return lines;
    }

private:
    static QStringList& sink() {
        static QStringList lines;
        return lines;
    }
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        sink() << (type == QtDebugMsg ? "D: " : type == QtWarningMsg ? "W: " : "?: ") + text;
    }
    QtMessageHandler previous;
};
