#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <iostream>
#include <sstream>

#include "application_log.h"

// What the copies pass on to "the console": std::cout's and std::cerr's buffers from before
// the log was installed. Never freed, so they outlive the streams' last flush at exit.
struct console_buffers {
    std::stringbuf* out = new std::stringbuf;
    std::stringbuf* err = new std::stringbuf;
};

inline console_buffers& console() {
    static console_buffers buffers;
    return buffers;
}

// The process-wide log, installed on std::cout and std::cerr (once per process).
inline kv::application_log& installed_log() {
    if (!kv::application_log::instance()) {
        std::cout.rdbuf(console().out);
        std::cerr.rdbuf(console().err);
        kv::application_log::init(qApp);
    }
    return *kv::application_log::instance();
}

inline const kv::application_log::page& own_page(kv::application_log& log) {
    return log.entry(QCoreApplication::applicationName());
}

// Waits, processing events, until the application's page holds text (at most 5 s).
inline bool page_gets(kv::application_log& log, const QString& text) {
    return QTest::qWaitFor([&] { return own_page(log).text.contains(text); }, 5000);
}
