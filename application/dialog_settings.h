#pragma once

#include <QDialog>
#include <QSettings>

// The settings dialog: the user-interface language, stored under "lang" on every change.
class dialog_settings : public QDialog {
    Q_OBJECT

public:
    dialog_settings();

private:
    void language_changed(const QString& code);

    QSettings settings;
};

namespace kv {

// After the settings dialog: when the language changed, offers to quit now. True when the user
// chose to quit.
bool ask_restart_on_language_change(QWidget* parent, const QString& previous_language);

}  // namespace kv
