/*
 * Wraps QInputDialog in functions that ask for a number, an item or text in the toolkit's dark or
 * flat sheet. Each public function hands run a set_up lambda that fills the dialog and a read
 * function that takes the answer. run picks the sheet from flat_style at the time of the call and
 * runs the dialog modally. It returns either the read value or the value the caller gave for
 * cancellation. The two sheets are assembled from dialog_sheets pieces on first use and kept.
 */
#include "kv/widgets/input_dialog.h"

#include <QDialog>

#include "kv/widgets/dialog_sheets.h"

namespace kv {
namespace input_dialog {

// A global switch read by every call; changing it affects only dialogs opened afterwards.
bool flat_style = false;

namespace {

// A base rule for every widget; the more specific rules later in each sheet override it.
const QString all_widgets = QStringLiteral(
    "* {background: none;background-color: rgb(47,47,47);border-image: none;"
    "color: rgb(198,213,210); }");

const QString& dark_sheet() {
    // Built once, on the first dark dialog, and reused.
    static const QString sheet =
        all_widgets + QStringLiteral("/*QAbstractButton { background-color: rgb(99,99,99); }*/") +
        dialog_sheets::dark_buttons() + dialog_sheets::button_states() +
        QStringLiteral(
            "QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); }") +
        dialog_sheets::dark_combo_box(QString()) + dialog_sheets::arrow_tool_tip_scroll_bar();
    return sheet;
}

const QString& flat_sheet() {
    static const QString sheet =
        all_widgets +
        QStringLiteral(
            "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; "
            "padding-bottom: 0.25ex; border:none;}"
            "QAbstractButton::pressed{border-style:none;border:none;}") +
        dialog_sheets::button_states() +
        QStringLiteral(
            "QLineEdit {background:rgb(38,38,38);color:rgb(220,220,220);border:none;"
            "selection-background-color:rgb(198,213,210);selection-color:#000;}"
            "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;"
            "selection-background-color:rgb(200,210,200);font-size:12px;"
            "background-color:rgb(36,36,36);border:none;selection-color:#000;"
            "color:rgb(160,160,160);}"
            "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;"
            "selection-background-color:rgb(200,210,200);background-color:rgb(36,36,36);"
            "border:none;selection-color:#000;color:rgb(198,213,210);}") +
        dialog_sheets::combo_item_padding() +
        QStringLiteral(
            "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);"
            "border:none;}") +
        dialog_sheets::arrow_tool_tip_scroll_bar();
    return sheet;
}

void apply_sheet(QDialog* dialog, const QString& sheet) {
    // Both styles drop the context help button from the title bar.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->setStyleSheet(sheet);
}

// Styles the dialog, sets title and label, runs set_up and the dialog; the result is read
// from the accepted dialog, else the cancelled value is returned.
template <typename T, typename SetUp, typename Read>
T run(QWidget* parent, Qt::WindowFlags flags, const QString& title, const QString& label, bool* ok,
      SetUp set_up, Read read, T cancelled,
      QInputDialog::InputDialogOptions options = QInputDialog::InputDialogOptions()) {
    // On the stack, so it is destroyed when run returns, after read has taken the answer.
    QInputDialog dialog(parent, flags);
    if (flat_style) {
        apply_flat_style(&dialog);
    } else {
        apply_dark_style(&dialog);
    }
    // Empty options leave the dialog's own defaults.
    if (options) dialog.setOptions(options);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // set_up runs after the title and label and before exec, so it can set range, value and mode.
    set_up(dialog);
    const int r = dialog.exec();
    // ok is optional; when given, it tells accepted (exec returned non-zero) from cancelled.
    if (ok) *ok = r != 0;
    return r != 0 ? read(dialog) : cancelled;
}

QString text_value(QInputDialog& dialog) {
    return dialog.textValue();
}

}  // namespace

void apply_dark_style(QDialog* dialog) {
    apply_sheet(dialog, dark_sheet());
}

void apply_flat_style(QDialog* dialog) {
    apply_sheet(dialog, flat_sheet());
}

double get_double(QWidget* parent, const QString& title, const QString& label, double value,
                  double min, double max, int decimals, bool* ok, Qt::WindowFlags flags) {
    // A cancelled dialog returns the starting value.
    return run(
        parent, flags, title, label, ok,
        [&](QInputDialog& d) {
            d.setDoubleDecimals(decimals);
            d.setDoubleRange(min, max);
            d.setDoubleValue(value);
        },
        [](QInputDialog& d) { return d.doubleValue(); }, value);
}

int get_int(QWidget* parent, const QString& title, const QString& label, int value, int min,
            int max, int step, bool* ok, Qt::WindowFlags flags) {
    // A cancelled dialog returns the starting value.
    return run(
        parent, flags, title, label, ok,
        [&](QInputDialog& d) {
            d.setIntRange(min, max);
            d.setIntValue(value);
            d.setIntStep(step);
        },
        [](QInputDialog& d) { return d.intValue(); }, value);
}

QString get_item(QWidget* parent, const QString& title, const QString& label,
                 const QStringList& items, int current, bool editable, bool* ok,
                 Qt::WindowFlags flags, Qt::InputMethodHints hints) {
    // An index outside the list preselects nothing and leaves the text empty; the same item is
    // returned on cancel.
    const QString current_item =
        current >= 0 && current < items.size() ? items.at(current) : QString();
    return run(
        parent, flags, title, label, ok,
        [&](QInputDialog& d) {
            d.setComboBoxItems(items);
            d.setTextValue(current_item);
            d.setComboBoxEditable(editable);
            d.setInputMethodHints(hints);
        },
        text_value, current_item);
}

QString get_multiline_text(QWidget* parent, const QString& title, const QString& label,
                           const QString& text, bool* ok, Qt::WindowFlags flags,
                           Qt::InputMethodHints hints) {
    // The plain-text-edit option lets the dialog take several lines; cancel gives an empty string.
    return run(
        parent, flags, title, label, ok,
        [&](QInputDialog& d) {
            d.setTextValue(text);
            d.setInputMethodHints(hints);
        },
        text_value, QString(), QInputDialog::UsePlainTextEditForTextInput);
}

QString get_text(QWidget* parent, const QString& title, const QString& label,
                 QLineEdit::EchoMode mode, const QString& text, bool* ok, Qt::WindowFlags flags,
                 Qt::InputMethodHints hints, const QString& ok_text, const QString& cancel_text) {
    return run(
        parent, flags, title, label, ok,
        [&](QInputDialog& d) {
            d.setTextValue(text);
            d.setTextEchoMode(mode);
            d.setInputMethodHints(hints);
            // Button captions change only when a non-empty text is given.
            if (!ok_text.isEmpty()) d.setOkButtonText(ok_text);
            if (!cancel_text.isEmpty()) d.setCancelButtonText(cancel_text);
        },
        text_value, QString());
}

}  // namespace input_dialog
}  // namespace kv
