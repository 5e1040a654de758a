/*
 * Looks up the ICC profile of the screen that shows a widget through a screen_profile_source and
 * opens its bytes as a Little CMS handle. screen_profile keys each profile by the name it was
 * found under plus a SHA-1 hex digest of its bytes, kept in profile_path, and uses profile_seen to
 * report a move from a screen with a profile to one without. check_screen_change keeps the last
 * screen number, and only a change of screen leads to a lookup, whose handle is then either
 * emitted with profile_changed or closed here.
 */
#include "kv/image/monitor_profile_helper.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMetaMethod>

namespace kv {

monitor_profile_helper::monitor_profile_helper(QObject* parent)
    : monitor_profile_helper(system_screen_profiles(), parent) {}

monitor_profile_helper::monitor_profile_helper(std::unique_ptr<screen_profile_source> screens,
                                               QObject* parent)
    : QObject(parent), screens(std::move(screens)) {}

monitor_profile_helper::~monitor_profile_helper() = default;

cmsHPROFILE monitor_profile_helper::srgb_profile() {
    return cmsCreate_sRGBProfile();
}

cmsHPROFILE monitor_profile_helper::screen_profile(QWidget* widget, bool* changed) {
    const screen_icc_profile found = screens->profile_of(widget);
    // No bytes: changed reports true only when the last lookup had found a profile, and
    // profile_seen is cleared so a second lookup without a profile reports no change.
    if (found.bytes.isEmpty()) {
        qDebug() << "Current screen has no ICC profile";
        if (changed) *changed = profile_seen;
        profile_seen = false;
        return nullptr;
    }
    // The property's name tells the screen, the checksum the profile: the same profile on
    // another screen is no change.
    const QString checksum = QString::fromLatin1(
        QCryptographicHash::hash(found.bytes, QCryptographicHash::Sha1).toHex());
    const QString path = found.name + ' ' + checksum;
    // Only the checksum suffix is compared, so the same profile found under "_ICC_PROFILE_1" after
    // "_ICC_PROFILE" is no change; an empty profile_path matches no suffix, so the first profile
    // found counts as changed. changed is never set false here.
    if (!profile_path.endsWith(' ' + checksum)) {
        profile_seen = true;
        if (changed) *changed = true;
    }
    profile_path = path;
    qDebug() << "Screen profile is" << path;
    // A new handle is opened on every call, changed or not; changed may already be set even when
    // opening fails and null is returned.
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(found.bytes.constData(), cmsUInt32Number(found.bytes.size()));
    if (!profile) qDebug() << "cmsOpenProfileFromMem failed";
    return profile;
}

cmsHPROFILE monitor_profile_helper::screen_profile(QWidget* widget) {
    return screen_profile(widget, nullptr);
}

void monitor_profile_helper::check_screen_change(QWidget* widget) {
    const int n = screens->screen_number(widget);
    // -1 means no screen recorded yet: the first call only records it and looks nothing up.
    if (screen_number == -1) {
        screen_number = n;
        return;
    }
    if (screen_number == n) return;
    screen_number = n;
    // Starts false because screen_profile only ever sets it to true, or to profile_seen when there
    // is no profile.
    bool changed = false;
    cmsHPROFILE profile = screen_profile(widget, &changed);
    const QMetaMethod signal_meta =
        QMetaMethod::fromSignal(&monitor_profile_helper::profile_changed);
    if (!signal_meta.isValid()) qWarning() << "signal_meta is invalid";
    // The receivers take the handle, which is null when the new screen has no profile but the last
    // one had.
    if (changed && isSignalConnected(signal_meta)) {
        emit profile_changed(profile, profile_description(profile));
        return;
    }
    qDebug() << "Profile not changed or nobody cares about it...";
    // Nobody took the handle, so it is closed here.
    if (profile) cmsCloseProfile(profile);
}

}  // namespace kv
