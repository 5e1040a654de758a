#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace kv {

// The application object: owns the main window through a guarded pointer and hands it the
// file-open events that reach the application while the window is shown.
template <typename T>
class application : public QApplication {
public:
    application(int& argc, char** argv) : QApplication(argc, argv) {}
    ~application() override { main_window.clear(); }

    // Every event is the application's own; a file-open event goes on to the shown window,
    // whose answer counts. Other events are not passed on: a queued call would run twice.
    bool event(QEvent* e) override {
        const bool handled = QApplication::event(e);
        if (e->type() == QEvent::FileOpen && main_window &&
            main_window->testAttribute(Qt::WA_WState_Visible)) {
            return main_window->event(e);
        }
        return handled;
    }

    QPointer<T> main_window;
};

}  // namespace kv
