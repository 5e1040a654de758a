#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal widget of class T (a dialog or a message box) and remembers it. A
// widget that never comes is no failure of its own: the tests check `seen`.
template <typename T>
class modal_answerer {
public:
    explicit modal_answerer(std::function<void(T*)> answer) {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, answer] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget) return;
            poll.stop();
            seen = true;
            title = widget->windowTitle();
            parent = widget->parentWidget();
            answer(widget);
        });
        poll.start();
    }

    bool seen = false;
    QString title;
    QWidget* parent = nullptr;

private:
    QTimer poll;
};
