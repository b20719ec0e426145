// The quick settings' switches on a GNOME session of a test's own: dark mode
// read from the settings portal or GNOME's setting, switched through
// gsettings into a private dconf (its service started by a private bus),
// and the switches such a session lacks offered as none.
#include "platform/desktop/session/DesktopSystemControls.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using Desktop = DesktopSystemControls::Desktop;

TEST(DesktopNames, TheFirstKnownDesktopOfTheList) {
    EXPECT_EQ(DesktopSystemControls::desktopFrom("ubuntu:GNOME"), Desktop::gnome);
    EXPECT_EQ(DesktopSystemControls::desktopFrom("KDE"), Desktop::kde);
    EXPECT_EQ(DesktopSystemControls::desktopFrom("X-Cinnamon"), Desktop::cinnamon);
    EXPECT_EQ(DesktopSystemControls::desktopFrom("MATE"), Desktop::mate);
    EXPECT_EQ(DesktopSystemControls::desktopFrom("XFCE"), Desktop::xfce);
    EXPECT_EQ(DesktopSystemControls::desktopFrom("sway:wlroots"), Desktop::other);
    EXPECT_EQ(DesktopSystemControls::desktopFrom(""), Desktop::other);
}

TEST(DesktopValues, AreReadAsTheToolsPrintThem) {
    EXPECT_EQ(DesktopSystemControls::parseBoolean("true\n"), true);
    EXPECT_EQ(DesktopSystemControls::parseBoolean("false"), false);
    EXPECT_EQ(DesktopSystemControls::parseBoolean("2\n"), true);
    EXPECT_EQ(DesktopSystemControls::parseBoolean("0\n"), false);
    EXPECT_EQ(DesktopSystemControls::parseBoolean("yes"), std::nullopt);
    EXPECT_EQ(DesktopSystemControls::parseBoolean(""), std::nullopt);
    EXPECT_EQ(DesktopSystemControls::parseColorScheme("'prefer-dark'\n"), true);
    EXPECT_EQ(DesktopSystemControls::parseColorScheme("'default'\n"), false);
    EXPECT_EQ(DesktopSystemControls::parseColorScheme("'prefer-light'"), false);
    EXPECT_EQ(DesktopSystemControls::parseColorScheme("prefer-dark"), std::nullopt);
}

class DesktopSystemControlsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/gsettings") || !std::filesystem::exists("/usr/libexec/dconf-service"))
            GTEST_SKIP() << "gsettings or dconf-service missing";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        buses = std::make_unique<dbus::Buses>(loop, bus.address(), bus.address());
    }

    std::string gsettings(const std::vector<std::string>& args) {
        auto r = rt::run({"/usr/bin/gsettings", args}, {.timeout = std::chrono::seconds(10)});
        return r.out;
    }

    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(15)); }

    // The tools the backend runs reach the private bus and a dconf of the
    // test's own (the private bus starts its service in this home).
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    testsupport::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv system{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv backend{"GSETTINGS_BACKEND", std::string("dconf")};
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::unique_ptr<dbus::Buses> buses;
};

TEST_F(DesktopSystemControlsTest, DarkModeReachesGnomesSetting) {
    DesktopSystemControls controls(loop, *buses, nullptr, {.currentDesktop = "GNOME"});
    int changes = 0;
    auto sub = controls.changes().sink([&](const rt::Unit&) { ++changes; });
    ASSERT_TRUE(waitFor([&] { return controls.offer(QuickSwitch::darkMode) == SwitchOffer::desktop; }));
    EXPECT_FALSE(controls.darkAppearance());

    controls.setDarkAppearance(true);
    ASSERT_TRUE(waitFor([&] { return controls.darkAppearance(); }));
    EXPECT_EQ(gsettings({"get", "org.gnome.desktop.interface", "color-scheme"}), "'prefer-dark'\n");
    EXPECT_GT(changes, 0);

    // Another program switches it back: the next read says so.
    gsettings({"set", "org.gnome.desktop.interface", "color-scheme", "default"});
    controls.setDarkAppearance(false);
    ASSERT_TRUE(waitFor([&] { return !controls.darkAppearance(); }));
}

TEST_F(DesktopSystemControlsTest, ThePortalsSchemeIsTheAppearance) {
    if (!bus.startMock("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.portal.Settings"))
        GTEST_SKIP() << bus.problem();
    // Read answers the scheme inside one variant more than its type says.
    ASSERT_NE(bus.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.DBus.Mock.AddMethod",
                       {"org.freedesktop.portal.Settings", "Read", "ss", "v", "ret = dbus.UInt32(1, variant_level=2)"}),
              "");
    DesktopSystemControls controls(loop, *buses, nullptr, {.currentDesktop = "sway"});
    ASSERT_TRUE(waitFor([&] { return controls.darkAppearance(); }));
    // Read, but not switched: this desktop offers no switch.
    EXPECT_EQ(controls.offer(QuickSwitch::darkMode), SwitchOffer::none);

    // The mock takes the signal's arguments as an array of variants; the
    // portal sends the new value in one variant.
    ASSERT_NE(bus.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.DBus.Mock.EmitSignal",
                       {"org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                        "[<'org.freedesktop.appearance'>, <'color-scheme'>, <uint32 2>]"}),
              "");
    ASSERT_TRUE(waitFor([&] { return !controls.darkAppearance(); }));
}

TEST_F(DesktopSystemControlsTest, WhatTheSessionLacksIsOfferedAsNone) {
    DesktopSystemControls controls(loop, *buses, nullptr, {.currentDesktop = "GNOME"});
    ASSERT_TRUE(waitFor([&] { return controls.offer(QuickSwitch::darkMode) == SwitchOffer::desktop; }));
    // GNOME has no desktop icons of its own; this one lacks the settings
    // daemon's night light schema, and nothing here locks screens.
    EXPECT_EQ(controls.offer(QuickSwitch::desktopIcons), SwitchOffer::none);
    EXPECT_FALSE(controls.createDesktopPreference());
    if (controls.offer(QuickSwitch::nightShift) == SwitchOffer::none) {
        EXPECT_FALSE(controls.nightShiftEnabled());
        EXPECT_FALSE(controls.setNightShift(true));
    }
    EXPECT_EQ(controls.offer(QuickSwitch::lock), SwitchOffer::none);
    EXPECT_FALSE(controls.lockScreenImmediately());
    EXPECT_FALSE(controls.setBluetoothPower(true));

    // A login manager makes the lock possible.
    if (!bus.startTemplate("logind", "org.freedesktop.login1")) GTEST_SKIP() << bus.problem();
    ASSERT_TRUE(waitFor([&] { return controls.offer(QuickSwitch::lock) == SwitchOffer::desktop; }));
    EXPECT_TRUE(controls.lockScreenImmediately());
}

}  // namespace
}  // namespace platform
