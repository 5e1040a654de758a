/*
 * Defines the keys of the cell set-up and applies them to a cell. Each key is a global object that
 * takes an id from a counter when it is constructed. Assigning to a key stores the value in the
 * key and returns a one-entry list naming it. cell::set gathers these lists and bare flags, and
 * set_properties walks the result in order: it matches each entry's id against the global keys'
 * ids and reads the value that key holds at that moment.
 */
#include "kv/widgets/layout_keys.h"

#include <QWidget>

#include "kv/widgets/layout.h"
#include "kv/widgets/stylesheet.h"

namespace kv {
namespace qt {

namespace {
// Every property constructed, copies included, takes the next value.
int property_id_counter = 0;
}  // namespace

void next_property_id(int& out) {
    // Post-increment, so the first id handed out is 0.
    out = property_id_counter++;
}

property_list int_property::operator=(int new_value) {
    // If one call assigns the same key twice, both entries point to the key itself, so each reads
    // whichever assignment ran last.
    value = new_value;
    return {this};
}

property_list int_list_property::operator=(std::initializer_list<int> values) {
    // An empty list gives zeros; values beyond the key's length are ignored.
    const size_t length = value.size();
    // Example: margin = {5, 10} stores {5, 10, 10, 10}, and fixed_size = {1, 2, 3} stores {1, 2}.
    int last = 0;
    size_t i = 0;
    for (const int v : values) {
        if (i == length) break;
        value[i++] = last = v;
    }
    for (; i < length; ++i) value[i] = last;
    return {this};
}

property_list string_property::operator=(const QString& new_value) {
    value = new_value;
    return {this};
}

// Built in this order at start-up, so their ids run from 0 (margin) to 28 (fit_widget).
int_list_property margin(4);
int_property margin_top;
int_property margin_bottom;
int_property margin_left;
int_property margin_right;
int_list_property padding(4);
int_property padding_top;
int_property padding_bottom;
int_property padding_left;
int_property padding_right;
int_property fixed_width;
int_property fixed_height;
int_list_property fixed_size(2);
string_property style;
string_property frame_style;
flag_property transparent;
int_property row_height;
int_property row_span;
int_property column_span;
int_property column_width;
flag_property hidden;
flag_property disabled;
int_property cell_width;
flag_property new_line;
int_property offset_x;
int_property offset_y;
int_list_property offset(2);
flag_property fit_widget_size;
flag_property fit_widget;

namespace {

// The value of an int key, read through a copy of the key (which takes an id of its own).
int value_of(const int_property& key) {
    return int_property(key).value;
}

float float_of(const int_property& key) {
    return static_cast<float>(value_of(key));
}

void append_frame_style(QWidget* frame, const QString& text) {
    // Appends, so text from an earlier frame_style or transparent key stays in the sheet.
    frame->setStyleSheet(frame->styleSheet() + text);
}

}  // namespace

void cell::set_properties(const property_list& properties) {
    QWidget* widget = cell_widget;
    // Entries apply in order, so a later key overrides an earlier one: margin = {4} followed by
    // margin_top = 10 leaves the top at 10 and the other sides at 4. An id that matches no key is
    // ignored.
    for (const property* entry : properties) {
        const int id = entry->id;
        if (id == qt::margin.id) {
            const std::vector<int>& v = qt::margin.value;
            // The list order is top, right, bottom, left.
            margin_top = v[0], margin_right = v[1], margin_bottom = v[2], margin_left = v[3];
        } else if (id == qt::margin_top.id) {
            margin_top = float_of(qt::margin_top);
        } else if (id == qt::margin_bottom.id) {
            margin_bottom = float_of(qt::margin_bottom);
        } else if (id == qt::margin_left.id) {
            margin_left = float_of(qt::margin_left);
        } else if (id == qt::margin_right.id) {
            margin_right = float_of(qt::margin_right);
        } else if (id == qt::padding.id) {
            const std::vector<int>& v = qt::padding.value;
            padding_top = v[0], padding_right = v[1], padding_bottom = v[2], padding_left = v[3];
        } else if (id == qt::padding_top.id) {
            padding_top = float_of(qt::padding_top);
        } else if (id == qt::padding_bottom.id) {
            padding_bottom = float_of(qt::padding_bottom);
        } else if (id == qt::padding_left.id) {
            padding_left = float_of(qt::padding_left);
        } else if (id == qt::padding_right.id) {
            padding_right = float_of(qt::padding_right);
        } else if (id == qt::fixed_width.id) {
            fixed_width = float_of(qt::fixed_width);
        } else if (id == qt::fixed_height.id) {
            fixed_height = float_of(qt::fixed_height);
        } else if (id == qt::fixed_size.id) {
            const std::vector<int>& v = qt::fixed_size.value;
            fixed_width = v[0], fixed_height = v[1];
            // Unlike fixed_width and fixed_height, this key also fixes the widget's own size at
            // once.
            if (widget) widget->setFixedSize(v[0], v[1]);
        } else if (id == qt::style.id) {
            if (widget) stylesheet(widget->styleSheet() + qt::style.value).apply(widget);
        } else if (id == qt::frame_style.id) {
            append_frame_style(frame, qt::frame_style.value);
        } else if (id == qt::transparent.id) {
            append_frame_style(frame,
                               QStringLiteral("background-color:none;background-image:none;"));
        } else if (id == qt::row_height.id) {
            row_height = value_of(qt::row_height);
        } else if (id == qt::row_span.id) {
            row_span = value_of(qt::row_span);
        } else if (id == qt::column_span.id) {
            column_span = value_of(qt::column_span);
        } else if (id == qt::column_width.id) {
            column_width = value_of(qt::column_width);
        } else if (id == qt::hidden.id) {
            // setVisible(false) marks the widget as explicitly hidden, so adopt in the layout does
            // not show it when it joins a visible parent.
            if (widget) widget->setVisible(false);
        } else if (id == qt::disabled.id) {
            if (widget) widget->setEnabled(false);
        } else if (id == qt::cell_width.id) {
            cell_width = value_of(qt::cell_width);
        } else if (id == qt::new_line.id) {
            // add then moves the cursor to a new line after this cell.
            new_line = true;
        } else if (id == qt::offset_x.id) {
            offset_x = value_of(qt::offset_x);
        } else if (id == qt::offset_y.id) {
            offset_y = value_of(qt::offset_y);
        } else if (id == qt::offset.id) {
            offset_x = qt::offset.value[0], offset_y = qt::offset.value[1];
        } else if (id == qt::fit_widget_size.id || id == qt::fit_widget.id) {
            // Takes the widget's current size; a cell without a widget is left unchanged.
            // fit_widget also sets cell_width, so the first column of the span takes the widget's
            // width.
            if (widget) {
                fixed_width = static_cast<float>(widget->width());
                fixed_height = static_cast<float>(widget->height());
                if (id == qt::fit_widget.id) cell_width = widget->width();
            }
        }
    }
}

}  // namespace qt
}  // namespace kv
