/*
 * Tests kv::dialog_3rd_part_lib_info, the dialog that lists libraries. It starts with a heading
 * and a Qt entry. add appends lib_info entries; a non-empty third field names a licence text,
 * which is shown in a read-only view, or an error line if the file cannot be opened. exec fixes
 * the dialog to its size hint, and the modal runs are answered by a callback given to
 * kv::test::answer_modal.
 */
#include "kv/widgets/dialog_3rd_part_lib_info.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "qt_print.h"
#include "qt_test.h"

namespace {

// Collects the texts of all labels found recursively by findChildren, in the order it returns
// them.
QStringList label_texts(QWidget& w) {
    QStringList texts;
    for (auto* l : w.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

TEST(dialog_3rd_part_lib_info, heading_and_qt_entry) {
    // The heading uses the application display name, so one is set first.
    QGuiApplication::setApplicationDisplayName("Quorvel");
    kv::dialog_3rd_part_lib_info box;
    EXPECT_EQ(box.windowTitle(), "About 3rd party libraries");
    EXPECT_EQ(box.styleSheet(), "QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}");
    EXPECT_EQ(label_texts(box),
              (QStringList{"Quorvel uses the following open source and/or 3rd party libraries:",
                           "Qt " QT_VERSION_STR,
                           "This software dynamically links to Qt which is licensed under the LGPL "
                           "license.\nThe source code for Qt SDK can be found at "
                           "https://download.qt.io."}));
    // With no entries added, no licence view exists, because the Qt entry has none.
    EXPECT_TRUE(box.findChildren<QTextEdit*>().isEmpty());
    auto* layout = qobject_cast<QVBoxLayout*>(box.layout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->contentsMargins(), QMargins(20, 10, 20, 10));
    EXPECT_EQ(layout->spacing(), 10);
}

TEST(dialog_3rd_part_lib_info, licence_text_views) {
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.txt");
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds 23 bytes of text, a NUL byte and a tail. The view is expected to show only
    // the part before the NUL, decoded as UTF-8.
    file.write(QByteArray("Permission is granted\xc3\xa4", 23) + QByteArray(1, '\0') +
               "hidden tail");
    file.close();
    const QString missing = dir.filePath("missing.txt");

    struct licence_case {
        QString resource;
        QString shown;
    };
    const licence_case cases[] = {
        {cut, QString::fromUtf8("Permission is granted\xc3\xa4")},
        {missing, "Could not open license text resource at " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource.toStdString());
        kv::dialog_3rd_part_lib_info box;
        // One entry with a resource path adds exactly one text view.
        box.add({"Lib", "Notice", c.resource});
        const auto views = box.findChildren<QTextEdit*>();
        ASSERT_EQ(views.size(), 1);
        EXPECT_EQ(views[0]->toPlainText(), c.shown);
        EXPECT_TRUE(views[0]->isReadOnly());
    }
}

TEST(dialog_3rd_part_lib_info, entry_layout) {
    const kv::dialog_3rd_part_lib_info::lib_info info{"Name", "Line 1\nLine 2", ""};
    // The caller owns the returned layout. unique_ptr frees it if an assertion returns early, and
    // release hands it, with its labels, to a widget at the end.
    std::unique_ptr<QVBoxLayout> layout(info.create_layout());
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layout->spacing(), 5);
    ASSERT_EQ(layout->count(), 2);
    // The name label comes first and the description second; the empty resource adds nothing.
    auto* name = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    auto* description = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
    ASSERT_TRUE(name && description);
    EXPECT_EQ(name->text(), "Name");
    EXPECT_EQ(name->styleSheet(), "font-size:14px; font-weight:bold;");
    EXPECT_EQ(description->text(), "Line 1\nLine 2");
    EXPECT_EQ(description->styleSheet(), "font-size:12px;");
    QWidget owner;  // takes the labels over
    owner.setLayout(layout.release());
}

TEST(dialog_3rd_part_lib_info, exec_fixes_the_size_hint_with_all_entries) {
    kv::dialog_3rd_part_lib_info box;
    box.add({"One", "first", ""});
    box.add({"Two", "second\nwith two lines", ""});
    QSize hint, fixed_min, fixed_max;
    // The callback runs inside exec's event loop, so it sees the size limits that exec set.
    kv::test::answer_modal([&](QWidget*) {
        hint = box.sizeHint();
        fixed_min = box.minimumSize();
        fixed_max = box.maximumSize();
        box.accept();
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    // Minimum and maximum both equal the hint, so the dialog cannot be resized.
    EXPECT_EQ(fixed_min, hint);
    EXPECT_EQ(fixed_max, hint);

    // The slot exec() of the meta-object runs the same override.
    int result = -1;
    kv::test::answer_modal([&](QWidget*) { box.reject(); });
    // invokeMethod returns false if no exec slot is found. The dialog's result is written through
    // Q_RETURN_ARG.
    EXPECT_TRUE(QMetaObject::invokeMethod(&box, "exec", Q_RETURN_ARG(int, result)));
    EXPECT_EQ(result, QDialog::Rejected);
}

}  // namespace
