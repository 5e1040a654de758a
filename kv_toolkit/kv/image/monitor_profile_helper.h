#pragma once

#include <lcms2.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace kv {

// A screen's ICC profile as the windowing system hands it over: its bytes and the name they
// were found under. No bytes: the screen has no profile.
struct screen_icc_profile {
    QString name;
    QByteArray bytes;
};

// What the monitor profile helper asks of the windowing system.
class screen_profile_source {
public:
    virtual ~screen_profile_source() = default;
    // The number of the screen that shows the widget.
    virtual int screen_number(QWidget* widget) = 0;
    virtual screen_icc_profile profile_of(QWidget* widget) = 0;
};

// Linux: under X11 (Qt's xcb platform) a screen's profile is the root window's property
// _ICC_PROFILE (screen 0) or _ICC_PROFILE_n (screen n); on Wayland, offscreen and elsewhere no
// screen has one.
std::unique_ptr<screen_profile_source> system_screen_profiles();
// The X11 property of screen n on the display named by DISPLAY; no bytes when it is missing
// or not 8-bit data.
screen_icc_profile x11_screen_profile(int screen);

// Finds the ICC profile of the monitor that shows a widget and signals when the widget has
// moved to a monitor with another profile. A profile is known by the name it was found under
// and a checksum of its bytes (kept in profile_path). GUI thread only.
class monitor_profile_helper : public QObject {
    Q_OBJECT

public:
    explicit monitor_profile_helper(QObject* parent = nullptr);
    // With another source of screens and profiles than the system's.
    explicit monitor_profile_helper(std::unique_ptr<screen_profile_source> screens,
                                    QObject* parent = nullptr);
    ~monitor_profile_helper() override;

    // Readable texts of a Little CMS profile ("en", "US"); empty for none.
    static QString profile_info(cmsHPROFILE profile, cmsInfoType info);
    static QString profile_description(cmsHPROFILE profile);
    static QString profile_manufacturer(cmsHPROFILE profile);
    static QString profile_model(cmsHPROFILE profile);
    // A new built-in sRGB profile; the caller closes it.
    static cmsHPROFILE srgb_profile();

    // A new handle on the profile of the widget's screen, or none; the caller closes it.
    // changed (when given) is set when another profile than the last one was found, and on a
    // screen without profile reports whether one had been found before.
    cmsHPROFILE screen_profile(QWidget* widget, bool* changed);
    cmsHPROFILE screen_profile(QWidget* widget);
    // The first call records the widget's screen; a later call on another screen looks its
    // profile up and emits profile_changed when it differs and someone listens.
    void check_screen_change(QWidget* widget);

    int screen_number = -1;
    bool profile_seen = false;
    QString profile_path;

signals:
    // The receivers own new_profile (which may be none) and close it.
    void profile_changed(cmsHPROFILE new_profile, QString profile_description);

private:
    std::unique_ptr<screen_profile_source> screens;
};

}  // namespace kv
