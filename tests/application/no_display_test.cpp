// The real program where no display can be opened and no platform was chosen.
#include <gtest/gtest.h>

#include "program_support.h"

namespace {

class no_display : public program {
protected:
    // A session whose display is display (unset when null) and that chose no Qt platform.
    QProcessEnvironment without_display(const char* display) const {
        QProcessEnvironment env = environment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        if (display) env.insert("DISPLAY", display);
        return env;
    }
};

const char* const displays[] = {":987", nullptr};

}  // namespace

TEST_F(no_display, without_files_one_line_says_that_the_window_needs_one) {
    for (const char* display : displays) {
        SCOPED_TRACE(display ? display : "unset");
        // Also in a session without a runtime folder, as a root console is.
        for (const bool runtime_folder : {true, false}) {
            QProcessEnvironment env = without_display(display);
            if (!runtime_folder) env.remove("XDG_RUNTIME_DIR");
            EXPECT_EQ(run({}, env), 1);
            EXPECT_EQ(standard_error,
                      "Quorvel's window needs a display. Without one, give it the images or "
                      "folders to resize on the command line.\n");
            EXPECT_EQ(standard_output, "");
        }
    }
}

TEST_F(no_display, files_given_on_the_command_line_run_without_one) {
    const QString photo = make_jpeg(home.path() + "/in/one.jpg", 64, 48);
    for (const char* display : displays) {
        SCOPED_TRACE(display ? display : "unset");
        QFile::remove(out + "/one_s.jpg");
        EXPECT_EQ(run({photo}, without_display(display)), 0) << standard_error.data();
        EXPECT_TRUE(QFile::exists(out + "/one_s.jpg"));
        EXPECT_EQ(standard_error, "");
    }
}

// Qt's fatal message that no platform could be initialized comes before any GUI exists: its
// line is written and the program aborts as after any fatal message, without a box.
TEST_F(no_display, a_fatal_message_before_the_gui_is_up_is_a_line_and_an_abort) {
    QProcessEnvironment env = environment();
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    QProcess shell;
    shell.setProcessEnvironment(env);
    // The shell reports how the program ended: 128 + 6 is SIGABRT.
    shell.start("/bin/sh", {"-c", "ulimit -c 0; \"$0\"; echo \"status $?\"", QUORVEL_BINARY});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());
    const QString error = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_TRUE(output.endsWith("status 134\n")) << output.toStdString() << error.toStdString();
    const QStringList fatal = error.split('\n').filter(QRegularExpression("^Fatal: "));
    ASSERT_EQ(fatal.size(), 1) << error.toStdString();
    EXPECT_TRUE(fatal[0].contains("no Qt platform plugin could be initialized"))
        << error.toStdString();
}
