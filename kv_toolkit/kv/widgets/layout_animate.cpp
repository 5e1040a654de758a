#include <chrono>
#include <thread>

#include <QWidget>

#include "kv/widgets/layout.h"

namespace kv {
namespace qt {

namespace {

constexpr float steps_per_second = 25;

int& grown_entry(std::vector<int>& values, int index) {
    if (static_cast<int>(values.size()) < index + 1) values.resize(index + 1, 0);
    return values[index];
}

// Resizing the window back and forth makes Qt run a layout pass with the new values.
struct window_refresh {
    explicit window_refresh(layout* owner)
        : window(owner->parentWidget() ? owner->parentWidget()->window() : nullptr) {
        if (window) size = window->size();
    }
    void operator()(bool repaint) const {
        if (!window) return;
        window->resize(size.width(), size.height() + 1);
        window->resize(size);
        if (repaint) window->repaint();
    }
    QWidget* window;
    QSize size;
};

void pause_one_step() {
    // sleep_for resumes after an interrupting signal.
    std::this_thread::sleep_for(std::chrono::microseconds(40000));
}

struct animated {
    int& value;
    int target;
    int delta = 0;
    int step = 0;
};

// Moves entries of the owner's row heights or column widths to their targets in steps of
// 1/25 s; stops early when any of them passes its target.
void animate(layout* owner, std::initializer_list<animated*> values, float seconds, bool repaint) {
    bool all_there = true;
    for (const animated* a : values) all_there = all_there && a->value == a->target;
    if (all_there) return;
    const window_refresh refresh(owner);
    const float steps = seconds * steps_per_second;
    if (steps > 0) {
        for (animated* a : values) {
            a->delta = a->value - a->target;
            a->step = static_cast<int>(static_cast<float>(a->delta) / seconds / steps_per_second);
        }
        for (int i = 0; static_cast<float>(i) < steps; ++i) {
            bool passed = false;
            for (animated* a : values) {
                a->value -= a->step;
                passed = passed || (a->delta > 0 && a->value < a->target) ||
                         (a->delta < 0 && a->value > a->target);
            }
            if (passed) break;
            refresh(repaint);
            pause_one_step();
        }
    }
    for (animated* a : values) a->value = a->target;
    refresh(repaint);
}

}  // namespace

void cell::animate_height(int height, float seconds) {
    animated h{grown_entry(owner->row_heights, row), height};
    animate(owner, {&h}, seconds, true);
}

void cell::animate_width(int width, float seconds) {
    animated w{grown_entry(owner->column_widths, column), width};
    animate(owner, {&w}, seconds, false);
}

void cell::animate_size(int width, int height, float seconds) {
    animated w{grown_entry(owner->column_widths, column), width};
    animated h{grown_entry(owner->row_heights, row), height};
    animate(owner, {&w, &h}, seconds, false);
}

}  // namespace qt
}  // namespace kv
