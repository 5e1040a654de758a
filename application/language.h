#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

namespace kv {

// Two-letter codes of the languages the toolkit knows by name.
const QMap<QLocale::Language, QString>& language_codes();
// The languages the user interface offers: German, English.
const QList<QLocale>& supported_languages();

// The stored language under settings_key, else the system language when the interface offers
// it, else "en".
QString current_language(const QString& settings_key);
QString current_language(const QString& settings_key, const QLocale& system_locale);

// The code of the locale's language, or an empty string.
QString language_code(const QLocale& locale);

// Moves the settings store into "$PUBLIC/<organisation>/<application>.ini" when that file
// exists, for every user of the machine.
void use_device_global_configuration();

}  // namespace kv
