/*
 * Tests the information text that kv::application_information builds and the Ctrl+Shift+G shortcut
 * that shows it in a message box. The head pattern covers the fixed start of the text, and each
 * test adds what it expects after it.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include "box_answerer.h"
#include "kv/foundation/build_info.h"
#include "system_information.h"

namespace {

// The Build line has the compiler's date form: a three-letter month, a space-padded day, the year
// and a clock time. Exactly three component lines follow, each with a seven-digit lowercase hex
// version.
const char* const head =
    R"(^OS: .+\nABI: \S+\ngcc Version: \d+\.\d+\.\d+.*\n\nApplication: Quorvel v2\n)"
    R"(Version: 2\.1\.0\nBuild: [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d\n\n)"
    R"((Component: \S+\tVersion: [0-9a-f]{7}\n){3})";

// This is a search, not a whole-string match, so callers append "$" to pin the end.
bool matches(const QString& text, const QString& regex) {
    return QRegularExpression(regex).match(text).hasMatch();
}

}  // namespace

TEST(system_information, text_names_system_compiler_application_and_components) {
    const QString text = kv::application_information({});
    EXPECT_TRUE(matches(text, QString(head) + "$")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("gcc Version: " __VERSION__ "\n")));
    EXPECT_TRUE(text.contains("ABI: " + QSysInfo::buildAbi() + "\n"));
    EXPECT_TRUE(text.endsWith(QString::fromStdString(kv::build_info::components_text())));
    EXPECT_TRUE(text.contains("Component: application\t"));
}

TEST(system_information, extra_lines_follow_a_blank_line_in_label_order) {
    // Extra lines follow sorted by label, so Alpha comes before Zoom although it is given second;
    // "100%1" must come out unchanged.
    const QString text = kv::application_information({{"Zoom", "100%1"}, {"Alpha", "a"}});
    EXPECT_TRUE(matches(text, QString(head) + "\nAlpha:\t\ta\nZoom:\t\t100%1\n$"))
        << text.toStdString();
}

TEST(system_information, shortcut_works_from_any_window_with_its_own_parent) {
    QWidget owner;
    const QMap<QString, QString> extra{{"Key", "value"}};
    kv::install_info_shortcut(&owner, extra);
    owner.show();
    QWidget other;
    other.show();

    for (QWidget* active : {&owner, &other}) {
        SCOPED_TRACE(active == &owner ? "owner" : "other window");
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active));
        box_answerer ok(QMessageBox::Ok);
        QTest::keyClick(active, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(ok.seen);
        EXPECT_EQ(ok.title, "Application Information");
        EXPECT_EQ(ok.text, kv::application_information(extra));
        // The box keeps the owner as its parent even while the other window is active.
        EXPECT_EQ(ok.parent, &owner);
    }
}
