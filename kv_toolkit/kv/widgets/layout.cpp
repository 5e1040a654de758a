/*
 * Lays widgets out on a grid of cells kept in a map ordered by row, then column, with a pixel
 * width per column and a height per row. add stores a copy of a cell at a cursor that skips taken
 * positions. fill_gaps then marks the positions covered by spans with placeholders and fills the
 * rest of the grid with empty cells. On each Qt layout pass, setGeometry splits the parent's free
 * extent among the zero-sized columns and rows, and place moves and sizes each cell's widget and
 * its frame. All copies of a cell share its frame, which is deleted with the last copy while it
 * has no parent.
 */
#include "kv/widgets/layout.h"

#include <QPointer>
#include <QWidget>

#include "kv/foundation/exception.h"

namespace kv {
namespace qt {

namespace {

// Makes parent the widget's parent. A widget that moves into a visible parent is shown
// unless it was hidden on purpose, as Qt's own layouts do.
void adopt(QWidget* parent, QWidget* child) {
    // Already in this parent: nothing to do, and the visibility is left as it is.
    if (child->parentWidget() == parent) return;
    // Read before setParent, which makes the widget invisible. A widget hidden by hide() or
    // setVisible(false), the hidden key included, carries WA_WState_ExplicitShowHide and stays
    // hidden.
    const bool explicitly_hidden =
        child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    child->setParent(parent);
    if (parent && parent->isVisible() && !explicitly_hidden) child->show();
}

// What the non-zero entries leave of the parent's extent, and how many entries share it.
float free_space(int extent, const std::vector<int>& entries, int& zero_entries) {
    // Example: extent 300 with entries {100, 0, 0} leaves 200 for 2 zero entries, 100 pixels each.
    // zero_entries is only incremented, so callers start it at 0.
    float free = static_cast<float>(extent);
    for (const int e : entries) {
        if (e != 0) {
            free -= static_cast<float>(e);
        } else {
            ++zero_entries;
        }
    }
    return free;
}

int to_size(float value) {
    // Truncates toward zero and clamps at 0: 12.9 gives 12 and -3.7 gives 0, since margins and
    // padding can leave a negative extent.
    const int truncated = static_cast<int>(value);
    return truncated < 0 ? 0 : truncated;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// cell

struct cell::frame_keeper {
    QPointer<QWidget> frame;
    ~frame_keeper() {
        // The QPointer is null once the frame was deleted elsewhere. A frame that has a parent is
        // left to that parent.
        if (frame && !frame->parent()) delete frame;
    }
};

// Set by the click handlers made in connect_click, just before the user callback runs.
cell* cell::sender = nullptr;

// Each new cell makes its own unparented frame; copies share it through frame_owner.
cell::cell(QWidget* widget)
    : frame(new QWidget), cell_widget(widget), frame_owner(new frame_keeper{frame}) {}

cell::~cell() = default;

QSize cell::sizeHint() const {
    // layout::place moves and sizes widgets directly, so these fixed values and the empty
    // setGeometry take no part in the placement.
    return QSize(100, 100);
}
QSize cell::minimumSize() const {
    return QSize(100, 100);
}
QSize cell::maximumSize() const {
    return QSize(100, 100);
}
Qt::Orientations cell::expandingDirections() const {
    return Qt::Horizontal | Qt::Vertical;
}
void cell::setGeometry(const QRect&) {}
QRect cell::geometry() const {
    return QRect(0, 0, 100, 100);
}
bool cell::isEmpty() const {
    // Span placeholders count as occupied. Only cells with neither a widget nor the spanned mark,
    // such as the fillers from fill_gaps, are empty, and count and itemAt skip the same cells.
    return !spanned && !cell_widget;
}
QWidget* cell::widget() {
    return cell_widget;
}

void cell::set_margin(float value) {
    // A negative margin means unset in place_axis; the default -1 leaves every side unset.
    margin_left = margin_right = margin_top = margin_bottom = value;
}

void cell::set_padding(float value) {
    padding_left = padding_right = padding_top = padding_bottom = value;
}

// ---------------------------------------------------------------------------------------
// layout

std::map<QWidget*, cell*> layout::cell_registry;

// QLayout(parent) installs the layout on parent at once.
layout::layout(QWidget* parent, int cells_per_line, bool vertical)
    : QLayout(parent), vertical(vertical), cells_per_line(cells_per_line) {}

// Without a parent, setGeometry does nothing until the layout is set on a widget.
layout::layout(int cells_per_line, bool vertical)
    : vertical(vertical), cells_per_line(cells_per_line) {}

layout::~layout() = default;

void layout::addItem(QLayoutItem*) {
    // QLayout::addWidget ends in addItem, so it throws as well.
    throw kv::exception("This layout works different. Use add() instead.");
}

Qt::Orientations layout::expandingDirections() const {
    return Qt::Horizontal | Qt::Vertical;
}

bool layout::taken(int column, int row) const {
    const auto found = cells.find(position(column, row));
    // Empty filler cells do not count, so add may put a new cell over them.
    return found != cells.end() && (found->second.spanned || found->second.cell_widget);
}

void layout::step() {
    // along is the axis the cursor walks first, columns for a horizontal layout. With
    // cells_per_line 3, horizontal, (0,0), (1,0), (2,0) are followed by (0,1); with cells_per_line
    // 0 or less the cursor never wraps.
    int& along = vertical ? cursor_row : cursor_column;
    int& across = vertical ? cursor_column : cursor_row;
    ++along;
    if (cells_per_line > 0 && along >= cells_per_line) {
        ++across;
        along = 0;
    }
}

void layout::step_new_line() {
    int& along = vertical ? cursor_row : cursor_column;
    int& across = vertical ? cursor_column : cursor_row;
    // Used for the new_line key: the next cell starts a fresh line even when the current one is
    // not full.
    ++across;
    along = 0;
}

void layout::grow_to(int column, int row) {
    // New entries are 0, so new columns and rows take a share of the free space until a cell sets
    // their size.
    if (static_cast<int>(column_widths.size()) < column + 1) column_widths.resize(column + 1, 0);
    if (static_cast<int>(row_heights.size()) < row + 1) row_heights.resize(row + 1, 0);
}

void layout::store(cell& new_cell, int column, int row) {
    if (new_cell.cell_widget) adopt(parentWidget(), new_cell.cell_widget);
    // The position is written on the copy before insertion, so the stored cell knows its owner,
    // column and row, which animate_height, animate_width and animate_size use.
    new_cell.owner = this;
    new_cell.column = column;
    new_cell.row = row;
    // insert_or_assign replaces whatever sits at the position, such as an empty filler. Map nodes
    // do not move, so the registry pointer holds while the entry exists.
    cell& stored = cells.insert_or_assign(position(column, row), new_cell).first->second;
    if (stored.cell_widget) cell_registry[stored.cell_widget] = &stored;
}

void layout::add(const cell& new_cell) {
    while (taken(cursor_column, cursor_row)) step();
    cell copy = new_cell;
    store(copy, cursor_column, cursor_row);
    // Captured because the add_at calls inside fill_gaps overwrite last_column and last_row.
    // Restoring them afterwards lets connect_click find this cell.
    const int column = cursor_column;
    const int row = cursor_row;
    fill_gaps();
    last_column = column;
    last_row = row;
    // The grid grows only after fill_gaps, so fillers for a row or column this cell opens appear
    // on a later fill_gaps.
    grow_to(column, row);
    // A positive size on the cell becomes its column's (row's) size; a later cell with its own
    // value replaces it.
    if (new_cell.column_width > 0) column_widths[column] = new_cell.column_width;
    if (new_cell.row_height > 0) row_heights[row] = new_cell.row_height;
    // The final loop leaves the cursor on a free position for the next add.
    if (new_cell.new_line) {
        step_new_line();
    } else {
        step();
    }
    while (taken(cursor_column, cursor_row)) step();
}

// Stores at the given position without moving the cursor. fill_gaps passes no_fill so that its own
// stores do not start another fill.
void layout::add_at(cell new_cell, int column, int row, bool no_fill) {
    store(new_cell, column, row);
    if (!no_fill) fill_gaps();
    grow_to(column, row);
    last_column = column;
    last_row = row;
}

void layout::fill_gaps() {
    // Placeholders stored here come later in reading order than the cell that spans over
    // them, so the walk reaches them too; their spans of 1 add nothing.
    for (auto& entry : cells) {
        // Example: a cell at (1,0) with column_span 2 and row_span 2 gets placeholders at (1,1),
        // (2,0) and (2,1), each replacing whatever was stored there.
        const int c = entry.first.first;
        const int r = entry.first.second;
        const int column_span = entry.second.column_span;
        const int row_span = entry.second.row_span;
        for (int i = 0; i < column_span; ++i) {
            for (int j = 0; j < row_span; ++j) {
                if (i == 0 && j == 0) continue;
                cell placeholder;
                placeholder.spanned = true;
                add_at(placeholder, c + i, r + j, true);
            }
        }
    }
    // Empty cells where nothing is stored. Their own gap filling would add nothing beyond
    // this loop, so it is skipped.
    for (int i = 0; i < static_cast<int>(column_widths.size()); ++i) {
        // Covers every position of the current grid, column_widths by row_heights.
        for (int j = 0; j < static_cast<int>(row_heights.size()); ++j) {
            if (cells.find(position(i, j)) == cells.end()) add_at(cell(), i, j, true);
        }
    }
}

void layout::setGeometry(const QRect&) {
    // The given rectangle is ignored; the grid fills the parent widget starting from its top left.
    QWidget* parent = parentWidget();
    if (!parent) return;
    const int width = parent->width();
    const int height = parent->height();
    if (width == last_width && height == last_height) {
        // At most five passes for one parent size: the first and four repeats.
        if (repeat_count > 3) return;
        ++repeat_count;
    } else {
        repeat_count = 0;
    }
    last_width = width;
    last_height = height;

    int zero_columns = 0;
    // zero_columns and zero_rows are only divided by for a zero entry, so they are at least 1
    // wherever they divide.
    const float free_w = free_space(width, column_widths, zero_columns);
    int zero_rows = 0;
    const float free_h = free_space(height, row_heights, zero_rows);
    // No rows yet: nothing to place.
    if (row_heights.empty()) return;

    float y = 0;
    for (int i = 0; i < static_cast<int>(row_heights.size()); ++i) {
        // x restarts at 0 for each row and advances inside place.
        float x = 0;
        for (int j = 0; j < static_cast<int>(column_widths.size()); ++j) {
            const auto found = cells.find(position(j, i));
            if (found == cells.end()) continue;
            place(found->second, j, i, x, y, free_w, zero_columns, free_h, zero_rows);
        }
        // Example: height 300 with rows {100, 0, 0} gives y = 0, 100 and 200.
        y += row_heights[i] != 0 ? static_cast<float>(row_heights[i])
                                 : free_h / static_cast<float>(zero_rows);
    }
}

namespace {

// Left (top) edge and extent of a widget along one axis of its cell.
struct axis {
    float start;
    float extent;
};

axis place_axis(float origin, float span, float fixed, float margin_before, float margin_after,
                float padding_before, float padding_after) {
    const bool before_set = margin_before >= 0;
    const bool after_set = margin_after >= 0;
    // A fixed size keeps its extent and ignores padding; the margins only choose the alignment.
    // With span 100 and fixed 40: no margins starts at 30 (centred), only margin_after 10 starts
    // at 50, only margin_before 10 starts at 10, and both set starts at the origin.
    if (fixed > 0) {
        if (!before_set && !after_set) return {origin + span * 0.5f - 0.5f * fixed, fixed};
        if (!before_set) return {origin + span - fixed - margin_after, fixed};
        if (!after_set) return {origin + margin_before, fixed};
        return {origin, fixed};
    }
    // Otherwise, set margins and then padding shrink the span: span 100, margins 10 and 5 and
    // padding 2 on each side give start 12 and extent 81.
    float start = origin;
    float extent = span;
    if (before_set) {
        start += margin_before;
        extent -= margin_before;
    }
    if (after_set) extent -= margin_after;
    start += padding_before;
    extent -= padding_before;
    extent -= padding_after;
    return {start, extent};
}

}  // namespace

void layout::place(cell& placed, int column, int row, float& x, float y, float free_w,
                   int zero_columns, float free_h, int zero_rows) {
    float span_w = 0;
    for (int k = 0; k < placed.column_span; ++k) {
        // A positive cell_width replaces the width of the first spanned column only.
        if (k == 0 && placed.cell_width > 0) {
            span_w += static_cast<float>(placed.cell_width);
            continue;
        }
        // A span that reaches past the grid is cut at its edge.
        if (column + k >= static_cast<int>(column_widths.size())) break;
        const int w = column_widths[column + k];
        span_w += w != 0 ? static_cast<float>(w) : free_w / static_cast<float>(zero_columns);
    }
    float span_h = 0;
    for (int k = 0; k < placed.row_span; ++k) {
        if (row + k >= static_cast<int>(row_heights.size())) break;
        const int h = row_heights[row + k];
        span_h += h != 0 ? static_cast<float>(h) : free_h / static_cast<float>(zero_rows);
    }

    const axis across = place_axis(x, span_w, placed.fixed_width, placed.margin_left,
                                   placed.margin_right, placed.padding_left, placed.padding_right);
    const axis down = place_axis(y, span_h, placed.fixed_height, placed.margin_top,
                                 placed.margin_bottom, placed.padding_top, placed.padding_bottom);

    QWidget* parent = parentWidget();
    QWidget* widget = placed.cell_widget;
    // The offsets shift only the widget, not its frame.
    if (widget) {
        widget->move(static_cast<int>(static_cast<float>(placed.offset_x) + across.start),
                     static_cast<int>(static_cast<float>(placed.offset_y) + down.start));
        widget->setFixedSize(to_size(across.extent), to_size(down.extent));
    }
    QWidget* frame = placed.frame;
    // The frame covers the widget's box widened by the padding, so a frame style shows around the
    // widget.
    frame->move(static_cast<int>(across.start - placed.padding_left),
                static_cast<int>(down.start - placed.padding_top));
    frame->setFixedSize(to_size(across.extent + placed.padding_left + placed.padding_right),
                        to_size(down.extent + placed.padding_top + placed.padding_bottom));
    // The frame joins the parent first and the widget is raised, so the widget stays above its
    // frame.
    adopt(parent, frame);
    if (widget) {
        adopt(parent, widget);
        widget->raise();
        // x advances only for cells that hold a widget.
        x += span_w;
    }
}

QSize layout::minimumSize() const {
    int width = 0;
    // Only fixed entries count: rows {100, 0, 0} need 100 pixels.
    for (const int w : column_widths) width += w;
    int height = 0;
    for (const int h : row_heights) height += h;
    return QSize(width, height);
}

QSize layout::sizeHint() const {
    int width = 0;
    // Each zero entry counts as 20 pixels: rows {100, 0, 0} hint at 140.
    for (const int w : column_widths) width += w != 0 ? w : 20;
    int height = 0;
    for (const int h : row_heights) height += h != 0 ? h : 20;
    return QSize(width, height);
}

int layout::count() const {
    int n = 0;
    for (const auto& entry : cells) {
        if (entry.second.spanned || entry.second.cell_widget) ++n;
    }
    return n;
}

QLayoutItem* layout::itemAt(int index) const {
    if (index < 0) return nullptr;
    for (const auto& entry : cells) {
        if (!entry.second.spanned && !entry.second.cell_widget) continue;
        // Walks the map in reading order with the same filter as count, so index i is the i-th
        // non-empty cell. The const_cast meets QLayout's non-const return type.
        if (index == 0) return const_cast<cell*>(&entry.second);
        --index;
    }
    return nullptr;
}

QLayoutItem* layout::takeAt(int) {
    // Cells cannot be taken out through QLayout; they stay in the map.
    return nullptr;
}

void layout::connect_click(QAbstractButton* button, std::function<void()> on_click) {
    // The cell stored last by add. at() throws std::out_of_range if no cell is stored there, and
    // the pointer targets the map node, which keeps its address.
    cell* stored = &cells.at(position(last_column, last_row));
    // Passing this as the context ends the connection when the layout is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [stored, on_click = std::move(on_click)](bool) {
                         cell::sender = stored;
                         on_click();
                     });
}

}  // namespace qt
}  // namespace kv
