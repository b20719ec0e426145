// Do Not Disturb where each desktop keeps it: GNOME's GSettings key on a
// private dconf (its service on the test's own bus), KDE's inhibitions and
// Xfce's xfconf played by generic mocks, and the application's own file
// elsewhere.
#include "platform/desktop/notifications/DesktopDoNotDisturb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "rt/Text.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Place = DesktopDoNotDisturb::Place;

// Absolute paths, checked for execute permission by the GNOME test, which skips when either
// program is not there.
constexpr const char* kGsettings = "/usr/bin/gsettings";
constexpr const char* kDconfService = "/usr/libexec/dconf-service";
constexpr const char* kDndMock = "org.freedesktop.DBus.Mock";

// Each test gets its own bus, home folder and environment, so a mock or a saved switch from one
// test cannot reach another. The order of members matters: `runtime` is built from `home`, and the
// environment entries need the addresses of `bus` and `runtime`. The connection comes last and is
// closed first.
class DesktopDoNotDisturbTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // Stands in for XDG_RUNTIME_DIR, which by the XDG convention must be open to its owner
        // alone, hence the mode 0700.
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        session = std::make_unique<dbus::Bus>(loop, dbus::BusKind::session, bus.address());
        // The connection is made while the loop runs. Waiting here means that a desktop found
        // unreachable later is not just a bus that was still connecting.
        ASSERT_TRUE(loop.runUntil([&] { return session->connected().value(); }, 10s));
    }

    // Returns as soon as the switch has been started. Its value and place are found out through
    // the loop, so callers use waitFor before they look at where().
    std::unique_ptr<DesktopDoNotDisturb> make(const std::string& desktop) {
        DesktopDoNotDisturb::Options options;
        options.desktop = desktop;
        options.ownFile = home.path() / ".config/velkanotch/do-not-disturb.json";
        auto dnd = std::make_unique<DesktopDoNotDisturb>(loop, *session, options);
        dnd->start();
        return dnd;
    }
    // `enabled` is itself optional, with no value while the state is unknown; comparing with false
    // therefore does not succeed too early.
    bool waitFor(DesktopDoNotDisturb& dnd, std::optional<bool> value, rt::Duration limit = 10s) {
        return loop.runUntil([&] { return dnd.enabled().value() == value; }, limit);
    }
    // Turns the callback into a plain result by running the loop. False means either that the
    // change was refused or that no answer came within 10 s.
    bool set(DesktopDoNotDisturb& dnd, bool on) {
        std::optional<bool> ok;
        dnd.set(on, [&](bool r) { ok = r; });
        loop.runUntil([&] { return ok.has_value(); }, 10s);
        return ok.value_or(false);
    }
    // gsettings as another program runs it, on the private dconf.
    std::string gsettings(const std::vector<std::string>& args) {
        // Blocks until the program ends and does not run the loop meanwhile, so a change made this
        // way is noticed only in a later wait.
        const auto result = rt::run({kGsettings, args}, {.timeout = 10s});
        return rt::trimmed(result.out);
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    testsupport::TempHome home;
    fs::path runtime = home.path() / "run";
    testsupport::ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv systemBus{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.string()};
    testsupport::ScopedEnv backend{"GSETTINGS_BACKEND", std::string("dconf")};
    std::unique_ptr<dbus::Bus> session;
};

TEST_F(DesktopDoNotDisturbTest, OnGnomeTheSwitchIsShowBannersBothWays) {
    if (::access(kGsettings, X_OK) != 0 || ::access(kDconfService, X_OK) != 0)
        GTEST_SKIP() << "no gsettings or dconf-service";
    // Asking for the key of a schema that is not installed would fail, so the list of keys is
    // searched first and the test skipped without it.
    if (gsettings({"list-keys", "org.gnome.desktop.notifications"}).find("show-banners") == std::string::npos)
        GTEST_SKIP() << "no org.gnome.desktop.notifications schema (gsettings-desktop-schemas)";
    // The service gets the same runtime and configuration folders as the test, since the programs
    // that read settings and the service that writes them must share one database.
    bus.start({kDconfService}, {{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CONFIG_HOME", (home.path() / ".config").string()}});
    ASSERT_TRUE(bus.waitForOwner("ca.desrt.dconf")) << "dconf-service did not start";
    // Written explicitly so that the start does not depend on the schema's default; reading it
    // back proves that the private dconf works.
    gsettings({"set", "org.gnome.desktop.notifications", "show-banners", "true"});
    ASSERT_EQ(gsettings({"get", "org.gnome.desktop.notifications", "show-banners"}), "true");

    // The desktop name may be a list separated by colons, and GNOME has to be recognized although
    // it is not the first entry.
    auto dnd = make("ubuntu:GNOME");
    // The key has the opposite sense: banners shown is true, so Do Not Disturb is false.
    ASSERT_TRUE(waitFor(*dnd, false));
    EXPECT_EQ(dnd->where(), Place::gnome);

    // Switched here: GNOME's key follows.
    ASSERT_TRUE(set(*dnd, true));
    EXPECT_EQ(dnd->enabled().value(), true);
    EXPECT_EQ(gsettings({"get", "org.gnome.desktop.notifications", "show-banners"}), "false");

    // Switched in GNOME's settings: the application follows.
    loop.runUntil([] { return false; }, 300ms);
    gsettings({"set", "org.gnome.desktop.notifications", "show-banners", "true"});
    EXPECT_TRUE(waitFor(*dnd, false)) << "the monitor did not report GNOME's change";
    // The second change goes the other way, so the monitor must keep reporting after its first
    // message.
    gsettings({"set", "org.gnome.desktop.notifications", "show-banners", "false"});
    EXPECT_TRUE(waitFor(*dnd, true));
}

TEST_F(DesktopDoNotDisturbTest, OnKdeItIsTheServersInhibition) {
    if (!bus.startMock("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications"))
        GTEST_SKIP() << bus.problem();
    const std::string path = "/org/freedesktop/Notifications";
    const std::string name = "org.freedesktop.Notifications";
    // The property has to exist before make(), which reads the starting state from it.
    bus.call(name, path, std::string(kDndMock) + ".AddProperty", {name, "Inhibited", "<false>"});
    bus.call(name, path, std::string(kDndMock) + ".AddMethod",
             {name, "GetServerInformation", "", "ssss", "ret = ('Plasma', 'KDE', '6.0', '1.2')"});
    // Inhibit answers with the number 7, and UnInhibit takes such a number back. UpdateProperties
    // changes the value and also sends the change signal, which is how the switch learns of it.
    bus.call(name, path, std::string(kDndMock) + ".AddMethod",
             {name, "Inhibit", "ssa{sv}", "u",
              "self.UpdateProperties('org.freedesktop.Notifications', {'Inhibited': dbus.Boolean(True)}); ret = 7"});
    // This mock clears the property whatever number it is given, so the test does not check which
    // number comes back.
    bus.call(name, path, std::string(kDndMock) + ".AddMethod",
             {name, "UnInhibit", "u", "",
              "self.UpdateProperties('org.freedesktop.Notifications', {'Inhibited': dbus.Boolean(False)})"});

    auto dnd = make("KDE");
    ASSERT_TRUE(waitFor(*dnd, false));
    EXPECT_EQ(dnd->where(), Place::kde);
    ASSERT_TRUE(set(*dnd, true));
    EXPECT_TRUE(waitFor(*dnd, true));
    // Asks the mock directly, so the result does not rest on the application's own idea of the
    // state.
    EXPECT_NE(bus.call(name, path, "org.freedesktop.DBus.Properties.Get", {name, "Inhibited"}).find("true"),
              std::string::npos);
    // Releases the application's own inhibition, so that it holds none when the foreign one is set
    // below.
    ASSERT_TRUE(set(*dnd, false));
    EXPECT_TRUE(waitFor(*dnd, false));
    // Another program's inhibition is followed, but is not the
    // application's to lift.
    bus.call(name, path, std::string(kDndMock) + ".UpdateProperties", {name, "{'Inhibited': <true>}"});
    EXPECT_TRUE(waitFor(*dnd, true)) << "the property's change was not followed";
    // The application has no inhibition of its own left to release, so switching off must report
    // failure instead of pretending success.
    EXPECT_FALSE(set(*dnd, false));
}

TEST_F(DesktopDoNotDisturbTest, OnXfceItIsXfconfsProperty) {
    if (!bus.startMock("org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf")) GTEST_SKIP() << bus.problem();
    const std::string path = "/org/xfce/Xfconf";
    // Until SetProperty has stored something, `getattr` falls back to False, which gives the test
    // its starting state.
    bus.call("org.xfce.Xfconf", path, std::string(kDndMock) + ".AddMethod",
             {"org.xfce.Xfconf", "GetProperty", "ss", "v",
              "ret = getattr(self, 'dnd', False)"});
    // Stores the value on the mock for later GetProperty calls and then announces it with channel,
    // property and value. The signal is what makes a change from outside visible.
    bus.call("org.xfce.Xfconf", path, std::string(kDndMock) + ".AddMethod",
             {"org.xfce.Xfconf", "SetProperty", "ssv", "",
              "self.dnd = args[2]; self.EmitSignal('org.xfce.Xfconf', 'PropertyChanged', 'ssv', [args[0], args[1], args[2]])"});

    auto dnd = make("XFCE");
    ASSERT_TRUE(waitFor(*dnd, false));
    EXPECT_EQ(dnd->where(), Place::xfce);
    ASSERT_TRUE(set(*dnd, true));
    EXPECT_EQ(dnd->enabled().value(), true);
    // Reads the stored property back from the mock, to show that the switch reached the desktop
    // and not just the application.
    EXPECT_NE(bus.call("org.xfce.Xfconf", path, "org.xfce.Xfconf.GetProperty", {"xfce4-notifyd", "/do-not-disturb"})
                  .find("true"),
              std::string::npos);
    // Switched in Xfce's own settings.
    bus.call("org.xfce.Xfconf", path, "org.xfce.Xfconf.SetProperty", {"xfce4-notifyd", "/do-not-disturb", "<false>"});
    // Nothing was set through `dnd` this time, so the new value can only have come with the
    // signal.
    EXPECT_TRUE(waitFor(*dnd, false));
}

TEST_F(DesktopDoNotDisturbTest, ElsewhereTheApplicationKeepsItsOwnAcrossRestarts) {
    {
        // The block ends the first object, so the next one can know the state only from the file.
        auto dnd = make("Openbox");
        // No file exists yet in the fresh home folder, which counts as off and not as unknown.
        ASSERT_TRUE(waitFor(*dnd, false));
        EXPECT_EQ(dnd->where(), Place::own);
        ASSERT_TRUE(set(*dnd, true));
    }
    const fs::path file = home.path() / ".config/velkanotch/do-not-disturb.json";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits: only the owner may read and
    // write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An empty desktop name leads to the application's own file just as an unknown one does.
    auto again = make("");
    EXPECT_TRUE(waitFor(*again, true));

    // A desktop whose place cannot be reached falls back to the own switch.
    auto unreachable = make("KDE");
    EXPECT_TRUE(waitFor(*unreachable, true));
    EXPECT_EQ(unreachable->where(), Place::own);

    // Only a JSON boolean counts. The text "yes" and broken, deeply nested input both give no
    // value, which is kept apart from false.
    EXPECT_EQ(DesktopDoNotDisturb::readOwn(R"({"doNotDisturb":true})"), true);
    EXPECT_EQ(DesktopDoNotDisturb::readOwn(R"({"doNotDisturb":"yes"})"), std::nullopt);
    EXPECT_EQ(DesktopDoNotDisturb::readOwn("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["), std::nullopt);
    // The output of gsettings ends with a newline, which must be tolerated, and the sense is
    // reversed: "false" gives true. Anything that is not a boolean gives no value.
    EXPECT_EQ(DesktopDoNotDisturb::fromShowBanners("false\n"), true);
    EXPECT_EQ(DesktopDoNotDisturb::fromShowBanners("'x'"), std::nullopt);
}

}  // namespace
}  // namespace platform
