#pragma once

#include <functional>

class QWidget;

namespace kv {
namespace test {

// Runs answer on the next modal widget that becomes active, from the event loop of whatever
// runs it (a message box's or a dialog's exec). When no modal widget turns up within
// timeout_ms, the test fails and every top-level window is closed, so no test hangs.
void answer_modal(std::function<void(QWidget*)> answer, int timeout_ms = 5000);

}  // namespace test
}  // namespace kv
