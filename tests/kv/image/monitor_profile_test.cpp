/*
 * Checks how kv::monitor_profile_helper follows a widget from screen to screen. The fixture gives
 * the helper a stand_in_screens source and keeps a raw pointer to it, so each test picks the
 * current screen and the profile each screen reports, then calls check_screen_change through
 * move_to. The pairs the profile_changed receiver records and the debug lines qt_messages catches
 * show what the helper did. The first check only records the screen number; later ones look the
 * profile up, compare it with the stored one, and signal or write a line. The last tests call
 * screen_profile directly, with and without the changed flag.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

#include "../qt_messages.h"
#include "fixtures.h"
#include "kv/image/monitor_profile_helper.h"

namespace {

// Screens and their profiles as a test sets them.
struct stand_in_screens : kv::screen_profile_source {
    // Keyed by screen number; a screen missing from the map and one mapped to an empty profile
    // both make profile_of return an empty kv::screen_icc_profile.
    std::map<int, kv::screen_icc_profile> profiles;
    // Reported by screen_number for any widget; tests set it directly or through move_to.
    int current = 0;
    // Counts profile_of calls, so a test can prove that a check never read a profile.
    int lookups = 0;

    int screen_number(QWidget*) override { return current; }
    kv::screen_icc_profile profile_of(QWidget*) override {
        ++lookups;
        const auto found = profiles.find(current);
        return found == profiles.end() ? kv::screen_icc_profile{} : found->second;
    }
};

// Builds the string the helper is expected to log and keep as profile_path: the property name, a
// space, then the hex SHA-1 of the bytes, e.g. "_ICC_PROFILE " followed by 40 hex digits for srgb.
QString path_of(const kv::screen_icc_profile& p) {
    return p.name + ' ' + QCryptographicHash::hash(p.bytes, QCryptographicHash::Sha1).toHex();
}

// Debug lines as qt_messages records them, compared verbatim below.
const QString not_changed = "D: Profile not changed or nobody cares about it...";
const QString no_profile = "D: Current screen has no ICC profile";

struct helper_fixture : testing::Test {
    // Allocated raw and then owned by helper through the unique_ptr on the next line; this works
    // because members are initialised in declaration order, and the fixture keeps the pointer to
    // steer the screens.
    stand_in_screens* screens = new stand_in_screens;
    kv::monitor_profile_helper helper{std::unique_ptr<kv::screen_profile_source>(screens)};
    QWidget widget;
    // take() returns only the lines written since the last take, as the tests that call it several
    // times rely on.
    qt_messages messages;
    // What the receiver got: whether a profile came, and its description.
    std::vector<std::pair<bool, QString>> received;

    const kv::screen_icc_profile srgb{"_ICC_PROFILE", fixture::srgb_profile()};
    const kv::screen_icc_profile adobe{"_ICC_PROFILE_3", fixture::adobe_profile()};

    // The receiver records whether a profile came and closes every non-null handle it gets; tests
    // that skip listen exercise the path with no receivers.
    void listen() {
        QObject::connect(&helper, &kv::monitor_profile_helper::profile_changed,
                         [this](cmsHPROFILE profile, const QString& description) {
                             received.emplace_back(profile != nullptr, description);
                             if (profile) cmsCloseProfile(profile);
                         });
    }
    void move_to(int screen) {
        screens->current = screen;
        helper.check_screen_change(&widget);
    }
};

// The first move only records screen 0 and the second sees the same screen, so neither looks up a
// profile, signals or writes.
TEST_F(helper_fixture, first_check_only_records_the_screen) {
    listen();
    screens->profiles[0] = srgb;
    move_to(0);
    move_to(0);
    EXPECT_EQ(helper.screen_number, 0);
    EXPECT_EQ(screens->lookups, 0);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(messages.take().isEmpty());
}

// Screen 1 holds Adobe's bytes under another property name, and screen 2 maps to an empty profile.
TEST_F(helper_fixture, signals_a_move_to_another_profile) {
    listen();
    const kv::screen_icc_profile adobe_on_1{"_ICC_PROFILE_1", adobe.bytes};
    screens->profiles = {{0, srgb}, {1, adobe_on_1}, {2, {}}, {3, adobe}};
    move_to(0);
    move_to(3);
    // Moving from screen 0 to 3 is the first change: one signal with Adobe's description and one
    // line naming the path.
    ASSERT_EQ(received, (std::vector<std::pair<bool, QString>>{{true, "Adobe RGB (1998)"}}));
    EXPECT_EQ(messages.take(), QStringList{"D: Screen profile is \"" + path_of(adobe) + "\""});
    EXPECT_EQ(helper.profile_path, path_of(adobe));

    // The same profile on another screen, under that screen's property: no signal.
    move_to(1);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(messages.take(),
              (QStringList{"D: Screen profile is \"" + path_of(adobe_on_1) + "\"", not_changed}));
    EXPECT_EQ(helper.profile_path, path_of(adobe_on_1));

    // To a screen without profile: the signal carries none and an empty description.
    move_to(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], std::make_pair(false, QString()));
    EXPECT_EQ(messages.take(), QStringList{no_profile});

    // Back to the last profile found: it is still the stored one.
    move_to(3);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(messages.take().last(), not_changed);
}

// With no receiver connected, the change still updates profile_path and profile_seen and logs the
// path, then writes not_changed.
TEST_F(helper_fixture, without_receivers_a_change_is_only_written) {
    screens->profiles = {{0, {}}, {1, srgb}};
    move_to(0);
    move_to(1);
    EXPECT_EQ(messages.take(),
              (QStringList{"D: Screen profile is \"" + path_of(srgb) + "\"", not_changed}));
    EXPECT_EQ(helper.profile_path, path_of(srgb));
    EXPECT_TRUE(helper.profile_seen);
}

// Bytes lcms cannot parse are still logged and stored as a path; the signal then carries a null
// profile and an empty description.
TEST_F(helper_fixture, profile_that_cannot_be_opened) {
    listen();
    const kv::screen_icc_profile broken{"_ICC_PROFILE_1", QByteArray("not a profile")};
    screens->profiles = {{0, {}}, {1, broken}};
    move_to(0);
    move_to(1);
    EXPECT_EQ(received, (std::vector<std::pair<bool, QString>>{{false, ""}}));
    EXPECT_EQ(messages.take(), (QStringList{"D: Screen profile is \"" + path_of(broken) + "\"",
                                            "D: cmsOpenProfileFromMem failed"}));
}

// changed reports a new profile, leaves an equal one alone and, on a screen without profile,
// whether one had been seen.
TEST_F(helper_fixture, changed_flag_of_screen_profile) {
    // Seeds the flag with changed_before to show whether screen_profile sets, clears or keeps it,
    // and closes any handle it returns.
    const auto lookup = [this](int screen, bool changed_before) {
        screens->current = screen;
        bool changed = changed_before;
        cmsHPROFILE profile = helper.screen_profile(&widget, &changed);
        const QString description = kv::monitor_profile_helper::profile_description(profile);
        if (profile) cmsCloseProfile(profile);
        return std::make_pair(changed, description);
    };
    screens->profiles = {{0, {}}, {1, srgb}, {2, adobe}};
    // Traced: empty screen with nothing seen turns true into false; sRGB first time gives true,
    // again with false in stays false, with true in stays true; back to empty gives true since a
    // profile had been seen, clearing profile_seen but keeping sRGB's path.
    EXPECT_EQ(lookup(0, true), std::make_pair(false, QString()));
    EXPECT_EQ(lookup(1, false), std::make_pair(true, QString("sRGB built-in")));
    EXPECT_EQ(lookup(1, false), std::make_pair(false, QString("sRGB built-in")));
    EXPECT_EQ(lookup(1, true), std::make_pair(true, QString("sRGB built-in")));
    EXPECT_EQ(lookup(0, false), std::make_pair(true, QString()));
    EXPECT_FALSE(helper.profile_seen);
    EXPECT_EQ(helper.profile_path, path_of(srgb));
    EXPECT_EQ(lookup(0, true), std::make_pair(false, QString()));
    EXPECT_EQ(lookup(2, false), std::make_pair(true, QString("Adobe RGB (1998)")));
    // Without the flag argument screen_profile still returns an open profile the caller must
    // close.
    cmsHPROFILE plain = helper.screen_profile(&widget);
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(plain), "Adobe RGB (1998)");
    cmsCloseProfile(plain);
}

// Offscreen, the system's screens have no profile.
TEST(monitor_profile_helper, offscreen_screens_have_none) {
    // A default-built helper starts at screen -1 with nothing seen and no path.
    kv::monitor_profile_helper helper;
    EXPECT_EQ(helper.screen_number, -1);
    EXPECT_FALSE(helper.profile_seen);
    EXPECT_TRUE(helper.profile_path.isEmpty());
    QWidget widget;
    qt_messages messages;
    EXPECT_EQ(helper.screen_profile(&widget), nullptr);
    EXPECT_EQ(messages.take(), QStringList{no_profile});
    // kv::cms_profile owns the built-in sRGB profile and closes it at scope exit.
    kv::cms_profile srgb(kv::monitor_profile_helper::srgb_profile());
    EXPECT_EQ(kv::monitor_profile_helper::profile_description(srgb.get()), "sRGB built-in");
}

}  // namespace
