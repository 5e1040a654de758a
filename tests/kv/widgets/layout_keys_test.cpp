/*
 * Tests for the global layout keys in kv::qt and for how cell::set applies them. Each key is a
 * global property with an id. Assigning to a key stores the value in the key itself and returns a
 * property_list that names only that key. cell::set reads each named key's current value when it
 * runs, and applies widget effects straight away. layout::add stores a copy of the cell, and
 * add_button points cell::sender at that stored copy before running the click callback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "kv/widgets/layout.h"

using kv::qt::cell;
using kv::qt::layout;
namespace q = kv::qt;

TEST(layout_keys, ids_follow_the_order_of_the_keys) {
    // The keys are listed in the order their ids are expected to run, so the key at index i must
    // compare equal to i, from 0 up to 28.
    const kv::qt::property* keys[] = {
        &q::margin,      &q::margin_top,   &q::margin_bottom,   &q::margin_left,  &q::margin_right,
        &q::padding,     &q::padding_top,  &q::padding_bottom,  &q::padding_left, &q::padding_right,
        &q::fixed_width, &q::fixed_height, &q::fixed_size,      &q::style,        &q::frame_style,
        &q::transparent, &q::row_height,   &q::row_span,        &q::column_span,  &q::column_width,
        &q::hidden,      &q::disabled,     &q::cell_width,      &q::new_line,     &q::offset_x,
        &q::offset_y,    &q::offset,       &q::fit_widget_size, &q::fit_widget};
    for (int i = 0; i < 29; ++i) EXPECT_TRUE(*keys[i] == i) << "key " << i;
    // A copy takes an id of its own.
    const kv::qt::int_property copy(q::row_height);
    // Copying a key does not copy its id: the copy gets a new one beyond the 29 listed keys.
    EXPECT_GT(copy.id, 28);
}

// Margin and padding hold four entries; offset and fixed_size hold two.
TEST(layout_keys, list_values_are_completed_by_their_last_entry) {
    struct list_case {
        kv::qt::int_list_property* key;
        std::function<kv::qt::property_list()> assign;
        std::vector<int> out;
    };
    // A short list is filled out by repeating its last entry, so padding {4, 8} becomes {4, 8, 8,
    // 8}. A long list is cut to size, so offset {1, 2, 3} becomes {1, 2}. An empty list gives
    // zeros.
    const list_case cases[] = {
        {&q::margin, [] { return q::margin = {10}; }, {10, 10, 10, 10}},
        {&q::padding,
         [] {
             return q::padding = {4, 8};
         },
         {4, 8, 8, 8}},
        {&q::margin,
         [] {
             return q::margin = {1, 2, 3};
         },
         {1, 2, 3, 3}},
        {&q::margin,
         [] {
             return q::margin = {10, 0, 10, 0};
         },
         {10, 0, 10, 0}},
        {&q::offset, [] { return q::offset = {3}; }, {3, 3}},
        {&q::fixed_size,
         [] {
             return q::fixed_size = {23, 22};
         },
         {23, 22}},
        {&q::fixed_size, [] { return q::fixed_size = {}; }, {0, 0}},
        {&q::offset,
         [] {
             return q::offset = {1, 2, 3};
         },
         {1, 2}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        const list_case& c = cases[i];
        // The assignment yields a list naming just the key, while the value itself lands in
        // key->value.
        EXPECT_EQ(c.assign(), kv::qt::property_list{c.key});
        EXPECT_EQ(c.key->value, c.out);
    }
}

TEST(layout_keys, set_applies_entries_in_order) {
    QWidget widget;
    cell c(&widget);
    // Entries apply left to right: margin {5} sets all four sides, then margin_left = 0 overrides
    // the left side only.
    c.set(q::margin = {5}, q::margin_left = 0, q::padding = {4, 8});
    EXPECT_EQ(c.margin_top, 5);
    EXPECT_EQ(c.margin_right, 5);
    EXPECT_EQ(c.margin_bottom, 5);
    EXPECT_EQ(c.margin_left, 0);
    EXPECT_EQ(c.padding_top, 4);
    EXPECT_EQ(c.padding_right, 8);
    EXPECT_EQ(c.padding_bottom, 8);
    EXPECT_EQ(c.padding_left, 8);

    // Both entries read the key when set runs, so the cell gets whichever value was assigned
    // last (argument evaluation order decides which), not the first entry's own value.
    c.set(q::row_height = 10, q::row_height = 30);
    EXPECT_TRUE(c.row_height == 10 || c.row_height == 30);
    EXPECT_EQ(c.row_height, q::row_height.value);
    // A list names the key and carries no value of its own.
    const kv::qt::property_list early = (q::row_height = 10);
    q::row_height = 30;
    c.set(early);
    EXPECT_EQ(c.row_height, 30);

    // A one-entry offset fills both offset_x and offset_y.
    c.set(q::offset = {3}, q::column_span = 2, q::row_span = 3, q::cell_width = 7,
          q::column_width = 9);
    EXPECT_EQ(c.offset_x, 3);
    EXPECT_EQ(c.offset_y, 3);
    EXPECT_EQ(c.column_span, 2);
    EXPECT_EQ(c.row_span, 3);
    EXPECT_EQ(c.cell_width, 7);
    EXPECT_EQ(c.column_width, 9);

    // An entry that names no key is skipped.
    kv::qt::int_property stranger;
    stranger = 5;
    c.set(kv::qt::property_list{&stranger}, q::offset_y = 4);
    EXPECT_EQ(c.offset_y, 4);
}

TEST(layout_keys, widget_effects_act_at_once_and_only_with_a_widget) {
    QWidget widget;
    widget.setEnabled(true);
    cell with(&widget);
    // disabled and hidden are passed bare, without a list. fixed_size sets the widget's minimum
    // and maximum size at once, not at layout time.
    with.set(q::fixed_size = {23, 22}, q::disabled, q::hidden);
    EXPECT_EQ(widget.minimumSize(), QSize(23, 22));
    EXPECT_EQ(widget.maximumSize(), QSize(23, 22));
    EXPECT_EQ(with.fixed_width, 23);
    EXPECT_EQ(with.fixed_height, 22);
    EXPECT_FALSE(widget.isEnabled());
    EXPECT_TRUE(widget.isHidden());

    // With no widget, the sizes are still recorded, but the widget effects have nothing to act on
    // and fit_widget leaves cell_width at 0.
    cell empty;
    empty.set(q::fixed_size = {23, 22}, q::disabled, q::hidden, q::fit_widget);
    EXPECT_EQ(empty.fixed_width, 23);
    EXPECT_EQ(empty.fixed_height, 22);
    EXPECT_EQ(empty.cell_width, 0);

    QWidget sized;
    sized.resize(30, 20);
    cell fit(&sized);
    // fit_widget_size copies the widget's 30 x 20 size into fixed_width and fixed_height, while
    // fit_widget copies only its width, 30, into cell_width.
    fit.set(q::fit_widget_size);
    EXPECT_EQ(fit.fixed_width, 30);
    EXPECT_EQ(fit.fixed_height, 20);
    EXPECT_EQ(fit.cell_width, 0);
    fit.set(q::fit_widget);
    EXPECT_EQ(fit.cell_width, 30);
}

TEST(layout_keys, style_merges_and_frame_styles_append) {
    QWidget widget;
    widget.setStyleSheet("font-size:12px;color:red;");
    cell c(&widget);
    // Merging replaces the existing font-size and appends it after the entries that were kept,
    // giving "color:red;font-size:20px;".
    c.set(q::style = "font-size:20px;");
    EXPECT_EQ(widget.styleSheet(), "color:red;font-size:20px;");

    // frame_style and transparent append to the frame's sheet rather than replacing it, so
    // applying transparent twice leaves its two declarations in the sheet twice.
    c.set(q::frame_style = "border:1px;", q::transparent);
    c.set(kv::qt::property_list{&q::transparent});
    EXPECT_EQ(c.frame->styleSheet(),
              "border:1px;background-color:none;background-image:none;"
              "background-color:none;background-image:none;");

    cell empty;
    // With no widget, transparent still writes to the frame.
    empty.set(q::style = "color:blue;", q::transparent);
    EXPECT_EQ(empty.frame->styleSheet(), "background-color:none;background-image:none;");
}

TEST(layout_keys, bare_flag_and_flag_in_a_list_are_the_same) {
    cell bare;
    // A bare flag and a list naming only that flag must set new_line the same way.
    bare.set(q::row_height = 1, q::new_line);
    cell listed;
    listed.set(q::row_height = 1, kv::qt::property_list{&q::new_line});
    EXPECT_TRUE(bare.new_line);
    EXPECT_TRUE(listed.new_line);
}

TEST(layout_keys, set_after_add_changes_only_the_callers_cell) {
    QWidget parent;
    // The layout is given the parent widget on construction and installs itself on it.
    auto* lay = new layout(&parent, 0, false);
    auto* widget = new QWidget;
    cell c(widget);
    lay->add(c);
    // Row height is a plain field, so this change stays in the caller's cell. The frame and widget
    // are pointers shared with the stored copy, so the frame style and the disabled state reach it
    // too.
    c.set(q::row_height = 50, q::frame_style = "color:red;", q::disabled);
    const cell* stored = layout::cell_registry.at(widget);
    // Neither the stored cell nor the layout's row heights see the 50.
    EXPECT_EQ(stored->row_height, -1);
    EXPECT_EQ(lay->row_heights[0], 0);
    EXPECT_EQ(stored->frame->styleSheet(), "color:red;") << "the frame is shared";
    EXPECT_FALSE(widget->isEnabled());
}

TEST(layout_keys, add_button_points_sender_to_the_stored_cell) {
    QWidget parent;
    auto* lay = new layout(&parent, 0, false);
    const cell* seen = nullptr;
    QWidget* seen_widget = nullptr;
    int clicks = 0;
    // add_button stores the cell before the click, and the callback reads cell::sender to find
    // which stored cell was clicked.
    auto* button = lay->add_button(
        new QPushButton("go"),
        [&] {
            ++clicks;
            seen = cell::sender;
            seen_widget = cell::sender->cell_widget;
        },
        q::row_height = 25, q::column_width = 60, q::new_line);
    // new_line on the first button moves this one to row 1, which is why two row heights of 25 are
    // expected.
    auto* quiet = lay->add_button(new QPushButton("quiet"), nullptr, q::row_height = 25);
    EXPECT_EQ(lay->row_heights, (std::vector<int>{25, 25}));
    EXPECT_EQ(lay->column_widths[0], 60);

    button->click();
    EXPECT_EQ(clicks, 1);
    // The sender is the stored copy at column 0, row 0, not the temporary cell built inside
    // add_button.
    EXPECT_EQ(seen, &lay->cells.at(layout::position(0, 0)));
    EXPECT_EQ(seen_widget, button);
    EXPECT_EQ(cell::sender, seen) << "the sender stays after the callback";

    // A button added with a null callback runs nothing on click and leaves cell::sender as it was.
    quiet->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(cell::sender, seen);
}
