// The saved log file, the network report and the window's buttons.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtDebug>

#include "application_log.h"
#include "kv/widgets/message_box.h"

namespace kv {

namespace {

// An 80-character dash line that separates the report's sections.
const QString rule = QString(80, QLatin1Char('-'));

// Linux: the desktop folder may not exist; it is made, else the log goes to the home folder.
QString log_folder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // writableLocation may give an empty path; mkpath also succeeds for a folder that already
    // exists.
    if (!desktop.isEmpty() && QDir().mkpath(desktop)) return desktop;
    return QDir::homePath();
}

}  // namespace

QString application_log::network_report() {
    static const std::pair<QNetworkInterface::InterfaceFlag, const char*> flag_names[] = {
        {QNetworkInterface::IsUp, "IsUp"},
        {QNetworkInterface::IsRunning, "IsRunning"},
        {QNetworkInterface::CanBroadcast, "CanBroadcast"},
        {QNetworkInterface::IsLoopBack, "IsLoopBack"},
        {QNetworkInterface::IsPointToPoint, "IsPointToPoint"},
        {QNetworkInterface::CanMulticast, "CanMulticast"},
    };
    QString report;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        report += QStringLiteral("Interface: %1 (%2) HW: %3\n")
                      .arg(nic.name(), nic.humanReadableName(), nic.hardwareAddress());
        QStringList flags;
        // Names follow the table's order, joined by "|"; an up, running loopback interface gives
        // "IsUp|IsRunning|IsLoopBack".
        for (const auto& [flag, name] : flag_names) {
            if (nic.flags() & flag) flags << QLatin1String(name);
        }
        report += QLatin1Char('\t') + flags.join(QLatin1Char('|')) + QLatin1Char('\n');
        for (const QNetworkAddressEntry& address : nic.addressEntries()) {
            report += QStringLiteral("\tAddress: %1/%2\n")
                          .arg(address.ip().toString(), QString::number(address.prefixLength()));
        }
    }
    return report;
}

QString application_log::compose_report() {
    QString text;
    text += QStringLiteral("Application: %1 (%2)\n")
                .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    text += QStringLiteral("Installed at: ") + QCoreApplication::applicationDirPath() + "\n";
    text += QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::TextDate) + "\n";
    text += rule + "\n";
    text += network_report();
    text += rule + "\n\n";
    const QString own = QCoreApplication::applicationName();
    // The own page comes first and is made, with its tab, if it is missing; the other pages follow
    // in name order, each under a rule and its name.
    text += entry(own).text;
    for (const auto& [name, p] : pages) {
        if (name == own) continue;
        text += "\n\n" + rule + "\nApplication: " + name + "\n" + p.text;
    }
    return text;
}

QString application_log::save_log() {
    const QString name = QCoreApplication::applicationName() + QStringLiteral(" Log ") +
                         QString::number(QDateTime::currentSecsSinceEpoch()) +
                         QStringLiteral(".log");
    // The report is encoded before the file opens, so the expected byte count is fixed for the
    // checks below.
    const QByteArray bytes = compose_report().toUtf8();
    QFile file(log_folder() + "/" + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        message_box::warning(window, tr("Failed to save application logs"),
                             tr("Can't save the application logs to\n%1\n\nYou might not have "
                                "write permission or the disk might be full.")
                                 .arg(file.fileName()),
                             QMessageBox::Ok, 0);
        return QString();
    }
    qint64 written = file.write(bytes);
    // Buffered bytes that cannot be flushed never reach the disk.
    const bool flushed = file.flush();
    if (!flushed) {
        qDebug("Failed to flush logfile QFile instance.");
        // When the flush fails but write took every byte into its buffer, the file's size on disk
        // tells how many bytes actually arrived.
        if (written == bytes.size()) written = QFileInfo(file.fileName()).size();
    }
    file.close();
    // Both a full count and a successful flush are needed; either failure gives the warning and an
    // empty result.
    if (written != bytes.size() || !flushed) {
        message_box::warning(
            window, tr("Failed to save application logs"),
            tr("Failed to write the complete application logs to\n%1\n\nCould "
               "only write %2/%3 bytes. The disk might be full.")
                .arg(file.fileName(), QString::number(written), QString::number(bytes.size())),
            QMessageBox::Ok, 0);
        return QString();
    }
    return file.fileName();
}

void application_log::save_slot() {
    const QString path = save_log();
    // An empty path means save_log has already shown its warning.
    if (path.isEmpty()) return;
    message_box::information(window, tr("Application logs saved"),
                             tr("The application logs were saved to\n%1").arg(path),
                             QMessageBox::Ok, 0);
}

void application_log::clear_slot() {
    const int answer =
        message_box::question(window, tr("Clear application logs"),
                              tr("Do you really want to clear the application logs?"),
                              QMessageBox::Yes | QMessageBox::No, 0);
    // Any answer but Yes leaves the log as it is.
    if (answer != QMessageBox::Yes) return;
    // Text still waiting in the capture is not cleared; it arrives on the next drain.
    for (auto& [name, p] : pages) {
        p.text.clear();
        p.view->clear();
    }
}

void application_log::network_report_slot() {
    // The report has no parent; WA_DeleteOnClose frees it on close, and ApplicationModal blocks
    // the other windows while it is open.
    auto* report = new QTextEdit;
    report->setReadOnly(true);
    report->setWindowTitle(tr("Network report"));
    report->setWindowModality(Qt::ApplicationModal);
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->setLineWrapMode(QTextEdit::NoWrap);
    report->setFontFamily(QStringLiteral("monospace"));
    report->setPlainText(network_report());
    report->setMinimumSize(report->sizeHint());
    report->show();
}

}  // namespace kv
