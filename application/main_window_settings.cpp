// The window's settings: load, save, the output-folder check and the controls that write them.
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>

#include <iostream>

#include "batch_road.h"
#include "kv/widgets/fader.h"
#include "main_window.h"

namespace {

QString pictures_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

}  // namespace

// save_settings returns at once while loading_settings is set, so a slot that fires from one of
// these setters writes nothing back before every field holds its stored value.
void MainWindow::load_settings() {
    loading_settings = true;
    QSettings s;
    save_dir->setText(s.value(QStringLiteral("save_dir"), pictures_folder()).toString());
    const int dir = s.value(QStringLiteral("rb_dir"), 0).toInt();
    // Any stored number other than 0 or 1 selects the chosen folder: 5 or -1 both check rb_dir[2].
    rb_dir[dir == 0 ? 0 : dir == 1 ? 1 : 2]->setChecked(true);
    // Any nonzero value selects custom, so 1 and 7 both check rb_settings[1].
    rb_settings[s.value(QStringLiteral("rb_settings"), 0).toInt() != 0 ? 1 : 0]->setChecked(true);
    cb_folder_auto->setChecked(s.value(QStringLiteral("cb_folder_auto"), false).toBool());
    // The fields' own texts: a size such as 12.5 (percent) is kept as typed.
    res_x->setText(s.value(QStringLiteral("res_x"), 1500).toString());
    res_y->setText(s.value(QStringLiteral("res_y"), 1500).toString());
    // The fader and the text field both read the one stored integer, so they start out agreeing.
    quality_fader->set_value(s.value(QStringLiteral("quality"), 90).toInt(), true);
    quality->setText(s.value(QStringLiteral("quality"), 90).toString());
    suffix->setText(s.value(QStringLiteral("suffix"), QStringLiteral("_<size>")).toString());
    rb_res[s.value(QStringLiteral("rb_res"), 0).toInt() != 0 ? 1 : 0]->setChecked(true);
    loading_settings = false;
}

void MainWindow::save_settings() {
    // Slots called while settings load would otherwise store fields that are still being filled.
    if (loading_settings) return;
    QSettings s;
    s.setValue(QStringLiteral("save_dir"), save_dir->text());
    // The same encoding that load_settings reads: subfolder 1, chosen folder 2, source folder 0.
    s.setValue(QStringLiteral("rb_dir"), rb_dir[1]->isChecked()   ? 1
                                         : rb_dir[2]->isChecked() ? 2
                                                                  : 0);
    s.setValue(QStringLiteral("rb_settings"), rb_settings[1]->isChecked() ? 1 : 0);
    s.setValue(QStringLiteral("res_x"), res_x->text());
    s.setValue(QStringLiteral("res_y"), res_y->text());
    s.setValue(QStringLiteral("cb_folder_auto"), cb_folder_auto->isChecked());
    // Quality is taken from the fader and not from the text field, and the cast truncates: 87.6 is
    // stored as 87.
    s.setValue(QStringLiteral("quality"), static_cast<int>(quality_fader->current_value()));
    s.setValue(QStringLiteral("suffix"), suffix->text());
    s.setValue(QStringLiteral("rb_res"), rb_res[1]->isChecked() ? 1 : 0);
}

bool MainWindow::check_output_folder() {
    const QString folder = save_dir->text();
    // An existing folder leaves the field alone; only empty text or a path that is missing falls
    // through.
    if (!folder.isEmpty() && QDir().exists(folder)) return false;
    const QString pictures = pictures_folder();
    // An unmounted drive, say: outputs for the chosen folder land elsewhere from now on. Where
    // they go beside their sources, the change is the field's alone.
    if (!folder.isEmpty() && folder != pictures && rb_dir[2]->isChecked())
        std::cerr << "The output folder " << escaped_name(folder.toStdString())
                  << " does not exist; the Pictures folder " << escaped_name(pictures.toStdString())
                  << " takes its place." << std::endl;
    // Only the field changes here; nothing is saved, so the caller decides whether to store it.
    save_dir->setText(pictures);
    return true;
}

// An unchecked call changes no labels and only saves, so the other mode's slot does the
// relabelling.
void MainWindow::pixel_mode_slot(bool checked) {
    if (checked) {
        rb_settings[1]->setText(QStringLiteral(" X:"));
        unit_label->setText(QStringLiteral("Y:"));
        res_y->show();
    }
    save_settings();
}

void MainWindow::percent_mode_slot(bool checked) {
    if (checked) {
        rb_settings[1]->setText(QString());
        unit_label->setText(QStringLiteral("%"));
        res_y->hide();
    }
    save_settings();
}

// The fader's float is truncated for the field: 74.9 shows as "74".
void MainWindow::quality_fader_moved(float value) {
    quality->setText(QString::number(static_cast<int>(value)));
    save_settings();
}

void MainWindow::quality_edited_slot() {
    bool ok = false;
    const int value = quality->text().toInt(&ok);
    // Text that is no number, or 0, resets both controls to 90: "abc" gives 90, while "150" or
    // "-5" is passed to the fader as typed.
    if (ok && value != 0) {
        quality_fader->set_value(static_cast<float>(value), true);
    } else {
        quality_fader->set_value(90, true);
        quality->setText(QStringLiteral("90"));
    }
    save_settings();
}

void MainWindow::save_settings_slot() {
    save_settings();
}
