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
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "modal_answerer.h"
#include "qt_print.h"

// Everything written to a standard stream while it lives.
class stream_capture {
public:
    explicit stream_capture(std::ostream& stream) : stream(stream), old(stream.rdbuf(&buffer)) {}
    ~stream_capture() { stream.rdbuf(old); }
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
    std::ostream& stream;
    std::streambuf* old;
};

struct stdout_capture : stream_capture {
    stdout_capture() : stream_capture(std::cout) {}
};

struct stderr_capture : stream_capture {
    stderr_capture() : stream_capture(std::cerr) {}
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

// Calls fn in the event processing of a running job, once the count label of the window
// (anything with a count_label) shows count.
template <typename Window>
class at_count {
public:
    at_count(Window& window, const QString& count, std::function<void()> fn) {
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [this, &window, count, fn] {
            if (window.count_label->text() != count) return;
            poll.stop();
            fn();
        });
        poll.start();
    }

private:
    QTimer poll;
};

// Runs fn once the event loop of a job (or of anything else) processes events.
inline void when_idle(QObject* context, std::function<void()> fn) {
    QTimer::singleShot(0, context, std::move(fn));
}

// Custom pixel mode into a 32 x 32 box: outputs named "<base>_s.jpg" in the chosen folder out.
inline void store_job_settings(QSettings& s, const QString& out) {
    s.setValue("rb_dir", 2);
    s.setValue("save_dir", out);
    s.setValue("rb_settings", 1);
    s.setValue("res_x", "32");
    s.setValue("res_y", "32");
    s.setValue("suffix", "_s");
}

inline std::set<QString> jpegs_in(const QString& folder) {
    const QStringList names = QDir(folder).entryList({"*.jpg"}, QDir::Files);
    return std::set<QString>(names.begin(), names.end());
}

// Every test of the window starts without stored settings and leaves none behind.
class fresh_settings : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

// A job's folders: root for inputs, root/out for the outputs, with the job settings stored.
class job_folders : public fresh_settings {
protected:
    void SetUp() override {
        fresh_settings::SetUp();
        ASSERT_TRUE(root.isValid());
        out = root.path() + "/out";
        QDir().mkpath(out);
        QSettings s;
        store_job_settings(s, out);
    }

    // root/in/p1.jpg .. pN.jpg, 64 x 48, numbered from first.
    std::vector<std::string> photos(int n, int first = 1) {
        std::vector<std::string> paths;
        for (int i = first; i < first + n; ++i)
            paths.push_back(make_jpeg(root.path() + QStringLiteral("/in/p%1.jpg").arg(i), 64, 48)
                                .toStdString());
        return paths;
    }

    QTemporaryDir root;
    QString out;
};
