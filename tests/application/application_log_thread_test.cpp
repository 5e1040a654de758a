// Two threads write to std::cout, std::cerr and through the message handler while the GUI
// thread drains the log; built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <thread>

#include "log_support.h"
#include "message_handler.h"

TEST(application_log_threads, two_threads_write_while_the_page_drains) {
    qSetMessagePattern("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}");
    kv::install_message_handler(true, false);
    auto& log = installed_log();
    log.open_log_window();

    constexpr int lines = 400;
    std::atomic<int> finished{0};
    auto writer = [&](char name) {
        for (int i = 0; i < lines; ++i) {
            const std::string line =
                std::string("thread ") + name + " line " + std::to_string(i) + "\n";
            switch (i % 3) {
                case 0:
                    qWarning("thread %c line %d", name, i);
                    break;
                case 1:
                    std::cout << line << std::flush;
                    break;
                case 2:
                    std::cerr << line;
                    break;
            }
        }
        ++finished;
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    // The drain runs every 100 ms on this thread while the writers go on.
    while (finished < 2) QTest::qWait(5);
    a.join();
    b.join();
    kv::install_message_handler(false, false);

    const QString last_a = QStringLiteral("thread A line %1\n").arg(lines - 1);
    const QString last_b = QStringLiteral("thread B line %1\n").arg(lines - 1);
    ASSERT_TRUE(page_gets(log, last_a));
    ASSERT_TRUE(page_gets(log, last_b));

    // Every line arrives whole, once, and in its thread's order.
    const QRegularExpression shape(
        R"(^(Warning: \d\d:\d\d:\d\d\.\d{3} )?thread ([AB]) line (\d+)$)");
    int next[2] = {0, 0};
    for (const QString& line : own_page(log).text.split('\n', Qt::SkipEmptyParts)) {
        if (!line.contains("thread ")) continue;  // output of other tests
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int who = m.captured(2) == "A" ? 0 : 1;
        EXPECT_EQ(m.captured(3).toInt(), next[who]) << line.toStdString();
        next[who] = m.captured(3).toInt() + 1;
    }
    EXPECT_EQ(next[0], lines);
    EXPECT_EQ(next[1], lines);
}
