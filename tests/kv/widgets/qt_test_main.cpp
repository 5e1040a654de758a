// A GoogleTest main with a QApplication, for tests of widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "qt_test.h"

namespace kv {
namespace test {

namespace {

void poll(std::function<void(QWidget*)> answer, QElapsedTimer clock, int timeout_ms) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        answer(modal);
        return;
    }
    if (clock.elapsed() > timeout_ms) {
        ADD_FAILURE() << "no modal widget within " << timeout_ms << " ms";
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        }
        return;
    }
    QTimer::singleShot(10, [answer = std::move(answer), clock, timeout_ms]() mutable {
        poll(std::move(answer), clock, timeout_ms);
    });
}

}  // namespace

void answer_modal(std::function<void(QWidget*)> answer, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [answer = std::move(answer), clock, timeout_ms]() mutable {
        poll(std::move(answer), clock, timeout_ms);
    });
}

}  // namespace test
}  // namespace kv

int main(int argc, char** argv) {
    // Test discovery runs the executable without the test environment: stay headless there too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
