#pragma once

#include <QInputDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace kv {

// Dark single-value input dialogs. Each runs a QInputDialog modally, stores in *ok (when
// given) whether it was accepted and returns the entered value, or its cancelled result.
namespace input_dialog {

// When true, the dialogs take the flat style sheet in place of the dark one.
extern bool flat_style;

// Clear the context-help button and set the dark (flat) sheet.
void apply_dark_style(QDialog* dialog);
void apply_flat_style(QDialog* dialog);

// Cancelled: the given value.
double get_double(QWidget* parent, const QString& title, const QString& label, double value,
                  double min, double max, int decimals, bool* ok = nullptr,
                  Qt::WindowFlags flags = Qt::WindowFlags());

// Cancelled: the given value.
int get_int(QWidget* parent, const QString& title, const QString& label, int value, int min,
            int max, int step, bool* ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

// Cancelled: the item at current, or an empty text when current is not a position of items.
QString get_item(QWidget* parent, const QString& title, const QString& label,
                 const QStringList& items, int current, bool editable, bool* ok = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags(),
                 Qt::InputMethodHints hints = Qt::ImhNone);

// Cancelled: an empty text.
QString get_multiline_text(QWidget* parent, const QString& title, const QString& label,
                           const QString& text, bool* ok = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags(),
                           Qt::InputMethodHints hints = Qt::ImhNone);

// Cancelled: an empty text. Empty button texts keep Qt's own captions.
QString get_text(QWidget* parent, const QString& title, const QString& label,
                 QLineEdit::EchoMode mode, const QString& text, bool* ok = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags(),
                 Qt::InputMethodHints hints = Qt::ImhNone, const QString& ok_text = QString(),
                 const QString& cancel_text = QString());

}  // namespace input_dialog
}  // namespace kv
