#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kv {

// Dark modal message boxes. Every static function runs a box and returns the standard
// button that closed it (Cancel for a box closed without a button).
class message_box : public QMessageBox {
public:
    message_box(QMessageBox::Icon icon, const QString& title, const QString& text, int buttons,
                QWidget* parent);
    ~message_box() override;

    // Styles the icon label, adds the buttons of the mask in ascending flag order and makes
    // default_button the default (0: the first button of the accept role).
    void set_buttons(int buttons, int default_button);
    int run();

    static int show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text, int buttons, int default_button);
    static int information(QWidget* parent, const QString& title, const QString& text, int buttons,
                           int default_button);
    static int question(QWidget* parent, const QString& title, const QString& text, int buttons,
                        int default_button);
    static int warning(QWidget* parent, const QString& title, const QString& text, int buttons,
                       int default_button);
    static int critical(QWidget* parent, const QString& title, const QString& text, int buttons,
                        int default_button);
    static int question_yes_no(QWidget* parent, const QString& title, const QString& text,
                               const QString& yes_text, const QString& no_text, int default_button);
    static int critical_yes_no(QWidget* parent, const QString& title, const QString& text,
                               const QString& yes_text, const QString& no_text, int default_button);
    static int question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                      const QString& yes_text, const QString& no_text,
                                      const QString& cancel_text, int default_button);
    static int question_yes_all_no_all(QWidget* parent, const QString& title, const QString& text,
                                       const QString& yes_text, const QString& no_text,
                                       const QString& yes_all_text, const QString& no_all_text,
                                       int default_button);

    // When true, every box writes "MessageBox "<title>" "<text>": <button>" as a debug line.
    static bool log_results;
};

}  // namespace kv
