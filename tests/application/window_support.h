#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorSpace>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qt_print.h"

// Answers the next modal widget of class T (a dialog) and remembers it. A widget that never
// comes is no failure of its own: the tests check `seen`.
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

// Everything written to std::cout while it lives.
class stdout_capture {
public:
    stdout_capture() : old(std::cout.rdbuf(&buffer)) {}
    ~stdout_capture() { std::cout.rdbuf(old); }
    std::string text() const { return buffer.str(); }
    int count(const std::string& needle) const {
        const std::string all = text();
        int n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    std::stringbuf buffer;
    std::streambuf* old;
};

// A w x h sRGB JPEG of a colour ramp with its profile embedded, written by Qt's own writer.
inline QString make_jpeg(const QString& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::SRgb);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    }
    QDir().mkpath(path.section('/', 0, -2));
    EXPECT_TRUE(image.save(path, "JPEG")) << path.toStdString();
    return path;
}

// Drops mime on the widget as a drag does: an entry that the widget accepts, then the drop,
// which Qt delivers only to the widget that accepted the entry.
inline void drop_on(QWidget& widget, const QMimeData& mime) {
    const QPoint at(widget.width() / 2, widget.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
}

inline void drop_urls_on(QWidget& widget, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    drop_on(widget, mime);
}

// Runs fn once the event loop of a job (or of anything else) processes events.
inline void when_idle(QObject* context, std::function<void()> fn) {
    QTimer::singleShot(0, context, std::move(fn));
}

// Every test of the window starts without stored settings and leaves none behind.
class fresh_settings : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};
