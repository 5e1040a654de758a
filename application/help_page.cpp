/*
 * Opens a help page in the browser. It picks the resource for the current language, falling back
 * to English, and rewrites two key-name markers. It then saves the result as an HTML file in the
 * user's cache folder and opens that file.
 */
#include "help_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QtDebug>

#include "language.h"

namespace kv {

void open_help_page(const QString& resource_template) {
    QString lang = current_language(QStringLiteral("lang"));
    // With a template ending in help_%1.html and language fr, help_fr.html is tried first, and
    // help_en.html is used when that file is absent.
    if (!QFile::exists(resource_template.arg(lang))) lang = QStringLiteral("en");
    QFile source(resource_template.arg(lang));
    if (!source.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open help file for language" << lang << "with template"
                   << resource_template << "resulting in" << source.fileName();
        return;
    }
    QString html = QString::fromUtf8(source.readAll());
    html.replace(QLatin1String("StXrg"), QLatin1String("Strg"));
    html.replace(QLatin1String("CtXrl"), QLatin1String("Ctrl"));

    // A folder of the user's own, not a predictable name in the shared temporary folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString name = QStringLiteral("/%1_help_%2.html")
                             .arg(QCoreApplication::applicationName().toLower().remove(' '), lang);
    QSaveFile target(folder + name);
    // Each step runs only if the one before it succeeded: an empty cache path, a folder that
    // cannot be made or a file that cannot be opened all leave written false.
    bool written = !folder.isEmpty() && QDir().mkpath(folder) && target.open(QIODevice::WriteOnly);
    if (written) {
        QTextStream out(&target);
        out.setCodec("UTF-8");
        out << html;
        out.flush();
        // QSaveFile replaces the target only on commit, so a failed write leaves any earlier page
        // as it was.
        written = out.status() == QTextStream::Ok && target.commit();
    }
    if (!written) {
        qWarning() << "Could not write the help page" << target.fileName();
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(target.fileName()));
}

}  // namespace kv
