/*
 * Builds dark-styled modal QMessageBox dialogs and reports which standard button closed them.
 * Every static helper ends in run_box, which creates a box with no buttons, lets set_buttons add
 * the masked buttons and pick the default, relabels some of them, then calls run. run executes the
 * dialog and maps the clicked button back to its standard flag, or to Cancel when none was
 * clicked. It writes a debug line when the shared log_results switch is on. Relabelling must
 * follow set_buttons, since button() finds only buttons already added.
 */
#include "kv/widgets/message_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtDebug>

#include "kv/widgets/dialog_sheets.h"

namespace kv {

// Shared by every box in the process; off unless a caller sets it.
bool message_box::log_results = false;

namespace {

// Built once on first use as a function-local static and reused for every box; the box colours
// come first, followed by the two sheets from dialog_sheets.
const QString& box_sheet() {
    static const QString sheet = QStringLiteral(
                                     "* {background-color: rgb(47,47,47);color: rgb(198,213,210); }"
                                     "/*QAbstractButton { background-color: rgb(36,36,36);"
                                     "background-image: none;border-image: none; }*/") +
                                 dialog_sheets::dark_buttons() + dialog_sheets::button_states();
    return sheet;
}

// Standard buttons are single-bit flags, so doubling from Ok up to RestoreDefaults visits each one
// in ascending order.
constexpr int first_standard_button = QMessageBox::Ok;
constexpr int last_standard_button = QMessageBox::RestoreDefaults;

// Pairs a standard button with its new caption; text refers to the caller's string, which stays
// alive because run_box finishes the whole dialog inside the call.
struct replaced_texts {
    QMessageBox::StandardButton button;
    const QString& text;
};

// A replacement for a button that is not in the mask finds no button and is skipped.
int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            int buttons, int default_button, std::initializer_list<replaced_texts> texts) {
    message_box box(icon, title, text, QMessageBox::NoButton, parent);
    box.set_buttons(buttons, default_button);
    for (const replaced_texts& t : texts) {
        if (QAbstractButton* b = box.button(t.button)) b->setText(t.text);
    }
    return box.run();
}

}  // namespace

message_box::message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                         int buttons, QWidget* parent)
    : QMessageBox(icon, title, text, QMessageBox::StandardButtons(buttons), parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setStyleSheet(box_sheet());
}

message_box::~message_box() = default;

// Example: mask Ok|Cancel with default_button 0 adds Ok, finds its accept role and makes it the
// default, then adds Cancel without checking it because a default now exists. A default_button
// that is not in the mask leaves no default set here.
void message_box::set_buttons(int buttons, int default_button) {
    // The icon label is found by Qt's internal object name; when it is absent, only the buttons
    // are set.
    if (QLabel* icon_label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon_label->setStyleSheet(QStringLiteral(
            "background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);"));
    QDialogButtonBox* button_box = findChild<QDialogButtonBox*>();
    for (int flag = first_standard_button; flag <= last_standard_button; flag <<= 1) {
        if (!(buttons & flag)) continue;
        QPushButton* added = addButton(QMessageBox::StandardButton(flag));
        if (!added || defaultButton()) continue;
        // The role is read from the box's inner QDialogButtonBox when one is found, else from
        // QMessageBox itself.
        const bool accepts = button_box
                                 ? button_box->buttonRole(added) == QDialogButtonBox::AcceptRole
                                 : buttonRole(added) == QMessageBox::AcceptRole;
        if (default_button == 0 ? accepts : flag == default_button) setDefaultButton(added);
    }
}

// Returns the standard flag, not the caption: a Yes relabelled by question_yes_no still returns
// QMessageBox::Yes, while the logged line shows the caption the user saw.
int message_box::run() {
    const int r = QDialog::exec();
    // Rejected without a click (Qt gives 0 then, no clicked button) counts as closed.
    QAbstractButton* clicked = clickedButton();
    const bool closed = r == -1 || !clicked;
    if (log_results) {
        const QString button = closed ? QStringLiteral("Cancel") : clicked->text();
        qDebug("MessageBox \"%s\" \"%s\": %s", windowTitle().toUtf8().constData(),
               this->text().toUtf8().constData(), button.toUtf8().constData());
    }
    return closed ? int(QMessageBox::Cancel) : int(standardButton(clicked));
}

// Keeps the standard captions; the four named helpers below differ from it only in the icon.
int message_box::show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text, int buttons, int default_button) {
    return run_box(parent, icon, title, text, buttons, default_button, {});
}

int message_box::information(QWidget* parent, const QString& title, const QString& text,
                             int buttons, int default_button) {
    return show(parent, QMessageBox::Information, title, text, buttons, default_button);
}

int message_box::question(QWidget* parent, const QString& title, const QString& text, int buttons,
                          int default_button) {
    return show(parent, QMessageBox::Question, title, text, buttons, default_button);
}

int message_box::warning(QWidget* parent, const QString& title, const QString& text, int buttons,
                         int default_button) {
    return show(parent, QMessageBox::Warning, title, text, buttons, default_button);
}

int message_box::critical(QWidget* parent, const QString& title, const QString& text, int buttons,
                          int default_button) {
    return show(parent, QMessageBox::Critical, title, text, buttons, default_button);
}

int message_box::question_yes_no(QWidget* parent, const QString& title, const QString& text,
                                 const QString& yes_text, const QString& no_text,
                                 int default_button) {
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   default_button, {{QMessageBox::Yes, yes_text}, {QMessageBox::No, no_text}});
}

int message_box::critical_yes_no(QWidget* parent, const QString& title, const QString& text,
                                 const QString& yes_text, const QString& no_text,
                                 int default_button) {
    return run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Yes | QMessageBox::No,
                   default_button, {{QMessageBox::Yes, yes_text}, {QMessageBox::No, no_text}});
}

int message_box::question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                        const QString& yes_text, const QString& no_text,
                                        const QString& cancel_text, int default_button) {
    return run_box(parent, QMessageBox::Question, title, text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, default_button,
                   {{QMessageBox::Yes, yes_text},
                    {QMessageBox::No, no_text},
                    {QMessageBox::Cancel, cancel_text}});
}

int message_box::question_yes_all_no_all(QWidget* parent, const QString& title, const QString& text,
                                         const QString& yes_text, const QString& no_text,
                                         const QString& yes_all_text, const QString& no_all_text,
                                         int default_button) {
    // The buttons come out in flag order Yes, YesToAll, No, NoToAll, not in the order of the
    // caption list, because set_buttons walks the mask by ascending flag.
    return run_box(
        parent, QMessageBox::Question, title, text,
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll,
        default_button,
        {{QMessageBox::Yes, yes_text},
         {QMessageBox::No, no_text},
         {QMessageBox::YesToAll, yes_all_text},
         {QMessageBox::NoToAll, no_all_text}});
}

}  // namespace kv
