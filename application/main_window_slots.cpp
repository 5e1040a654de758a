// The window's buttons: header (settings, about, help), output folder and Cancel.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QSettings>
#include <QUrl>

#include "dialog_settings.h"
#include "help_page.h"
#include "kv/widgets/buttons.h"
#include "kv/widgets/dialog_about.h"
#include "language.h"
#include "main_window.h"

// The dialog sits in its own scope, so it is destroyed before the current language is compared
// with the one read before it opened.
void MainWindow::open_settings_slot() {
    const QString previous = kv::current_language(QStringLiteral("lang"));
    {
        dialog_settings dialog;
        dialog.exec();
    }
    kv::ask_restart_on_language_change(this, previous);
}

void MainWindow::open_about_slot() {
    kv::dialog_about about(
        this, true, QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}"), 97, 10);
    about.default_3rdparty_libs(true, true);
    about.exec_centered(this);
}

void MainWindow::open_help_slot() {
    kv::open_help_page(QStringLiteral(":/help/index_%1.html"));
}

void MainWindow::choose_folder_slot() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select directory"), save_dir->text());
    // A cancelled dialog returns empty text, and the field and settings stay as they were.
    if (folder.isEmpty()) return;
    save_dir->setText(folder);
    save_settings();
}

void MainWindow::open_folder_slot() {
    // Read from the settings on each click, so the folder is whatever was stored last.
    last_output_folder = QSettings().value(QStringLiteral("dir_last_file")).toString();
    open_output_folder();
}

void MainWindow::open_output_folder() {
    const QString folder = rb_dir[2]->isChecked() ? save_dir->text() : last_output_folder;
    // A local URL keeps "#", "%" and the like as parts of the path.
    if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::cancel_slot() {
    // The flag starts true and is true whenever no job runs, so a click then, or a second click,
    // does nothing.
    if (stop_flag) return;
    stop_flag = true;
    cancel_button->setText(tr("Please wait..."));
    // The repaint and event pass show "Please wait..." at once, before the file in hand is
    // finished.
    repaint();
    QCoreApplication::processEvents();
}
