/*
 * Tests for the kv::qt::layout grid. add copies each cell into a map keyed by (column, row) and
 * moves a cursor that wraps after cells_per_line cells, or on new_line. Laying out places each
 * widget and its frame from the column widths and row heights, and columns of width 0 share
 * whatever width is left over. A fixture owns a never-shown parent with the layout installed, adds
 * cells, resizes the parent and then calls setGeometry. Other tests cover spans and placeholders,
 * the limit on repeated passes, size reports, the blocked Qt add methods, reparenting, frame
 * lifetime and animations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kv/foundation/exception.h"
#include "kv/widgets/layout.h"

using kv::qt::cell;
using kv::qt::layout;
namespace q = kv::qt;

namespace {

using position = layout::position;

// A parent widget (never shown) with a layout installed on it.
struct fixture {
    // A cells_per_line of 0 never wraps, as the cursor table shows; vertical makes the cursor run
    // down columns instead of along rows.
    explicit fixture(int cells_per_line, bool vertical = false)
        : lay(new layout(&parent, cells_per_line, vertical)) {}

    // The widget is returned because the stored copy of the cell is found through
    // layout::cell_registry by its widget.
    QWidget* add(std::function<void(cell&)> set_up = nullptr) {
        auto* widget = new QWidget;
        cell c(widget);
        if (set_up) set_up(c);
        lay->add(c);
        return widget;
    }
    // An empty cell has no widget and still takes a position.
    void add_empty() { lay->add(cell()); }
    void lay_out(int width, int height) {
        parent.resize(width, height);
        // The rect passed is empty; the expected geometries in these tests follow the parent's
        // size instead.
        lay->setGeometry(QRect());
    }
    const cell& at(int column, int row) const { return lay->cells.at(position(column, row)); }

    QWidget parent;
    layout* lay;
};

QRect frame_of(const fixture& f, int column, int row) {
    return f.at(column, row).frame->geometry();
}

}  // namespace

// Each case lays out one row or a small grid and checks every widget and frame rectangle.
TEST(layout, geometry_table) {
    struct placed {
        std::function<void(cell&)> set_up;  // null: an empty cell
        QRect widget;
        QRect frame;
    };
    struct geometry_case {
        const char* name;
        int cells_per_line;
        QSize parent;
        std::vector<placed> cells;
    };
    // Builds cells in a single column 200 wide and a row 40 high, holding a widget fixed at 50
    // wide, and then applies any extra keys.
    const auto fixed50 = [](std::function<void(cell&)> more) {
        return [more](cell& c) {
            c.set(q::column_width = 200, q::row_height = 40, q::fixed_width = 50);
            if (more) more(c);
        };
    };
    // Worked cases: centred gives x = (200 - 50) / 2 = 75. Margin right alone right-aligns to 200
    // - 10 - 50 = 140. Width 300 centres to (200 - 300) / 2 = -50. Padding {0, 6, 0, 4} runs top,
    // right, bottom, left, so the frame is 4 left of the widget and 50 + 6 + 4 = 60 wide.
    const geometry_case cases[] = {
        {"fixed width, no margins: centred",
         0,
         {400, 100},
         {{fixed50(nullptr), {75, 0, 50, 40}, {75, 0, 50, 40}}}},
        {"fixed width, margin right only",
         0,
         {400, 100},
         {{fixed50([](cell& c) { c.set(q::margin_right = 10); }),
           {140, 0, 50, 40},
           {140, 0, 50, 40}}}},
        {"fixed width, margin left only",
         0,
         {400, 100},
         {{fixed50([](cell& c) { c.set(q::margin_left = 10); }),
           {10, 0, 50, 40},
           {10, 0, 50, 40}}}},
        {"fixed width, both margins ignored; no fixed height: margins shrink",
         0,
         {400, 100},
         {{fixed50([](cell& c) { c.set(q::margin = {10}); }), {0, 10, 50, 20}, {0, 10, 50, 20}}}},
        {"fixed width wider than its cell starts left of it",
         0,
         {400, 100},
         {{fixed50([](cell& c) { c.set(q::fixed_width = 300); }),
           {-50, 0, 300, 40},
           {-50, 0, 300, 40}}}},
        {"padding widens the frame, not a fixed widget",
         0,
         {400, 100},
         {{fixed50([](cell& c) {
               c.set(q::padding = {0, 6, 0, 4});
           }),
           {75, 0, 50, 40},
           {71, 0, 60, 40}}}},
        {"margins 5 and paddings 2 in a 100 x 40 cell",
         0,
         {300, 100},
         {{[](cell& c) {
               // The frame is inset by the margin of 5 to 90 x 30, and the widget by a further
               // padding of 2 to 86 x 26.
               c.set(q::column_width = 100, q::row_height = 40, q::margin = {5}, q::padding = {2});
           },
           {7, 7, 86, 26},
           {5, 5, 90, 30}}}},
        {"offset moves the widget and not its frame",
         0,
         {300, 100},
         {{[](cell& c) {
               c.set(q::column_width = 100, q::row_height = 40, q::offset = {3, 0});
           },
           {3, 0, 100, 40},
           {0, 0, 100, 40}}}},
        {"centred fixed height truncates 7.5 to 7",
         0,
         {300, 100},
         {{[](cell& c) { c.set(q::column_width = 100, q::row_height = 25, q::fixed_height = 10); },
           {0, 7, 100, 10},
           {0, 7, 100, 10}}}},
        {"two shared columns beside a fixed one of 100 in 300",
         0,
         {300, 50},
         {{[](cell&) {}, {0, 0, 100, 50}, {0, 0, 100, 50}},
          {[](cell& c) { c.set(q::column_width = 100); }, {100, 0, 100, 50}, {100, 0, 100, 50}},
          {[](cell&) {}, {200, 0, 100, 50}, {200, 0, 100, 50}}}},
        {"three shares of 100: float positions truncated",
         0,
         {100, 30},
         {{[](cell&) {}, {0, 0, 33, 30}, {0, 0, 33, 30}},
          {[](cell&) {}, {33, 0, 33, 30}, {33, 0, 33, 30}},
          {[](cell&) {}, {66, 0, 33, 30}, {66, 0, 33, 30}}}},
        {"fixed columns wider than the parent: negative share gives size 0",
         0,
         {100, 30},
         {{[](cell& c) { c.set(q::column_width = 150); }, {0, 0, 150, 30}, {0, 0, 150, 30}},
          {[](cell&) {}, {150, 0, 0, 30}, {150, 0, 0, 30}}}},
        {"cell width 150 in a column of 100, other row keeps 100",
         2,
         {300, 60},
         {{[](cell& c) { c.set(q::column_width = 100, q::cell_width = 150, q::row_height = 30); },
           {0, 0, 150, 30},
           {0, 0, 150, 30}},
          {[](cell& c) { c.set(q::column_width = 100); }, {150, 0, 100, 30}, {150, 0, 100, 30}},
          {[](cell&) {}, {0, 30, 100, 30}, {0, 30, 100, 30}},
          {[](cell&) {}, {100, 30, 100, 30}, {100, 30, 100, 30}}}},
        {"a widget after an empty cell starts where the empty cell starts",
         0,
         {300, 30},
         {{nullptr, {}, {0, 0, 100, 30}},
          {[](cell& c) { c.set(q::column_width = 100); }, {0, 0, 100, 30}, {0, 0, 100, 30}},
          {[](cell& c) { c.set(q::column_width = 100); }, {100, 0, 100, 30}, {100, 0, 100, 30}}}},
        {"column span of 2 covers both columns and moves x past them",
         3,
         {220, 30},
         {{[](cell& c) { c.set(q::column_width = 80, q::column_span = 2); },
           {0, 0, 180, 30},
           {0, 0, 180, 30}},
          {[](cell& c) { c.set(q::column_width = 40); }, {180, 0, 40, 30}, {180, 0, 40, 30}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(c.cells_per_line);
        std::vector<QWidget*> widgets;
        for (const placed& p : c.cells) {
            if (p.set_up) {
                widgets.push_back(f.add(p.set_up));
            } else {
                f.add_empty();
                widgets.push_back(nullptr);
            }
        }
        f.lay_out(c.parent.width(), c.parent.height());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(i);
            // Empty cells have no widget to look up in the registry, so they are found by position
            // in row 0.
            const cell& stored =
                widgets[i] ? *layout::cell_registry.at(widgets[i]) : f.at(static_cast<int>(i), 0);
            if (widgets[i]) {
                EXPECT_EQ(widgets[i]->geometry(), c.cells[i].widget);
            }
            EXPECT_EQ(stored.frame->geometry(), c.cells[i].frame);
        }
    }
}

// a spans rows 0 and 1, leaving a spanned placeholder at (0, 1). c is stored at (1, 1), yet it is
// placed at x = 0 because the placeholder adds no width to row 1. a's height is 20 + 30 = 50.
TEST(layout, row_span_placeholder_adds_no_width_to_the_next_row) {
    fixture f(2);
    QWidget* a =
        f.add([](cell& c) { c.set(q::column_width = 100, q::row_height = 20, q::row_span = 2); });
    QWidget* b = f.add([](cell& c) { c.set(q::column_width = 50); });
    QWidget* c = f.add([](cell& c) { c.set(q::row_height = 30); });
    EXPECT_TRUE(f.at(0, 1).spanned);
    EXPECT_EQ(f.at(1, 1).cell_widget, c);
    f.lay_out(150, 50);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(b->geometry(), QRect(100, 0, 50, 20));
    EXPECT_EQ(c->geometry(), QRect(0, 20, 50, 30));
    EXPECT_EQ(frame_of(f, 0, 1), QRect(0, 20, 100, 30));
}

TEST(layout, cursor_table) {
    struct cursor_case {
        const char* name;
        int cells_per_line;
        bool vertical;
        std::vector<bool> new_line;  // one entry per added widget cell
        std::vector<position> at;
        position next;
    };
    // Positions are (column, row). new_line moves the cursor to the start of the next line after
    // that cell; in vertical mode a line is a column.
    const cursor_case cases[] = {
        {"no wrap, no new line: one row",
         0,
         false,
         {0, 0, 0, 0},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         {4, 0}},
        {"no wrap, vertical: one column", 0, true, {0, 0, 0}, {{0, 0}, {0, 1}, {0, 2}}, {0, 3}},
        {"three per line, new line after B", 3, false, {0, 1, 0}, {{0, 0}, {1, 0}, {0, 1}}, {1, 1}},
        {"new line after C, no wrap",
         0,
         false,
         {0, 0, 1, 0, 0},
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}},
         {2, 1}},
        {"two per line wraps", 2, false, {0, 0, 0}, {{0, 0}, {1, 0}, {0, 1}}, {1, 1}},
        {"two per column, vertical",
         2,
         true,
         {0, 0, 0, 1, 0},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
         {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(c.cells_per_line, c.vertical);
        for (size_t i = 0; i < c.new_line.size(); ++i) {
            const bool nl = c.new_line[i];
            QWidget* w = f.add([nl](cell& cl) {
                if (nl) cl.set(q::new_line);
            });
            const cell* stored = layout::cell_registry.at(w);
            EXPECT_EQ(position(stored->column, stored->row), c.at[i]) << "cell " << i;
            EXPECT_EQ(stored->owner, f.lay);
        }
        EXPECT_EQ(position(f.lay->cursor_column, f.lay->cursor_row), c.next);
    }
}

// The first row has three cells. Only after the fifth cell does (2, 1) hold an empty cell, and the
// next add puts its widget into that position instead of moving past it.
TEST(layout, empty_cell_fills_the_gap_and_is_replaced_by_the_next_cell) {
    fixture f(0);
    f.add();
    f.add();
    f.add([](cell& c) { c.set(q::new_line); });
    f.add();
    EXPECT_EQ(f.lay->cells.count(position(2, 1)), 0u);
    f.add();
    ASSERT_EQ(f.lay->cells.count(position(2, 1)), 1u);
    EXPECT_TRUE(f.at(2, 1).isEmpty());
    QWidget* next = f.add();
    EXPECT_EQ(f.at(2, 1).cell_widget, next);
}

// A span of 3 in a two-per-line grid leaves placeholders at columns 1 and 2, grows the grid to
// three columns, and wraps the next cell to (0, 1).
TEST(layout, column_span_leaves_placeholders_and_grows_the_grid) {
    fixture f(2);
    f.add([](cell& c) { c.set(q::column_span = 3); });
    EXPECT_TRUE(f.at(1, 0).spanned);
    EXPECT_TRUE(f.at(2, 0).spanned);
    EXPECT_EQ(f.lay->column_widths.size(), 3u);
    QWidget* next = f.add();
    EXPECT_EQ(layout::cell_registry.at(next)->column, 0);
    EXPECT_EQ(layout::cell_registry.at(next)->row, 1);
}

TEST(layout, span_over_a_stored_cell_replaces_it_by_a_placeholder) {
    fixture f(2);
    f.add([](cell& c) { c.set(q::column_width = 50, q::row_height = 10); });
    f.add([](cell& c) { c.set(q::column_width = 50); });
    QWidget* c = f.add([](cell& c) { c.set(q::row_height = 10); });
    QWidget* d = f.add();
    c->setGeometry(1, 2, 3, 4);
    d->setGeometry(5, 6, 7, 8);
    auto* e = new QWidget;
    cell spanning(e);
    spanning.set(q::column_span = 2);
    // Adding at (0, 1) replaces c, and the span over (1, 1) replaces d with a placeholder. The
    // replaced widgets keep the geometry set above because they are no longer laid out.
    f.lay->add_at(spanning, 0, 1, false);
    EXPECT_TRUE(f.at(1, 1).spanned);
    EXPECT_EQ(f.at(0, 1).cell_widget, e);
    f.lay_out(100, 20);
    // The span covers 50 + 50 = 100, and row 1 gets the 20 - 10 = 10 left under row 0.
    EXPECT_EQ(e->geometry(), QRect(0, 10, 100, 10));
    EXPECT_EQ(c->geometry(), QRect(1, 2, 3, 4)) << "replaced cells are not placed";
    EXPECT_EQ(d->geometry(), QRect(5, 6, 7, 8));
}

// For one parent size the layout places widgets at most five times; a sixth call leaves the moved
// widget where it is. After a pass at a new size, repeat_count reads 0.
TEST(layout, at_most_five_passes_per_parent_size) {
    fixture f(0);
    QWidget* w = f.add([](cell& c) { c.set(q::row_height = 10); });
    for (int pass = 1; pass <= 5; ++pass) {
        w->move(99, 99);
        f.lay_out(200, 100);
        EXPECT_EQ(w->pos(), QPoint(0, 0)) << "pass " << pass;
    }
    w->move(99, 99);
    f.lay_out(200, 100);
    EXPECT_EQ(w->pos(), QPoint(99, 99)) << "the sixth pass does nothing";
    f.lay_out(201, 100);
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->width(), 201);
    EXPECT_EQ(f.lay->repeat_count, 0);
}

// With nothing added, the layout places nothing but still records the size it was given.
TEST(layout, without_rows_lays_out_nothing_but_records_the_size) {
    fixture f(0);
    f.lay_out(120, 80);
    EXPECT_EQ(f.lay->last_width, 120);
    EXPECT_EQ(f.lay->last_height, 80);
    // Rows without columns are walked without placing anything.
    fixture g(0);
    QWidget* w = g.add();
    w->setGeometry(5, 5, 5, 5);
    // Clearing the column widths leaves rows with no columns, so the widget's geometry stays as
    // set.
    g.lay->column_widths.clear();
    g.lay_out(120, 80);
    EXPECT_EQ(w->geometry(), QRect(5, 5, 5, 5));
}

// sizeHint counts a zero-width column or zero-height row as 20 and minimumSize counts it as 0,
// giving 0 + 100 = 100 or 20 + 100 = 120 wide and 0 or 20 high.
TEST(layout, size_reports_count_zero_entries_as_20_or_0) {
    fixture f(0);
    f.add();
    f.add([](cell& c) { c.set(q::column_width = 100); });
    EXPECT_EQ(f.lay->sizeHint(), QSize(120, 20));
    EXPECT_EQ(f.lay->minimumSize(), QSize(100, 0));
    fixture empty(0);
    EXPECT_EQ(empty.lay->sizeHint(), QSize(0, 0));
    EXPECT_EQ(empty.lay->minimumSize(), QSize(0, 0));
}

// The stored cells are a at (0, 0), its placeholder at (0, 1), and the empty cells at (1, 0) and
// (1, 1). count and itemAt skip the empty ones but keep the placeholder, and takeAt hands out
// nothing.
TEST(layout, count_and_item_at_skip_empty_cells) {
    fixture f(2);
    QWidget* a = f.add([](cell& c) { c.set(q::row_span = 2); });
    f.add_empty();
    f.add_empty();
    ASSERT_EQ(f.lay->cells.size(), 4u);
    EXPECT_TRUE(f.at(1, 1).isEmpty());
    EXPECT_EQ(f.lay->count(), 2);
    EXPECT_EQ(f.lay->itemAt(0)->widget(), a);
    EXPECT_EQ(f.lay->itemAt(1), &f.at(0, 1));
    EXPECT_EQ(f.lay->itemAt(2), nullptr);
    EXPECT_EQ(f.lay->itemAt(-1), nullptr);
    EXPECT_EQ(f.lay->takeAt(0), nullptr);
}

// The Qt methods addWidget and addItem throw kv::exception and point the caller to add().
TEST(layout, qt_ways_of_adding_throw) {
    fixture f(0);
    const std::string message = "This layout works different. Use add() instead.";
    try {
        f.lay->addWidget(new QWidget(&f.parent));
        ADD_FAILURE() << "addWidget did not throw";
    } catch (const kv::exception& e) {
        EXPECT_EQ(e.what(), message);
    }
    QWidget spare;
    QWidgetItem item(&spare);
    EXPECT_THROW(f.lay->addItem(&item), kv::exception);
}

// With no parent layout, add detaches the widget from its old parent. Laying out parents both the
// widget and its frame to the layout's widget, with the widget raised above the frame.
TEST(layout, widgets_and_frames_become_children_of_the_parent) {
    QWidget old_parent;
    auto* w = new QWidget(&old_parent);
    layout* lay = new layout(0, false);
    lay->add(cell(w));
    EXPECT_EQ(w->parentWidget(), nullptr) << "detached while the layout has no parent";
    QWidget parent;
    parent.setLayout(lay);
    parent.resize(100, 50);
    lay->setGeometry(QRect());
    QWidget* frame = layout::cell_registry.at(w)->frame;
    EXPECT_EQ(w->parentWidget(), &parent);
    EXPECT_EQ(frame->parentWidget(), &parent);
    const QObjectList& children = parent.children();
    EXPECT_GT(children.indexOf(w), children.indexOf(frame)) << "the widget is raised";
    EXPECT_EQ(w->geometry(), QRect(0, 0, 100, 50));
}

// On a shown parent, a new widget and its frame are shown when laid out, unless the cell set
// hidden. The hidden widget still gets the second half of the 100-wide parent.
TEST(layout, a_widget_added_to_a_shown_parent_is_shown_unless_hidden_on_purpose) {
    QWidget parent;
    parent.resize(100, 50);
    parent.show();
    layout* lay = new layout(&parent, 0, false);
    auto* shown = new QWidget;
    auto* hidden = new QWidget;
    cell kept(hidden);
    kept.set(q::hidden);
    lay->add(cell(shown));
    lay->add(kept);
    lay->setGeometry(QRect());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(layout::cell_registry.at(shown)->frame->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(hidden->geometry(), QRect(50, 0, 50, 50)) << "a hidden widget is still laid out";
}

// A layout that was never laid out deletes the frames of its stored cells and placeholders when it
// is destroyed. Once laid out, frames are children of the parent and outlive the layout.
TEST(layout, frames_of_a_layout_never_laid_out_are_released_with_it) {
    QPointer<QWidget> frame;
    QPointer<QWidget> placeholder_frame;
    QWidget widget;
    {
        layout lay(0, false);
        cell c(&widget);
        c.set(q::column_span = 2);
        frame = c.frame;
        lay.add(c);
        placeholder_frame = lay.cells.at(position(1, 0)).frame;
        EXPECT_FALSE(frame.isNull()) << "the stored copy keeps the frame";
    }
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(placeholder_frame.isNull());

    // Once laid out, frames belong to the parent widget.
    QWidget parent;
    QPointer<QWidget> laid_out;
    {
        auto* lay = new layout(&parent, 0, false);
        cell c(new QWidget);
        laid_out = c.frame;
        lay->add(c);
        parent.resize(10, 10);
        lay->setGeometry(QRect());
        delete lay;
    }
    EXPECT_FALSE(laid_out.isNull());
    EXPECT_EQ(laid_out->parentWidget(), &parent);
}

TEST(layout, animations_end_at_their_targets) {
    fixture f(0);
    f.add([](cell& c) { c.set(q::column_width = 40, q::row_height = 10); });
    cell* stored = &f.lay->cells.at(position(0, 0));
    // Each animate call leaves the layout's row height or column width at its target by the time
    // it returns, whether the duration argument is 0.08, 0.04 or 0.
    stored->animate_height(30, 0.08f);
    EXPECT_EQ(f.lay->row_heights[0], 30);
    stored->animate_width(20, 0.08f);
    EXPECT_EQ(f.lay->column_widths[0], 20);
    stored->animate_size(60, 5, 0.04f);
    EXPECT_EQ(f.lay->column_widths[0], 60);
    EXPECT_EQ(f.lay->row_heights[0], 5);
    stored->animate_height(7, 0.0f);
    EXPECT_EQ(f.lay->row_heights[0], 7);
}
