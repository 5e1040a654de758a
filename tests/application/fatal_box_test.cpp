// The fatal message's box, with an application object.
#include <gtest/gtest.h>

#include <QTest>
#include <QTranslator>

#include <iostream>
#include <sstream>
#include <thread>

#include "box_answerer.h"
#include "message_handler.h"

namespace {

// Points std::cerr at a string stream while kv::message_handler handles a QtFatalMsg, then
// restores the old buffer and returns whatever the handler wrote there.
std::string fatal(const QString& msg) {
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    QMessageLogContext context(nullptr, 0, nullptr, "default");
    kv::message_handler(QtFatalMsg, context, msg);
    std::cerr.rdbuf(old);
    return err.str();
}

}  // namespace

TEST(fatal_box, shown_on_the_gui_thread_after_the_line) {
    box_answerer ok(QMessageBox::Ok);
    const std::string line = fatal("disk on fire");
    EXPECT_NE(line.find("Fatal: "), std::string::npos);
    ASSERT_TRUE(ok.seen);
    EXPECT_EQ(ok.title, "Fatal error");
    EXPECT_EQ(ok.text, "Quorvel encountered a fatal error and must be terminated:\ndisk on fire");
    EXPECT_EQ(ok.button_texts.size(), 1);
}

// The translator is installed only around the call. The expected text keeps "%1" literally, so the
// message must come through with no argument substitution.
TEST(fatal_box, texts_are_translated_in_the_qobject_context) {
    QTranslator toolkit;
    ASSERT_TRUE(toolkit.load(":/translations/toolkit_de"));
    QCoreApplication::installTranslator(&toolkit);
    box_answerer ok(QMessageBox::Ok);
    fatal("%1 stays");
    QCoreApplication::removeTranslator(&toolkit);
    ASSERT_TRUE(ok.seen);
    EXPECT_EQ(ok.title, "Nicht behebbarer Fehler");
    EXPECT_EQ(ok.text,
              QString::fromUtf8("Es ist ein nicht behebbarer Fehler in Quorvel "
                                "aufgetreten. Die Anwendung wird jetzt Beendet.\n%1 stays"));
}

TEST(fatal_box, no_box_from_another_thread) {
    box_answerer ok(QMessageBox::Ok);
    std::string line;
    std::thread worker([&] { line = fatal("from a worker"); });
    // join must return without anyone answering a box, because the answerer only sees boxes shown
    // on this thread.
    worker.join();  // returns without waiting for anyone to answer a box
    // Gives a box queued to the GUI thread 100 ms to appear before seen is checked.
    QTest::qWait(100);
    EXPECT_FALSE(ok.seen);
    EXPECT_NE(line.find("from a worker"), std::string::npos);
}
