#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

// Answers the next modal message box with the given button and remembers what it showed.
// A box that never comes is no failure of its own: the tests check `seen`.
class box_answerer {
public:
    explicit box_answerer(QMessageBox::StandardButton answer) {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            seen = true;
            title = box->windowTitle();
            text = box->text();
            parent = box->parentWidget();
            for (QAbstractButton* b : box->buttons()) button_texts << b->text();
            if (QAbstractButton* b = box->button(answer)) {
                b->click();
            } else {
                box->reject();
            }
        });
        poll.start();
    }

    bool seen = false;
    QString title;
    QString text;
    QWidget* parent = nullptr;
    QStringList button_texts;

private:
    QTimer poll;
};
