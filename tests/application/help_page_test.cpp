/*
 * Tests for opening the help page: the page for the stored language is copied from its resource
 * template into a file under the user's cache folder, and that file's URL is opened. The fixture
 * points XDG_CACHE_HOME at a temporary folder and clears the stored settings, and catcher records
 * the URLs each test reads back. One test covers paths that hold URL characters, and two cover
 * failures that must open nothing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "help_page.h"
#include "url_catcher.h"

namespace {

// Returns a placeholder text in place of an error, so a file that cannot be opened still gives a
// value to compare.
QString read_utf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// Points the user's cache folder somewhere else for one test.
class help_page : public ::testing::Test {
protected:
    // Settings are cleared on both sides of each test, so a stored "lang" never carries over from
    // one test to the next.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        saved_cache = qgetenv("XDG_CACHE_HOME");
        QSettings().clear();
    }
    void TearDown() override {
        qputenv("XDG_CACHE_HOME", saved_cache);
        QSettings().clear();
    }
    void use_cache(const QString& folder) { qputenv("XDG_CACHE_HOME", folder.toUtf8()); }

    QTemporaryDir root;
    QByteArray saved_cache;
    url_catcher catcher{QStringLiteral("file")};
};

}  // namespace

// With "de" stored, the German template is chosen, and its copy lands under the cache folder and
// the organisation and application folders, not in the temporary folder. It is compared byte for
// byte with its resource.
TEST_F(help_page, written_in_the_users_folder_and_opened_by_its_file_url) {
    use_cache(root.path() + "/cache");
    QSettings().setValue("lang", "de");
    kv::open_help_page(":/help/index_%1.html");

    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl url = catcher.urls[0];
    EXPECT_TRUE(url.isLocalFile());
    const QString path = url.toLocalFile();
    EXPECT_EQ(path, root.path() + "/cache/Korvane/Quorvel v2/quorvelv2_help_de.html");
    EXPECT_FALSE(path.startsWith(QDir::tempPath() + "/quorvel"));
    EXPECT_EQ(read_utf8(path), read_utf8(":/help/index_de.html"));
    EXPECT_TRUE(read_utf8(path).contains(QStringLiteral("<h1>Hilfe</h1>")));
}

// "fr" has no template of its own, so the English page is written and opened instead.
TEST_F(help_page, language_without_template_gets_the_english_page) {
    use_cache(root.path() + "/cache");
    QSettings().setValue("lang", "fr");
    kv::open_help_page(":/help/index_%1.html");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith("/quorvelv2_help_en.html"));
    EXPECT_TRUE(read_utf8(catcher.urls[0].toLocalFile()).contains("<h1>Help</h1>"));
}

// When text is parsed as a URL, '#' starts a fragment, '?' starts a query and "%20" is read as an
// escaped space. toLocalFile giving back each folder exactly shows the URL keeps them as parts of
// the path.
TEST_F(help_page, url_keeps_paths_with_url_characters) {
    for (const char* odd : {"a#b", "c?d", "e%20f", "g h"}) {
        SCOPED_TRACE(odd);
        // Cleared on each pass, so the size check counts only this folder's URL.
        catcher.urls.clear();
        const QString folder = root.path() + "/" + QString::fromLatin1(odd);
        use_cache(folder);
        kv::open_help_page(":/help/index_%1.html");
        ASSERT_EQ(catcher.urls.size(), 1);
        const QString path = catcher.urls[0].toLocalFile();
        EXPECT_EQ(path, folder + "/Korvane/Quorvel v2/quorvelv2_help_en.html");
        EXPECT_TRUE(QFile::exists(path));
    }
}

// The cache "folder" is a regular file, so no folder can be made beneath it, the page cannot be
// written, and nothing is opened.
TEST_F(help_page, page_that_cannot_be_written_is_not_opened) {
    QFile blocker(root.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    use_cache(blocker.fileName());
    kv::open_help_page(":/help/index_%1.html");
    EXPECT_TRUE(catcher.urls.isEmpty());
}

// A template that does not exist opens no URL and does not even create the cache folder.
TEST_F(help_page, missing_template_opens_nothing) {
    use_cache(root.path() + "/cache");
    kv::open_help_page(":/help/missing_%1.html");
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_FALSE(QDir(root.path() + "/cache").exists());
}
