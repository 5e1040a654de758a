#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include <QString>

namespace kv {
namespace qt {

// Sets out to the next property id; ids are never reused.
void next_property_id(int& out);

// A key of the cell set-up. Every property object, a copy included, takes an id of its own.
struct property {
    property() { next_property_id(id); }
    property(const property&) { next_property_id(id); }
    property& operator=(const property&) = delete;
    bool operator==(int other) const { return id == other; }

    int id;
};

// The keys named in one cell set-up call. Entries point to the global keys and own nothing.
using property_list = std::vector<property*>;

// Assigning to a key stores the value in the key itself and yields a list naming the key:
// the cell set-up reads whatever the key holds when it runs.
struct int_property : property {
    int_property() = default;
    int_property(const int_property& other) : property(other), value(other.value) {}
    property_list operator=(int new_value);

    int value = 0;
};

struct int_list_property : property {
    explicit int_list_property(int length) : value(length, 0) {}
    int_list_property(const int_list_property& other) : property(other), value(other.value) {}
    // Fewer values than the key's length are completed by repeating the last one.
    property_list operator=(std::initializer_list<int> values);

    std::vector<int> value;
};

struct string_property : property {
    string_property() = default;
    string_property(const string_property& other) : property(other), value(other.value) {}
    property_list operator=(const QString& new_value);

    QString value;
};

// A key without value, passed bare (or inside a list).
struct flag_property : property {};

// The keys, in the order of their ids.
extern int_list_property margin;  // top, right, bottom, left
extern int_property margin_top;
extern int_property margin_bottom;
extern int_property margin_left;
extern int_property margin_right;
extern int_list_property padding;  // top, right, bottom, left
extern int_property padding_top;
extern int_property padding_bottom;
extern int_property padding_left;
extern int_property padding_right;
extern int_property fixed_width;
extern int_property fixed_height;
extern int_list_property fixed_size;  // width, height
extern string_property style;
extern string_property frame_style;
extern flag_property transparent;
extern int_property row_height;
extern int_property row_span;
extern int_property column_span;
extern int_property column_width;
extern flag_property hidden;
extern flag_property disabled;
extern int_property cell_width;
extern flag_property new_line;
extern int_property offset_x;
extern int_property offset_y;
extern int_list_property offset;  // x, y
extern flag_property fit_widget_size;
extern flag_property fit_widget;

// Concatenates property lists and bare flag keys in their order.
inline property_list collect_properties() {
    return {};
}
template <typename... Rest>
property_list collect_properties(const property_list& first, Rest&&... rest);
template <typename... Rest>
property_list collect_properties(flag_property& flag, Rest&&... rest);

template <typename... Rest>
property_list collect_properties(const property_list& first, Rest&&... rest) {
    property_list all = first;
    const property_list tail = collect_properties(std::forward<Rest>(rest)...);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

template <typename... Rest>
property_list collect_properties(flag_property& flag, Rest&&... rest) {
    property_list all{&flag};
    const property_list tail = collect_properties(std::forward<Rest>(rest)...);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

}  // namespace qt
}  // namespace kv
