#pragma once

#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QLayout>
#include <QLayoutItem>

#include "kv/widgets/layout_keys.h"

class QWidget;

namespace kv {
namespace qt {

class layout;

// One widget's place in a kv::qt::layout, with a plain frame widget kept behind the widget
// and its padding. A cell is a value: copies share the frame and the widget.
class cell : public QLayoutItem {
public:
    explicit cell(QWidget* widget = nullptr);
    ~cell() override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect&) override;
    QRect geometry() const override;
    bool isEmpty() const override;
    QWidget* widget() override;

    void set_margin(float value);
    void set_padding(float value);
    QWidget* frame_widget() const { return frame; }

    // Applies key assignments and bare flag keys, in order: cell.set(row_height = 30, new_line).
    template <typename... Args>
    void set(Args&&... args) {
        set_properties(collect_properties(std::forward<Args>(args)...));
    }
    void set_properties(const property_list& properties);

    // Move the row height, the column width or both of a stored cell to a target over the
    // given time, blocking the calling thread.
    void animate_height(int height, float seconds);
    void animate_width(int width, float seconds);
    void animate_size(int width, int height, float seconds);

    // The stored cell of the button clicked last through layout::add_button.
    static cell* sender;

    bool spanned = false;
    QWidget* frame;
    QWidget* cell_widget;
    float margin_left = -1, margin_right = -1, margin_top = -1, margin_bottom = -1;
    float padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
    float fixed_width = -1, fixed_height = -1;
    int row_span = 1, column_span = 1;
    int column_width = -1;
    int row_height = -1;
    int cell_width = 0;
    int offset_x = 0, offset_y = 0;
    bool new_line = false;
    int row = 0, column = 0;
    kv::qt::layout* owner = nullptr;

private:
    // Deletes the frame with the last copy of the cell unless a parent widget owns it.
    struct frame_keeper;
    std::shared_ptr<frame_keeper> frame_owner;
};

// Places widgets on a grid of cells. Every column has a width and every row a height in
// pixels; 0 means an equal share of what the fixed columns (rows) leave of the parent.
// Cells are added in reading order at a cursor that wraps after cells_per_line cells.
class layout : public QLayout {
public:
    // (column, row), ordered by row, then by column.
    using position = std::pair<int, int>;
    struct reading_order {
        bool operator()(const position& a, const position& b) const {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        }
    };

    layout(QWidget* parent, int cells_per_line, bool vertical);
    layout(int cells_per_line, bool vertical);
    ~layout() override;

    // Refused: cells go in through add().
    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect&) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;

    void add(const cell& new_cell);
    void add_at(cell new_cell, int column, int row, bool no_fill);
    void fill_gaps();

    // Places the button in a new cell set up with the given keys; on_click runs on every
    // click with cell::sender pointing to the button's stored cell.
    template <typename Button, typename... Args>
    Button* add_button(Button* button, std::function<void()> on_click, Args&&... args) {
        static_assert(std::is_base_of<QAbstractButton, Button>::value, "a button is needed");
        cell button_cell(button);
        button_cell.set(std::forward<Args>(args)...);
        add(button_cell);
        if (on_click) connect_click(button, std::move(on_click));
        return button;
    }

    // Widget to the cell stored for it; filled by every store, never read by the layout.
    static std::map<QWidget*, cell*> cell_registry;

    std::map<position, cell, reading_order> cells;
    std::vector<int> row_heights;
    std::vector<int> column_widths;
    int last_column = 0, last_row = 0;
    int cursor_column = 0, cursor_row = 0;
    int last_width = -1, last_height = -1;
    int repeat_count = 0;
    bool vertical;
    int cells_per_line;

private:
    bool taken(int column, int row) const;
    void step();
    void step_new_line();
    void store(cell& new_cell, int column, int row);
    void grow_to(int column, int row);
    void place(cell& placed, int column, int row, float& x, float y, float free_w, int zero_columns,
               float free_h, int zero_rows);
    void connect_click(QAbstractButton* button, std::function<void()> on_click);
};

}  // namespace qt
}  // namespace kv
