/*
 * Builds a plain-text report of the OS, ABI, compiler version, application name and version, build
 * stamp and linked components, with caller-supplied key/value lines at the end, and shows it in an
 * information box. install_info_shortcut binds that box to an application-wide key sequence.
 */
#include "system_information.h"

#include <QCoreApplication>
#include <QShortcut>
#include <QSysInfo>

#include "kv/foundation/build_info.h"
#include "kv/widgets/message_box.h"

namespace kv {

QString application_information(const QMap<QString, QString>& extra) {
    QString text;
    text += QStringLiteral("OS: %1\n").arg(QSysInfo::prettyProductName());
    text += QStringLiteral("ABI: %1\n").arg(QSysInfo::buildAbi());
    text += QStringLiteral("gcc Version: %1\n").arg(QStringLiteral(__VERSION__));
    text += QStringLiteral("\nApplication: %1\nVersion: %2\n")
                .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    // __DATE__ and __TIME__ give the time this file was compiled.
    text += QStringLiteral("Build: " __DATE__ " " __TIME__ "\n");
    text += QStringLiteral("\n") + QString::fromStdString(build_info::components_text());
    // QMap iterates in key order, so the extras come out sorted by key. An empty map adds nothing,
    // not even the blank separator line.
    if (!extra.isEmpty()) {
        text += QStringLiteral("\n");
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            text += QStringLiteral("%1:\t\t%2\n").arg(it.key(), it.value());
        }
    }
    return text;
}

void show_application_information(QWidget* parent, const QMap<QString, QString>& extra) {
    message_box::information(parent, QStringLiteral("Application Information"),
                             application_information(extra), QMessageBox::Ok, 0);
}

void install_info_shortcut(QWidget* parent, QMap<QString, QString> extra) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_G), parent);
    shortcut->setContext(Qt::ApplicationShortcut);
    // extra is captured by copy, so the caller's map need not outlive the shortcut. parent as the
    // context object ends the connection when parent is destroyed.
    QObject::connect(shortcut, &QShortcut::activated, parent,
                     [parent, extra] { show_application_information(parent, extra); });
}

}  // namespace kv
