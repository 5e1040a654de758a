/*
 * Tests how the language is chosen and whether the translation catalogues are built in. The stored
 * "lang" setting decides when it is present; otherwise the system locale is mapped to a code and
 * kept only if it is supported. The German catalogues are loaded from the resources and checked
 * against sample texts and against the toolkit's dialogs. The fixture clears the settings before
 * and after each test so that a stored choice never leaks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "kv/widgets/dialog_3rd_part_lib_info.h"
#include "kv/widgets/dialog_about.h"
#include "language.h"

namespace {

class language : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

}  // namespace

// German in any country gives "de". French and Korean have codes but are not among the supported
// languages, and Japanese has no code, so all three fall back to "en".
TEST_F(language, system_locale_decides_while_nothing_is_stored) {
    struct row {
        QLocale system;
        const char* code;
    };
    const row rows[] = {
        {QLocale(QLocale::German, QLocale::Germany), "de"},
        {QLocale(QLocale::German, QLocale::Austria), "de"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QLocale::French, QLocale::France), "en"},  // has a code, but is not offered
        {QLocale(QLocale::Korean), "en"},
        {QLocale(QLocale::Japanese), "en"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.system.name().toStdString());
        EXPECT_EQ(kv::current_language("lang", r.system), QLatin1String(r.code));
    }
}

// The stored value comes back unchecked, even "fr", which is not supported. The one-argument form
// reads the same key.
TEST_F(language, stored_choice_wins_as_it_is_stored) {
    QSettings().setValue("lang", "de");
    EXPECT_EQ(kv::current_language("lang", QLocale(QLocale::English)), "de");
    QSettings().setValue("lang", "fr");
    EXPECT_EQ(kv::current_language("lang", QLocale(QLocale::German)), "fr");
    EXPECT_EQ(kv::current_language("lang"), "fr");
}

// Codes are chosen by language alone, ignoring the country, and a language without a code gives an
// empty string. The supported list holds German first, then English.
TEST_F(language, codes_by_locale) {
    EXPECT_EQ(kv::language_code(QLocale(QLocale::Korean)), "kr");
    EXPECT_EQ(kv::language_code(QLocale(QLocale::German, QLocale::Switzerland)), "de");
    EXPECT_EQ(kv::language_code(QLocale(QLocale::French)), "fr");
    EXPECT_EQ(kv::language_code(QLocale(QLocale::Japanese)), "");
    ASSERT_EQ(kv::supported_languages().size(), 2);
    EXPECT_EQ(kv::supported_languages()[0].language(), QLocale::German);
    EXPECT_EQ(kv::supported_languages()[1].language(), QLocale::English);
}

TEST(translations, application_catalogue_is_compiled_in) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/translations/de"));
    // installTranslator does not take ownership of the translator, so this local one must be
    // removed before it goes out of scope.
    QCoreApplication::installTranslator(&translator);
    struct row {
        const char* context;
        const char* source;
        const char* german;
    };
    const row rows[] = {
        {"MainWindow", "Done", "Fertig"},
        {"MainWindow", " Default* (1500px, Q=60, Suffix=<size>)",
         " Standard* (1500px, Q=60, Suffix=<size>)"},
        {"MainWindow", " Into a subfolder: \"Quorvel\"", " Im Unterordner \"Quorvel\""},
        {"MainWindow",
         "<i>*You can send 20 pictures in one E-Mail\nwithout hesitation when you resize "
         "them\nwith the default settings.</i>",
         "<i>*Nach dem Skalieren mit den Standard-\nEinstellungen kannst du problemlos "
         "20\nBilder in einer E-Mail verschicken.</i>"},
        {"MainWindow", "%", "%"},    // untranslated: the source text shows
        {"MainWindow", "px", "px"},  // untranslated
        {"dialog_settings", "Language:", "Sprache:"},
        {"dialog_settings", "Settings", "Einstellungen"},
        {"QObject", "Done", "Done"},  // other context
    };
    // QCoreApplication::translate returns the source text when a context has no entry, which is
    // why the untranslated rows and the "QObject" row expect the source unchanged.
    for (const row& r : rows) {
        SCOPED_TRACE(r.source);
        EXPECT_EQ(QCoreApplication::translate(r.context, r.source), QString::fromUtf8(r.german));
    }
    QCoreApplication::removeTranslator(&translator);
}

TEST(translations, toolkit_catalogues_are_compiled_in) {
    QTranslator german;
    ASSERT_TRUE(german.load(":/translations/toolkit_de"));
    // QTranslator::translate is called directly, so a missing entry gives an empty string rather
    // than the source text; the "Version:" check below relies on this.
    EXPECT_EQ(german.translate("QObject", "Fatal error"), "Nicht behebbarer Fehler");
    EXPECT_EQ(german.translate("QObject", "Quit now"), "Anwendung jetzt Beenden");
    EXPECT_EQ(german.translate("kv::application_log",
                               "Failed to write the complete application logs to\n%1\n\nCould "
                               "only write %2/%3 bytes. The disk might be full."),
              QString::fromUtf8("Die Anwendungsprotokolle konnten nicht nach\n%1\ngeschrieben "
                                "werden.\n\nEs konnten nur %2 von %3 Zeichen geschrieben weden. "
                                "Möglicherweise ist die Festplatte voll."));
    EXPECT_EQ(german.translate("kv::dialog_about", "Version:"), "");  // untranslated

    // The Spanish, French and Italian toolkit catalogues must each load and hold at least these
    // two entries.
    for (const char* code : {"es", "fr", "it"}) {
        SCOPED_TRACE(code);
        QTranslator other;
        ASSERT_TRUE(other.load(QStringLiteral(":/translations/toolkit_") + code));
        EXPECT_FALSE(other.translate("kv::application_log", "Save to disk").isEmpty());
        EXPECT_FALSE(other.translate("QObject", "Fatal error").isEmpty());
    }
    // There is no English catalogue of either kind among the resources, so both loads return
    // false.
    QTranslator english;
    EXPECT_FALSE(english.load(":/translations/toolkit_en"));
    EXPECT_FALSE(english.load(":/translations/en"));
}

TEST(translations, qt_catalogue_comes_from_qt_translations_folder) {
    QTranslator qt;
    // Qt's own catalogue is loaded from Qt's installed translations folder, not from the
    // application's resources.
    ASSERT_TRUE(qt.load("qt_de", QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qt);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
    QCoreApplication::removeTranslator(&qt);
}

TEST(settings_isolation, settings_live_in_the_temporary_home) {
    QSettings settings;
    // The settings file lies under XDG_CONFIG_HOME, so the clear() calls in the fixtures touch
    // only the test's own home.
    EXPECT_TRUE(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
        << settings.fileName().toStdString();
}

// The toolkit's German catalogue matches the texts its widgets ask for.
TEST(translations, toolkit_boxes_speak_german_with_the_german_catalogue) {
    QTranslator german;
    ASSERT_TRUE(german.load(":/translations/toolkit_de"));
    // The translator is installed before the dialogs are built, so the texts they set when
    // constructed are already translated.
    QCoreApplication::installTranslator(&german);
    {
        // Each dialog lives in its own block, so it is destroyed before the translator is removed.
        kv::dialog_3rd_part_lib_info notice(nullptr);
        EXPECT_EQ(notice.windowTitle(),
                  QString::fromUtf8("Über Open Source/Drittanbieter Programmbibliotheken"));
        QStringList texts;
        for (QLabel* label : notice.findChildren<QLabel*>()) texts << label->text();
        const QString all = texts.join('\n');
        EXPECT_TRUE(
            all.contains("Die Folgenden Open Source Bibliotheken und/oder Bibliotheken "
                         "von Drittanbietern werden in Quorvel verwendet:"))
            << all.toStdString();
        EXPECT_TRUE(
            all.contains("Diese Software ist dynamisch gegen Qt gelinkt. Qt ist unter der "
                         "LGPL lizensiert.\nDer Quellcode"))
            << all.toStdString();
    }
    {
        kv::dialog_about about(nullptr, true, QString(), 97, 10);
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Über"));
        QStringList texts;
        for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(
            "Klicke hier um Informationen über Bibliotheken von Drittanbietern zu erhalten")));
        // "Version:" has no German entry, so it shows as its source text.
        EXPECT_TRUE(texts.contains("Version:"));  // untranslated
    }
    QCoreApplication::removeTranslator(&german);
}
