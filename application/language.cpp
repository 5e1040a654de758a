/*
 * Decides the interface language code: a value stored in the settings wins, then the system
 * language if the interface offers it, then English. It can also move the settings store to a
 * machine-wide INI file.
 */
#include "language.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QtDebug>

namespace kv {

const QMap<QLocale::Language, QString>& language_codes() {
    static const QMap<QLocale::Language, QString> codes{
        {QLocale::English, QStringLiteral("en")},
        {QLocale::French, QStringLiteral("fr")},
        {QLocale::German, QStringLiteral("de")},
        {QLocale::Korean, QStringLiteral("kr")},
    };
    return codes;
}

const QList<QLocale>& supported_languages() {
    static const QList<QLocale> languages{QLocale(QLocale::German), QLocale(QLocale::English)};
    return languages;
}

QString current_language(const QString& settings_key) {
    return current_language(settings_key, QLocale::system());
}

QString current_language(const QString& settings_key, const QLocale& system_locale) {
    const QString stored = QSettings().value(settings_key).toString();
    // A stored code is returned unchecked, even one outside supported_languages.
    if (!stored.isEmpty()) return stored;
    const QLocale::Language lang = system_locale.language();
    const bool offered =
        std::any_of(supported_languages().begin(), supported_languages().end(),
                    [lang](const QLocale& locale) { return locale.language() == lang; });
    // A code is used only when the language is both named in language_codes and offered: a French
    // system gives "en", a German one gives "de".
    if (language_codes().contains(lang) && offered) return language_codes().value(lang);
    return language_codes().value(QLocale::English);
}

QString language_code(const QLocale& locale) {
    return language_codes().value(locale.language());
}

void use_device_global_configuration() {
    const QString root = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PUBLIC"));
    if (root.isEmpty()) return;
    const QString ini = root + "/" + QCoreApplication::organizationName() + "/" +
                        QCoreApplication::applicationName() + ".ini";
    if (!QFile::exists(ini)) return;
    qInfo("Using device global configuration from '%s'", ini.toUtf8().constData());
    // Both scopes point at the same root, and the INI default makes QSettings objects built
    // without arguments use it. Objects that already exist keep their old location.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, root);
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

}  // namespace kv
