/*
 * Builds the settings dialog, whose only field is a combo box of the interface languages, and the
 * check that runs after it closes. The box opens on the language current_language reports and
 * writes each later choice under "lang" through language_changed. ask_restart_on_language_change
 * then compares that stored value with the one the caller noted before the dialog opened.
 */
#include "dialog_settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <QCoreApplication>

#include "kv/widgets/combobox.h"
#include "kv/widgets/dialog_sheets.h"
#include "kv/widgets/message_box.h"
#include "kv/widgets/small_widgets.h"
#include "language.h"

namespace {

// The constructor replaces %1 with an empty string, so the rule styles the object named kv--panel
// with a 3-pixel border taken from border.png.
const char* const panel_style =
    "#kv--panel%1 {border-style:solid; border-width:3px; "
    "border-image:url(:/gui/panel/border%1.png) 3 stretch;}";

}  // namespace

dialog_settings::dialog_settings() : QDialog(nullptr) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(tr("Settings"));
    setStyleSheet(QStringLiteral("color: rgb(198,213,210);"));

    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* form = new QFormLayout;
    form->setContentsMargins(20, 20, 20, 20);

    auto* language = new kv::combobox(this);
    language->ignore_wheel = false;
    language->setStyleSheet(
        kv::dialog_sheets::dark_combo_box(QStringLiteral("color:rgb(198,213,210);")) +
        kv::dialog_sheets::arrow_tool_tip_scroll_bar());
    language->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    language->setMaxVisibleItems(5);
    language->setMinimumWidth(100);
    form->addRow(new QLabel(tr("Language:"), this), language);

    // Selected before the connection, so that building the dialog stores nothing.
    const bool german = kv::current_language(QStringLiteral("lang")) == QLatin1String("de");
    // Only de selects German: a stored code such as fr falls to English in the box while fr stays
    // stored.
    language->setCurrentIndex(
        language->findData(german ? QStringLiteral("de") : QStringLiteral("en")));
    // The lambda reads the code from the item's data, not its text, so the stored value is de or
    // en.
    connect(language, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, language](int) { language_changed(language->currentData().toString()); });
    setLayout(outer);

    auto* panel = new kv::panel(nullptr);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->setSpacing(0);
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("kv--panel"));
    auto* frame_layout = new QVBoxLayout(frame);
    // The 3-pixel margins keep the form inside the 3-pixel border image that the panel style
    // draws.
    frame_layout->setContentsMargins(3, 3, 3, 3);
    frame_layout->setSpacing(0);
    auto* content = new QWidget;
    content->setLayout(form);
    frame_layout->addWidget(content, 1);
    panel_layout->addWidget(frame, 1);
    panel->setStyleSheet(QString::fromLatin1(panel_style).replace(QLatin1String("%1"), QString()));
    outer->addWidget(panel, 0);

    // Taken after every widget is placed, so the dialog is fixed at the size its layout asks for.
    setFixedSize(sizeHint());
}

void dialog_settings::language_changed(const QString& code) {
    settings.setValue(QStringLiteral("lang"), code);
}

namespace kv {

bool ask_restart_on_language_change(QWidget* parent, const QString& previous_language) {
    // An unchanged language means nothing to ask, and the caller keeps running.
    if (current_language(QStringLiteral("lang")) == previous_language) return false;
    const int answer = message_box::question_yes_no(
        parent, QObject::tr("Application language changed"),
        QObject::tr("The application language has been changed.\nThe application needs to be "
                    "restarted to use the new language."),
        QObject::tr("Continue working"), QObject::tr("Quit now"), QMessageBox::Yes);
    // Only a QMessageBox::No answer quits; the default Yes and any other result keep the
    // application running.
    if (answer != QMessageBox::No) return false;
    // quit() ends the event loop only once control returns to it, so the caller still runs after
    // this and learns from true that the application is closing.
    QCoreApplication::quit();
    return true;
}

}  // namespace kv
