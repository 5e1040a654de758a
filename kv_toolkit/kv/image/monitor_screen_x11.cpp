// Linux: the screen's profile comes from the root window's _ICC_PROFILE property.
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QGuiApplication>

#include <memory>

#include "kv/image/monitor_profile_helper.h"

// Xlib's macros (None, Bool, Status, ...) stay below every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kv {

namespace {

// Closes the display connection that each lookup opens, on every return path.
struct display_close {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Frees the property data that Xlib allocates.
struct x_free {
    void operator()(unsigned char* p) const { XFree(p); }
};

class system_screens : public screen_profile_source {
public:
    int screen_number(QWidget* widget) override {
        return QApplication::desktop()->screenNumber(widget);
    }
    screen_icc_profile profile_of(QWidget* widget) override {
        // Only under Qt's xcb platform is there an X display to ask; elsewhere the result has
        // neither name nor bytes.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
        return x11_screen_profile(screen_number(widget));
    }
};

}  // namespace

std::unique_ptr<screen_profile_source> system_screen_profiles() {
    return std::make_unique<system_screens>();
}

screen_icc_profile x11_screen_profile(int screen) {
    QByteArray name = "_ICC_PROFILE";
    // Screen 0 uses the bare name, screen 2 gives "_ICC_PROFILE_2".
    if (screen > 0) name += '_' + QByteArray::number(screen);
    screen_icc_profile result{QString::fromLatin1(name), {}};
    // A negative screen number keeps the name but gets no bytes, and no display is opened.
    if (screen < 0) return result;
    const std::unique_ptr<Display, display_close> display(XOpenDisplay(nullptr));
    if (!display) {
        qDebug() << "XOpenDisplay failed";
        return result;
    }
    // With only_if_exists set, a name never interned on the display yields None instead of a new
    // atom.
    const Atom property = XInternAtom(display.get(), name.constData(), True);
    if (property == None) return result;  // never set on this display
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads from offset 0 without deleting the property and of any type; long_length counts 32-bit
    // units and is large enough to take the whole property.
    const int status =
        XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), property, 0, 0x1fffffff,
                           False, AnyPropertyType, &type, &format, &items, &after, &data);
    // Owned before the status check, so the data is freed on the failure path too.
    const std::unique_ptr<unsigned char, x_free> owned(data);
    if (status != Success) {
        qDebug() << "XGetWindowProperty failed";
        return result;
    }
    // Only 8-bit data becomes bytes, where items is then the byte count; a type of None means the
    // root window has no such property.
    if (type != None && format == 8 && data)
        result.bytes = QByteArray(reinterpret_cast<const char*>(data), int(items));
    return result;
}

}  // namespace kv
