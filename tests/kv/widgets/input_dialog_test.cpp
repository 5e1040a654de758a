/*
 * Tests the modal kv::input_dialog helpers: get_int, get_double, get_item, get_multiline_text and
 * get_text. Each call blocks, so answer() must be called first; it registers a handler through
 * kv::test::answer_modal that records what the next dialog shows into seen_dialog, runs an
 * optional editing step on the editor, and clicks Ok or Cancel. The tests check the returned value
 * and the ok flag on both paths, the button captions, and the exact dark and flat style sheets
 * together with the removal of the context-help button.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "kv/widgets/input_dialog.h"
#include "qt_test.h"

namespace dialog = kv::input_dialog;

namespace {

// What the active dialog showed when it was answered.
struct seen_dialog {
    QString title;
    QString label;
    QString sheet;
    QString ok_caption;
    QString cancel_caption;
    // Kept so that tests can check whether the context-help hint is gone from the dialog.
    Qt::WindowFlags flags;
};

// Answers the next input dialog: enter() types into its editor, then Ok or Cancel is clicked.
void answer(std::function<void(QInputDialog*)> enter, bool accept, seen_dialog* seen) {
    kv::test::answer_modal([enter, accept, seen](QWidget* modal) {
        auto* d = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(d, nullptr);
        auto* buttons = d->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        seen->title = d->windowTitle();
        seen->label = d->labelText();
        seen->sheet = d->styleSheet();
        seen->ok_caption = buttons->button(QDialogButtonBox::Ok)->text();
        seen->cancel_caption = buttons->button(QDialogButtonBox::Cancel)->text();
        seen->flags = d->windowFlags();
        if (enter) enter(d);
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

// Wraps an editing step for one editor type. The visibility check makes sure the step acts on the
// editor the dialog shows for its mode, not one that is merely present among its children.
template <typename Editor>
std::function<void(QInputDialog*)> edit(std::function<void(Editor*)> typing) {
    return [typing](QInputDialog* d) {
        Editor* editor = d->findChild<Editor*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        typing(editor);
    };
}

}  // namespace

TEST(input_dialog, returns_the_entered_value_or_the_cancelled_one) {
    seen_dialog seen;
    bool ok = false;

    // Accepting returns the entered 42 and sets ok.
    answer(edit<QSpinBox>([](QSpinBox* s) { s->setValue(42); }), true, &seen);
    EXPECT_EQ(dialog::get_int(nullptr, "Count", "How many?", 5, 0, 100, 1, &ok), 42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen.title, "Count");
    EXPECT_EQ(seen.label, "How many?");

    // The editor must start at the given value and carry the given maximum and step; 42 is typed
    // before Cancel to show that cancelling discards it.
    answer(edit<QSpinBox>([](QSpinBox* s) {
               EXPECT_EQ(s->value(), 5);
               EXPECT_EQ(s->maximum(), 100);
               EXPECT_EQ(s->singleStep(), 7);
               s->setValue(42);
           }),
           false, &seen);
    // Cancelling returns the initial value 5, not the typed 42, and clears ok.
    EXPECT_EQ(dialog::get_int(nullptr, "Count", "How many?", 5, 0, 100, 7, &ok), 5);
    EXPECT_FALSE(ok);

    answer(edit<QDoubleSpinBox>([](QDoubleSpinBox* s) {
               EXPECT_EQ(s->decimals(), 2);
               s->setValue(2.5);
           }),
           true, &seen);
    EXPECT_DOUBLE_EQ(dialog::get_double(nullptr, "T", "L", 1.25, 0, 10, 2, &ok), 2.5);
    EXPECT_TRUE(ok);
    answer(nullptr, false, &seen);
    // Cancelling get_double also returns the initial value.
    EXPECT_DOUBLE_EQ(dialog::get_double(nullptr, "T", "L", 1.25, 0, 10, 2, &ok), 1.25);
    EXPECT_FALSE(ok);

    const QStringList items{"small", "medium", "large"};
    answer(edit<QComboBox>([](QComboBox* c) {
               EXPECT_EQ(c->currentText(), "medium");
               EXPECT_FALSE(c->isEditable());
               c->setCurrentIndex(2);
           }),
           true, &seen);
    // Index 1 preselects "medium", and false makes the combo box read-only.
    EXPECT_EQ(dialog::get_item(nullptr, "T", "L", items, 1, false, &ok), "large");
    EXPECT_TRUE(ok);
    answer(nullptr, false, &seen);
    // Cancelling returns the preselected item, even with editing allowed.
    EXPECT_EQ(dialog::get_item(nullptr, "T", "L", items, 1, true, &ok), "medium");
    // An index outside 0..2, such as -1 or 3, selects nothing, so cancelling returns an empty
    // string.
    for (const int current : {-1, 3}) {
        answer(nullptr, false, &seen);
        EXPECT_EQ(dialog::get_item(nullptr, "T", "L", items, current, false, &ok), "");
    }
    answer(edit<QComboBox>([](QComboBox* c) { c->setEditText("huge"); }), true, &seen);
    // With editing allowed, text not in the list is returned as typed.
    EXPECT_EQ(dialog::get_item(nullptr, "T", "L", items, 0, true, &ok), "huge");

    answer(edit<QPlainTextEdit>([](QPlainTextEdit* e) {
               EXPECT_EQ(e->toPlainText(), "one");
               e->setPlainText("one\ntwo");
           }),
           true, &seen);
    EXPECT_EQ(dialog::get_multiline_text(nullptr, "T", "L", "one", &ok), "one\ntwo");
    EXPECT_TRUE(ok);
    answer(nullptr, false, &seen);
    // Unlike get_int and get_double, cancelling the text dialogs returns an empty string rather
    // than the initial text.
    EXPECT_EQ(dialog::get_multiline_text(nullptr, "T", "L", "one", &ok), "");
    EXPECT_FALSE(ok);

    // The echo mode and initial text given to get_text must reach the line edit.
    answer(edit<QLineEdit>([](QLineEdit* e) {
               EXPECT_EQ(e->echoMode(), QLineEdit::Password);
               EXPECT_EQ(e->text(), "old");
               e->setText("secret");
           }),
           true, &seen);
    EXPECT_EQ(dialog::get_text(nullptr, "T", "L", QLineEdit::Password, "old", &ok), "secret");
    EXPECT_TRUE(ok);
    answer(nullptr, false, &seen);
    EXPECT_EQ(dialog::get_text(nullptr, "T", "L", QLineEdit::Normal, "old", &ok), "");
    EXPECT_FALSE(ok);
    // Without ok the result alone tells.
    answer(nullptr, true, &seen);
    // Accepting without changes returns the initial text.
    EXPECT_EQ(dialog::get_text(nullptr, "T", "L", QLineEdit::Normal, "kept"), "kept");
}

TEST(input_dialog, button_captions) {
    seen_dialog seen;
    answer(nullptr, true, &seen);
    // The two last arguments replace the Ok and Cancel captions.
    dialog::get_text(nullptr, "T", "L", QLineEdit::Normal, "", nullptr, Qt::WindowFlags(),
                     Qt::ImhNone, "Rename", "Keep");
    EXPECT_EQ(seen.ok_caption, "Rename");
    EXPECT_EQ(seen.cancel_caption, "Keep");

    answer(nullptr, true, &seen);
    // Empty captions leave the default captions in place.
    dialog::get_text(nullptr, "T", "L", QLineEdit::Normal, "", nullptr, Qt::WindowFlags(),
                     Qt::ImhNone, "", "");
    EXPECT_EQ(seen.ok_caption, "OK");
    EXPECT_EQ(seen.cancel_caption, "Cancel");
}

TEST(input_dialog, dark_and_flat_style_sheets) {
    const QString dark = QStringLiteral(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: "
        "rgb(198,213,210); }"
        "/*QAbstractButton { background-color: rgb(99,99,99); }*/"
        "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; "
        "padding-bottom: 0.25ex; "
        "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 "
        "stretch;}"
        "QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "dark_pressed.png) 3 stretch;}"
        "QAbstractButton::hover{color:#f0f0f0;}"
        "QAbstractButton::disabled{color:rgba(129,136,133,50%);}"
        "QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); }"
        "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-"
        "background-color:rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border: "
        "1px solid rgb(99,99,99);selection-color:#000;}"
        "QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:"
        "rgb(200,210,200);background-color:rgb(36,36,36);border: 1px solid "
        "rgb(99,99,99);selection-color:#000;}"
        "QComboBox QAbstractItemView::item{padding-left:0.5em;}"
        "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);border-width:"
        "0px;border-left:1px solid rgb(99,99,99);}"
        "QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}"
        "QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"
        "QScrollBar:vertical{border: none; background-color:rgb(47,47,47); width:11px; margin: 0px "
        "0px 0px 0px; }"
        "QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; background: "
        "rgb(0,0,0); min-height: 20px;}"
        "QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
        "bottom; subcontrol-origin: margin;}"
        "QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; "
        "subcontrol-origin: margin;}");
    const QString flat = QStringLiteral(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: "
        "rgb(198,213,210); }"
        "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; "
        "padding-bottom: 0.25ex; border:none;}"
        "QAbstractButton::pressed{border-style:none;border:none;}"
        "QAbstractButton::hover{color:#f0f0f0;}"
        "QAbstractButton::disabled{color:rgba(129,136,133,50%);}"
        "QLineEdit "
        "{background:rgb(38,38,38);color:rgb(220,220,220);border:none;selection-background-color:"
        "rgb(198,213,210);selection-color:#000;}"
        "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-"
        "background-color:rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border:"
        "none;selection-color:#000;color:rgb(160,160,160);}"
        "QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:"
        "rgb(200,210,200);background-color:rgb(36,36,36);border:none;selection-color:#000;color:"
        "rgb(198,213,210);}"
        "QComboBox QAbstractItemView::item{padding-left:0.5em;}"
        "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);border:none;}"
        "QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}"
        "QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"
        "QScrollBar:vertical{border: none; background-color:rgb(47,47,47); width:11px; margin: 0px "
        "0px 0px 0px; }"
        "QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; background: "
        "rgb(0,0,0); min-height: 20px;}"
        "QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
        "bottom; subcontrol-origin: margin;}"
        "QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; "
        "subcontrol-origin: margin;}");
    // The sizes check the expected literals themselves, so an accidental edit to a literal fails
    // here before the comparisons.
    ASSERT_EQ(dark.size(), 1858);
    ASSERT_EQ(flat.size(), 1682);

    seen_dialog seen;
    answer(nullptr, true, &seen);
    // The dark sheet is the default, and the context-help hint passed in must be stripped from the
    // dialog's flags.
    dialog::get_int(nullptr, "T", "L", 1, 0, 9, 1, nullptr, Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(seen.sheet, dark);
    EXPECT_FALSE(seen.flags & Qt::WindowContextHelpButtonHint);

    // flat_style is shared state; it is reset right after the call and before the check, so a
    // failing check cannot leave later dialogs flat.
    dialog::flat_style = true;
    answer(nullptr, true, &seen);
    dialog::get_int(nullptr, "T", "L", 1, 0, 9, 1);
    dialog::flat_style = false;
    EXPECT_EQ(seen.sheet, flat);

    QDialog plain(nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    // The apply functions also work on any QDialog: they set the sheet and clear the help hint.
    dialog::apply_flat_style(&plain);
    EXPECT_EQ(plain.styleSheet(), flat);
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowContextHelpButtonHint);
    // Equality with the dark sheet shows that applying a style replaces the previous sheet rather
    // than appending to it.
    dialog::apply_dark_style(&plain);
    EXPECT_EQ(plain.styleSheet(), dark);
}
