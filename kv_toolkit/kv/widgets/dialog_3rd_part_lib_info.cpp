/*
 * Builds the modal notice box that lists outside libraries. The constructor adds a heading naming
 * the application and a Qt entry, and each add call then appends one block built by create_layout.
 * Licence texts are read from their resource when the block is built. Because exec freezes the
 * size, every entry must be added before exec is called.
 */
#include "kv/widgets/dialog_3rd_part_lib_info.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kv {

namespace {
// The licence text ends at the first zero byte.
QString read_license(const QString& path) {
    QFile file(path);
    // A resource that cannot be opened is not an error: the message takes the licence's place in
    // the text view.
    if (!file.open(QIODevice::ReadOnly)) return "Could not open license text resource at " + path;
    QByteArray bytes = file.readAll();
    file.close();
    // Everything from the first zero byte on is dropped; with no zero byte the whole file is kept.
    const int end = bytes.indexOf('\0');
    if (end >= 0) bytes.truncate(end);
    return QString::fromUtf8(bytes);
}
}  // namespace

QVBoxLayout* dialog_3rd_part_lib_info::lib_info::create_layout() const {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* name_label = new QLabel(name);
    name_label->setStyleSheet("font-size:14px; font-weight:bold;");
    layout->addWidget(name_label);
    auto* description_label = new QLabel(description);
    description_label->setStyleSheet("font-size:12px;");
    layout->addWidget(description_label);
    // Entries without a licence resource get only the name and notice labels.
    if (!license_resource.isEmpty()) {
        auto* text = new QTextEdit(read_license(license_resource));
        text->setReadOnly(true);
        layout->addWidget(text);
    }
    return layout;
}

dialog_3rd_part_lib_info::dialog_3rd_part_lib_info(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About 3rd party libraries"));
    setStyleSheet("QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}");
    main_layout = new QVBoxLayout;
    main_layout->setContentsMargins(20, 10, 20, 10);
    main_layout->setSpacing(10);
    setLayout(main_layout);

    auto* heading = new QLabel(tr("%1 uses the following open source and/or 3rd party libraries:")
                                   .arg(QGuiApplication::applicationDisplayName()));
    heading->setStyleSheet("font-size:16px;");
    main_layout->addWidget(heading);

    // Added in the constructor, so the Qt entry always comes before any entry passed to add.
    add({"Qt " QT_VERSION_STR,
         tr("This software dynamically links to Qt which is licensed under the LGPL license.\nThe "
            "source code for Qt SDK can be found at https://download.qt.io."),
         QString()});
}

void dialog_3rd_part_lib_info::add(const lib_info& info) {
    main_layout->addLayout(info.create_layout(), 0);
}

int dialog_3rd_part_lib_info::exec() {
    setFixedSize(sizeHint());
    return QDialog::exec();
}

}  // namespace kv
