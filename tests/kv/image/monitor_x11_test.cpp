// The X11 screen layer against an Xvfb this test starts for itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "../qt_messages.h"
#include "fixtures.h"
#include "kv/image/monitor_profile_helper.h"

// Xlib's macros stay below every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Xvfb on the first free display number, which it reports through a pipe; stopped at exit.
class xvfb {
public:
    // Forks Xvfb with -displayfd set to the pipe's write end; Xvfb writes the display number it
    // picked and a newline, which the parent reads byte by byte. If pipe fails, pid stays -1 and
    // number stays empty.
    xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // One 320x240 screen at 24 bits and no TCP listener; root-window properties need
            // nothing more.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "320x240x24", static_cast<char*>(nullptr));
            // Reached only if exec fails; _exit leaves the copied test process's atexit handlers
            // and stdio buffers untouched in the child.
            _exit(127);
        }
        // With the parent's write end closed, read returns 0 if the child exits or fork failed,
        // instead of blocking forever.
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
    }
    // Skips cleanup when no child was started; waitpid reaps the stopped server.
    ~xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    // Empty when Xvfb reported nothing, which main treats as a failed start.
    std::string display() const { return number.empty() ? "" : ":" + number; }

private:
    pid_t pid = -1;
    std::string number;
};

// Sets (or, with no bytes, deletes) a property of the root window.
void set_root_property(const char* name, const QByteArray& bytes, int format = 8) {
    // Opens its own connection through DISPLAY, so it writes to the Xvfb main started, apart from
    // Qt's connection.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom property = XInternAtom(d, name, False);
    if (bytes.isEmpty())
        XDeleteProperty(d, DefaultRootWindow(d), property);
    else
        XChangeProperty(d, DefaultRootWindow(d), property, XA_CARDINAL, format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.constData()),
                        bytes.size() / (format / 8));
    // XSync makes the server apply the change before the connection closes, so the helper's next
    // read sees it.
    XSync(d, False);
    XCloseDisplay(d);
}

QString path_of(const char* name, const QByteArray& bytes) {
    return QString(name) + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

TEST(monitor_x11, reads_the_root_window_profile) {
    // Stops at once if Qt is not on xcb, since every later check reads real X properties.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    kv::monitor_profile_helper helper;
    QWidget widget;
    const QByteArray srgb = fixture::srgb_profile(), adobe = fixture::adobe_profile();

    set_root_property("_ICC_PROFILE", srgb);
    bool changed = false;
    // kv::cms_profile takes the returned handle and closes it at scope exit.
    kv::cms_profile first(helper.screen_profile(&widget, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(first.get()), "sRGB built-in");
    EXPECT_EQ(helper.profile_path, path_of("_ICC_PROFILE", srgb));

    // The user picks another profile for the screen: its bytes change under the same name.
    set_root_property("_ICC_PROFILE", adobe);
    changed = false;
    kv::cms_profile second(helper.screen_profile(&widget, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(second.get()), "Adobe RGB (1998)");

    // Deleting the property leaves the screen without a profile; changed turns true because one
    // had been seen.
    set_root_property("_ICC_PROFILE", {});
    qt_messages messages;
    changed = false;
    EXPECT_EQ(helper.screen_profile(&widget, &changed), nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(messages.take(), QStringList{"D: Current screen has no ICC profile"});
}

TEST(monitor_x11, property_per_screen) {
    const QByteArray adobe = fixture::adobe_profile();
    // Screen 2 reads the property _ICC_PROFILE_2, as its returned name shows.
    set_root_property("_ICC_PROFILE_2", adobe);
    const kv::screen_icc_profile second = kv::x11_screen_profile(2);
    EXPECT_EQ(second.name, "_ICC_PROFILE_2");
    EXPECT_EQ(second.bytes, adobe);
    // Never set on this display, or not 8-bit data: no profile.
    EXPECT_TRUE(kv::x11_screen_profile(7).bytes.isEmpty());
    // 64 bytes stored as 16 items of 32 bits; x11_screen_profile returns no bytes for a format
    // other than 8.
    set_root_property("_ICC_PROFILE_3", QByteArray(64, 'x'), 32);
    EXPECT_TRUE(kv::x11_screen_profile(3).bytes.isEmpty());
    EXPECT_TRUE(kv::x11_screen_profile(-1).bytes.isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests needs no X server, so it runs before Xvfb starts.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const xvfb server;
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Both variables must be set before QApplication is built, when Qt picks its platform and
    // display.
    setenv("DISPLAY", server.display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
