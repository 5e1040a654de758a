/*
 * Tests for kv::message_box, the wrappers around QMessageBox. Before each call, a callback is
 * registered with kv::test::answer_modal. When the box opens, that callback records what the box
 * shows and then clicks a standard button or rejects the box. The tests cover the returned button,
 * icons, captions, default buttons, the style sheets, optional debug logging through
 * message_box::log_results, and the parent and window flags of the box.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "kv/widgets/message_box.h"
#include "qt_test.h"

using kv::message_box;

namespace {

// What the active box showed when it was answered.
struct seen_box {
    QString title;
    QString text;
    // -1 stays if the callback never ran.
    int icon = -1;
    int buttons = 0;  // mask of the standard buttons shown
    int default_button = 0;
    QStringList captions;  // in ascending flag order
    QString sheet;
    QString icon_label_sheet;
};

// Answers the next box: clicks the button `click`, or rejects the box when click is 0.
void answer_box(int click, seen_box* seen) {
    // ASSERT_NE inside the lambda only returns from the lambda, so a missing box leaves the rest
    // of seen unfilled.
    kv::test::answer_modal([click, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = int(box->standardButtons());
        // Standard buttons are single bits, so shifting from Ok up to RestoreDefaults visits each
        // one. Captions therefore come in flag order, which puts Yes, YesToAll, No, NoToAll in
        // that order.
        for (int flag = QMessageBox::Ok; flag <= QMessageBox::RestoreDefaults; flag <<= 1) {
            if (QAbstractButton* b = box->button(QMessageBox::StandardButton(flag)))
                seen->captions << b->text();
        }
        // Records the default button as its standard-button flag, or 0 when there is none.
        seen->default_button =
            box->defaultButton() ? int(box->standardButton(box->defaultButton())) : 0;
        seen->sheet = box->styleSheet();
        // Finds the icon label that QMessageBox builds, by its object name.
        if (auto* label = box->findChild<QLabel*>("qt_msgboxex_icon_label"))
            seen->icon_label_sheet = label->styleSheet();
        if (click) {
            box->button(QMessageBox::StandardButton(click))->click();
        } else {
            box->reject();
        }
    });
}

// Short names for the button flags used in the tables below.
const int ok = QMessageBox::Ok, yes = QMessageBox::Yes, no = QMessageBox::No,
          cancel = QMessageBox::Cancel, yes_all = QMessageBox::YesToAll,
          no_all = QMessageBox::NoToAll;

}  // namespace

TEST(message_box, returns_the_button_that_closed_it) {
    struct box_case {
        const char* name;
        std::function<int()> run;
        int click;  // 0: closed without a button
        int icon;
        int buttons;
        int result;
        QStringList captions;
    };
    // Closing a box without a button returns Cancel, even when no Cancel is shown. The yes/no
    // variants return Yes or No whatever captions they show. A mask of 0 still shows the Ok that
    // QMessageBox adds.
    const box_case cases[] = {
        {"information Ok",
         [] { return message_box::information(nullptr, "T", "X", ok, 0); },
         ok,
         QMessageBox::Information,
         ok,
         ok,
         {"OK"}},
        {"question Yes of Yes|No",
         [] { return message_box::question(nullptr, "T", "X", yes | no, 0); },
         yes,
         QMessageBox::Question,
         yes | no,
         yes,
         {"&Yes", "&No"}},
        {"warning No",
         [] { return message_box::warning(nullptr, "T", "X", yes | no, 0); },
         no,
         QMessageBox::Warning,
         yes | no,
         no,
         {"&Yes", "&No"}},
        {"critical closed",
         [] { return message_box::critical(nullptr, "T", "X", ok, 0); },
         0,
         QMessageBox::Critical,
         ok,
         cancel,
         {"OK"}},
        {"show with a given icon",
         [] { return message_box::show(nullptr, QMessageBox::Warning, "T", "X", ok | cancel, 0); },
         cancel,
         QMessageBox::Warning,
         ok | cancel,
         cancel,
         {"OK", "Cancel"}},
        {"question_yes_no: Yes whatever its text",
         [] { return message_box::question_yes_no(nullptr, "T", "X", "Restart", "Later", yes); },
         yes,
         QMessageBox::Question,
         yes | no,
         yes,
         {"Restart", "Later"}},
        {"question_yes_no closed: Cancel though it has none",
         [] { return message_box::question_yes_no(nullptr, "T", "X", "Restart", "Later", yes); },
         0,
         QMessageBox::Question,
         yes | no,
         cancel,
         {"Restart", "Later"}},
        {"critical_yes_no No",
         [] { return message_box::critical_yes_no(nullptr, "T", "X", "Y", "N", 0); },
         no,
         QMessageBox::Critical,
         yes | no,
         no,
         {"Y", "N"}},
        {"question_yes_no_cancel Cancel",
         [] { return message_box::question_yes_no_cancel(nullptr, "T", "X", "Y", "N", "C", 0); },
         cancel,
         QMessageBox::Question,
         yes | no | cancel,
         cancel,
         {"Y", "N", "C"}},
        {"question_yes_all_no_all NoToAll",
         [] {
             return message_box::question_yes_all_no_all(nullptr, "T", "X", "Y", "N", "YA", "NA",
                                                         0);
         },
         no_all,
         QMessageBox::Question,
         yes | yes_all | no | no_all,
         no_all,
         {"Y", "YA", "N", "NA"}},
        {"question_yes_all_no_all YesToAll",
         [] {
             return message_box::question_yes_all_no_all(nullptr, "T", "X", "Y", "N", "YA", "NA",
                                                         0);
         },
         yes_all,
         QMessageBox::Question,
         yes | yes_all | no | no_all,
         yes_all,
         {"Y", "YA", "N", "NA"}},
        {"mask 0: the Ok that Qt adds",
         [] { return message_box::information(nullptr, "T", "X", 0, 0); },
         ok,
         QMessageBox::Information,
         ok,
         ok,
         {"OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen_box seen;
        // The answer must be registered before run, because run does not return until the box is
        // closed.
        answer_box(c.click, &seen);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(seen.title, "T");
        EXPECT_EQ(seen.text, "X");
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.captions, c.captions);
    }
}

TEST(message_box, default_button_table) {
    struct default_case {
        int buttons;
        int default_button;
        int chosen;  // 0: no explicit default
    };
    // Without an explicit default, the box picks Ok, Retry or Save when shown, and picks nothing
    // for Yes|No. An explicit default outside the mask, such as Ok for Yes|No, also gives none.
    const default_case cases[] = {
        {ok | cancel, 0, ok},
        {yes | no, 0, 0},
        {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, 0, QMessageBox::Retry},
        {QMessageBox::Save | QMessageBox::Open, 0, QMessageBox::Save},
        {yes | no, no, no},
        {yes | no, ok, 0},
        {ok | cancel, cancel, cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        SCOPED_TRACE(c.default_button);
        seen_box seen;
        answer_box(0, &seen);
        message_box::question(nullptr, "T", "X", c.buttons, c.default_button);
        EXPECT_EQ(seen.default_button, c.chosen);
    }
}

TEST(message_box, style_sheets) {
    seen_box seen;
    answer_box(ok, &seen);
    message_box::warning(nullptr, "T", "X", ok, 0);
    EXPECT_EQ(seen.sheet,
              "* {background-color: rgb(47,47,47);color: rgb(198,213,210); }/*QAbstractButton { "
              "background-color: rgb(36,36,36);background-image: none;border-image: none; }*/"
              "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; "
              "padding-bottom: 0.25ex; border-style:none;border-width:3px;border-image:url(:/gui/"
              "button/dark_normal.png) 3 stretch;}QAbstractButton::pressed{border-style:none;"
              "border-width:3px;border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}"
              "QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:rgba(129,"
              "136,133,50%);}");
    // The length is checked as well, so any extra characters would fail the test.
    EXPECT_EQ(seen.sheet.size(), 566);
    EXPECT_EQ(seen.icon_label_sheet,
              "background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);");
}

TEST(message_box, logs_results_when_asked) {
    // The handler is a lambda with no captures so it can convert to QtMessageHandler, so it
    // collects into a static list instead.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // Only debug messages in the default category are kept, which filters out Qt's own
            // categorised logging.
            if (type == QtDebugMsg && QByteArray(context.category) == "default") lines << message;
        });
    seen_box seen;
    answer_box(no, &seen);
    // This call and the next come before log_results is set, so neither may add a line.
    message_box::question_yes_no(nullptr, "Title", "Text \xc3\xa4", "Sure", "Nope", yes);
    answer_box(0, &seen);
    message_box::information(nullptr, "Info", "Closed", ok, 0);
    message_box::log_results = true;
    answer_box(no, &seen);
    // The logged line shows the title, the text and the caption of the clicked button, "Nope". A
    // box closed without a button logs "Cancel".
    message_box::question_yes_no(nullptr, "Title", QString::fromUtf8("Text \xc3\xa4"), "Sure",
                                 "Nope", yes);
    answer_box(0, &seen);
    message_box::information(nullptr, "Info", "Closed", ok, 0);
    message_box::log_results = false;
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, (QStringList{QString::fromUtf8("MessageBox \"Title\" \"Text \xc3\xa4\": Nope"),
                                  "MessageBox \"Info\" \"Closed\": Cancel"}));
}

TEST(message_box, parent_and_window_flags) {
    QWidget parent;
    seen_box seen;
    Qt::WindowFlags flags;
    QWidget* box_parent = nullptr;
    // Clicks Ok so the box closes, after reading the flags and parent while it is open.
    kv::test::answer_modal([&](QWidget* modal) {
        flags = modal->windowFlags();
        box_parent = modal->parentWidget();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(message_box::information(&parent, "T", "X", ok, 0), ok);
    EXPECT_EQ(box_parent, &parent);
    // The box must be a dialog, parented to the given widget and carrying the fixed-size dialog
    // hint.
    EXPECT_TRUE(flags & Qt::Dialog);
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
}
