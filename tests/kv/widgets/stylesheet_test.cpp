/*
 * Checks kv::qt::stylesheet parsing and writing, and update_style_sheet, by comparing a widget's
 * sheet string after each call with an exact expected string.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "kv/widgets/stylesheet.h"

namespace {

// The widget starts with "color:green;", and none of the expected outputs keeps it, so apply is
// expected to replace the sheet rather than merge into it.
QString applied(const QString& text) {
    QWidget widget;
    widget.setStyleSheet("color:green;");
    kv::qt::stylesheet(text).apply(&widget);
    return widget.styleSheet();
}

}  // namespace

// Declarations come out sorted by name, with the last value winning for a repeated name. Pieces
// with no name, no value or no colon are dropped, and a missing final ';' is added. Names are
// compared with their spaces, so "color " and "color" are kept as two entries, "color" first.
TEST(stylesheet, merge_table) {
    const std::pair<const char*, const char*> cases[] = {
        {"b:2;a:1;", "a:1;b:2;"},
        {"a:1;a:2;", "a:2;"},
        {"border-image:url(:/gui/button/dark_normal.png) 3 stretch;",
         "border-image:url(:/gui/button/dark_normal.png) 3 stretch;"},
        {"", ""},
        {";;:x;y:;nothing;", ""},
        {"QLabel{color:red;}", "QLabel{color:red;"},
        {"color:red"
         "font-size:20px;",
         "color:redfont-size:20px;"},
        {"color :red;color:blue;", "color:blue;color :red;"},
        {" a: 1 ;", " a: 1 ;"},
        {"font-size:12px;color:red;font-size:20px;", "color:red;font-size:20px;"},
        {"a:1", "a:1;"},
        {"f\xc3\xbc:\xc3\xa4;", "f\xc3\xbc:\xc3\xa4;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(applied(QString::fromUtf8(c.first)), QString::fromUtf8(c.second));
    }
}

// Bare declarations are written first, then each non-empty selector block followed by a newline;
// set merges into the declarations already parsed.
TEST(stylesheet, selector_blocks_are_written_after_bare_declarations) {
    kv::qt::stylesheet sheet("b:2;");
    sheet.selectors["QLabel"]["color"] = "red";
    sheet.selectors["QAbstractButton"];  // empty: not written
    sheet.set("a:1;");
    QWidget widget;
    sheet.apply(&widget);
    EXPECT_EQ(widget.styleSheet(), "a:1;b:2;QLabel{color:red;}\n");
}

// A name already in the sheet has its value replaced in place and new names are appended. For a
// repeated name only the first occurrence changes: "a:1;a:2;" with "a:3;" gives "a:3;a:2;".
TEST(update_style_sheet, merge_table) {
    struct update_case {
        const char* sheet;
        const char* declarations;
        const char* out;
    };
    const update_case cases[] = {
        {"border:none;margin:2px 2px 2px 2px;",
         "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);",
         "border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;"},
        {"border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;",
         "border:none;margin:2px 2px 2px 2px;", "border:none;margin:2px 2px 2px 2px;"},
        {"a:1;b:2;", "a:1;b:3;c:4;", "a:1;b:3;c:4;"},
        {"color:red;", "border:none", "color:red;border:none;"},
        {"background-color:red;", "color:blue;", "background-color:blue;"},
        {"a:1;a:2;", "a:3;", "a:3;a:2;"},
        {"", "a:1;", "a:1;"},
        {"x:1;a:2", "a:3;", "x:1;a:3;"},
        {"a:1;", "bare;a:2;", "a:2;bare;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " <- " + c.declarations);
        QWidget widget;
        widget.setStyleSheet(c.sheet);
        QString declarations = c.declarations;
        kv::qt::update_style_sheet(&widget, declarations);
        EXPECT_EQ(widget.styleSheet(), c.out);
        // The declarations string is taken by reference and comes back ending in ';'.
        EXPECT_TRUE(declarations.endsWith(';'));
    }
}

// An empty declarations string leaves the widget's sheet exactly as it was and gets no ';' added.
TEST(update_style_sheet, empty_declarations_leave_the_widget_alone) {
    QWidget widget;
    widget.setStyleSheet("a:1");
    QString none;
    kv::qt::update_style_sheet(&widget, none);
    EXPECT_EQ(widget.styleSheet(), "a:1");
    EXPECT_TRUE(none.isEmpty());
}
