// The message handler without an application object: console lines only.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <iostream>
#include <sstream>

#include "message_handler.h"

namespace {

const char* const pattern = "%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}";

// What one handler call wrote to standard output and to standard error.
struct console {
    std::string out;
    std::string err;
};

// Runs the handler with std::cout and std::cerr redirected into strings.
console handle(QtMsgType type, const QString& msg, const QMessageLogContext& context) {
    std::ostringstream out, err;
    // The old buffers are put back right after the call, so later output goes to the real streams
    // and not to these destroyed locals.
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    kv::message_handler(type, context, msg);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    return {out.str(), err.str()};
}

console handle(QtMsgType type, const QString& msg) {
    QMessageLogContext context(nullptr, 0, nullptr, "default");
    return handle(type, msg, context);
}

// hasMatch searches anywhere in the text, so only the regex's own ^ and $ anchors make it match
// the whole output.
bool matches(const std::string& text, const char* regex) {
    return QRegularExpression(QString::fromLatin1(regex))
        .match(QString::fromStdString(text))
        .hasMatch();
}

class message_handler : public ::testing::Test {
protected:
    void SetUp() override {
        qSetMessagePattern(QString::fromLatin1(pattern));
        // The second flag adds the source location to each line; it stays off here, and only the
        // location test turns it on.
        kv::install_message_handler(true, false);
    }
    void TearDown() override {
        kv::install_message_handler(false, false);
        // The sink is cleared because test lambdas capture locals by reference, which would dangle
        // after their test.
        kv::message_handler_sink() = nullptr;
    }
};

}  // namespace

TEST_F(message_handler, each_type_writes_one_prefixed_line_to_its_stream) {
    struct row {
        QtMsgType type;
        bool to_err;
        const char* line;
    };
    // Debug, info and warning go to standard output, while critical and fatal go to standard
    // error, each as one line ending in a single newline.
    const row rows[] = {
        {QtDebugMsg, false, R"(^Debug: \d\d:\d\d:\d\d\.\d{3} x\n$)"},
        {QtInfoMsg, false, R"(^Info: \d\d:\d\d:\d\d\.\d{3} x\n$)"},
        {QtWarningMsg, false, R"(^Warning: \d\d:\d\d:\d\d\.\d{3} x\n$)"},
        {QtCriticalMsg, true, R"(^Critical: \d\d:\d\d:\d\d\.\d{3} x\n$)"},
        {QtFatalMsg, true, R"(^Fatal: \d\d:\d\d:\d\d\.\d{3} x\n$)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const console c = handle(r.type, QStringLiteral("x"));
        EXPECT_TRUE(matches(r.to_err ? c.err : c.out, r.line)) << c.out << c.err;
        // The other stream must stay empty, so each message reaches exactly one stream.
        EXPECT_EQ(r.to_err ? c.out : c.err, "");
    }
}

TEST_F(message_handler, drops_only_the_exact_libpng_srgb_warning) {
    const QString known = QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile");
    int sink_calls = 0;
    kv::message_handler_sink() = [&](const QString&) { ++sink_calls; };
    const console dropped = handle(QtWarningMsg, known);
    EXPECT_EQ(dropped.out + dropped.err, "");
    EXPECT_EQ(sink_calls, 0);

    // A trailing dot, a leading space and upper case each still print, so only the exact text is
    // dropped.
    for (const QString& kept : {known + ".", " " + known, known.toUpper()}) {
        SCOPED_TRACE(kept.toStdString());
        const console c = handle(QtWarningMsg, kept);
        EXPECT_TRUE(matches(c.out, R"(^Warning: \d\d:\d\d:\d\d\.\d{3} )")) << c.out;
        EXPECT_NE(c.out.find(kept.toStdString() + "\n"), std::string::npos) << c.out;
    }
}

TEST_F(message_handler, messages_logged_through_qt_reach_the_handler) {
    std::ostringstream out;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    qWarning("through %s", "qWarning");
    // The libpng text is dropped even as an info message, so the anchored regex sees only the
    // qWarning line.
    qInfo("libpng warning: iCCP: known incorrect sRGB profile");
    std::cout.rdbuf(old_out);
    EXPECT_TRUE(matches(out.str(), R"(^Warning: \d\d:\d\d:\d\d\.\d{3} through qWarning\n$)"))
        << out.str();
}

TEST_F(message_handler, category_other_than_default_is_named) {
    QMessageLogContext context(nullptr, 0, nullptr, "kv.exif");
    const console c = handle(QtInfoMsg, QStringLiteral("ready"), context);
    EXPECT_TRUE(matches(c.out, R"(^Info: \d\d:\d\d:\d\d\.\d{3} kv\.exif: ready\n$)")) << c.out;
}

TEST_F(message_handler, source_location_only_with_file_and_function) {
    // Reinstalled with the location on: " (a.cpp:42, void f())" is appended only when both the
    // file and the function are set.
    kv::install_message_handler(true, true);
    QMessageLogContext full("a.cpp", 42, "void f()", "default");
    QMessageLogContext no_file(nullptr, 42, "void f()", "default");
    QMessageLogContext no_function("a.cpp", 42, nullptr, "default");
    EXPECT_TRUE(matches(handle(QtWarningMsg, "x", full).out, R"( x \(a\.cpp:42, void f\(\)\)\n$)"));
    EXPECT_TRUE(matches(handle(QtWarningMsg, "x", no_file).out, R"( x\n$)"));
    EXPECT_TRUE(matches(handle(QtWarningMsg, "x", no_function).out, R"( x\n$)"));
}

TEST_F(message_handler, console_line_ends_at_nul_while_sink_gets_it_whole) {
    QString received;
    kv::message_handler_sink() = [&](const QString& text) { received = text; };
    // A NUL inside the message cuts the console line there.
    const QString msg = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    const console c = handle(QtCriticalMsg, msg);
    EXPECT_TRUE(matches(c.err, R"( before\n$)")) << c.err;
    // The sink gets the type's prefix, the whole message past the NUL and a newline, but no time.
    EXPECT_EQ(received, QStringLiteral("Critical: ") + msg + "\n");
}

TEST_F(message_handler, unknown_type_writes_nothing) {
    int sink_calls = 0;
    kv::message_handler_sink() = [&](const QString&) { ++sink_calls; };
    // The value 7 is none of the five types above, so neither a stream nor the sink is written.
    const console c = handle(static_cast<QtMsgType>(7), QStringLiteral("x"));
    EXPECT_EQ(c.out + c.err, "");
    EXPECT_EQ(sink_calls, 0);
}

TEST_F(message_handler, fatal_without_application_writes_its_line_and_returns) {
    // Without an application object the fatal call returns after its line, letting the test
    // continue.
    const console c = handle(QtFatalMsg, QStringLiteral("no window here"));
    EXPECT_TRUE(matches(c.err, R"(^Fatal: .* no window here\n$)")) << c.err;
}
