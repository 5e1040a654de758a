/*
 * Stacks a tall vertical fader between optional labels in a fixed-width column. Each label adds a
 * 20-pixel row, so with both texts the widget is 22 x 270.
 */
#include <QLabel>

#include "kv/widgets/fader.h"
#include "kv/widgets/layout.h"
#include "kv/widgets/layout_keys.h"

namespace kv {

fader_normal_vertical_texts::fader_normal_vertical_texts(double minimum, double maximum,
                                                         double default_value, bool logarithmic,
                                                         bool center_mark, const QString& top_text,
                                                         const QString& bottom_text)
    : QWidget(nullptr) {
    const int height = 230 + (top_text.isEmpty() ? 0 : 20) + (bottom_text.isEmpty() ? 0 : 20);
    setFixedSize(22, height);

    auto* cells = new qt::layout(1, false);  // one cell per row
    // Empty texts add no row, which matches the height worked out above.
    auto add_text = [cells](const QString& text) {
        if (text.isEmpty()) return;
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        qt::cell c(label);
        c.set(qt::row_height = 20);
        cells->add(c);
    };
    add_text(top_text);
    // Created between the two add_text calls, so the cells stack top text, fader, bottom text.
    fader = new fader_normal_vertical(minimum, maximum, default_value, logarithmic, center_mark);
    cells->add(qt::cell(fader));
    add_text(bottom_text);
    setLayout(cells);
}

}  // namespace kv
