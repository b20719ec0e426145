// The built-in display's and the keyboard's backlights on a fixture /sys,
// set through a mock login manager whose SetBrightness writes the fixture's
// file as logind writes the kernel's: the level read, a level set, and
// changes by other programs reaching the registered callback.
#include "platform/desktop/power/BacklightDisplays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/x11/DesktopKeyboard.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a device comes into being with its first attribute. Opening
// the stream truncates the file, which replaces an old level whole, and the temporary stream
// closes at the end of the statement, so the text is written out by the time the function returns.
void writeBacklightFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Holds a private bus with a mock logind and a fixture tree for one display and one keyboard
// light. Each test builds its own object over `root` after SetUp, and may first change the tree to
// play another machine.
class BacklightDisplaysTest : public testing::Test {
protected:
    // A skip here keeps the test body from running, so a machine without the bus or the mock
    // reports a skip and not a failure. The session has to exist before a method can be added to
    // its object, and the bus connection comes last.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!bus.startTemplate("logind", "org.freedesktop.login1")) GTEST_SKIP() << bus.problem();
        // The path ends in the id that AddSession is given below, so the SetBrightness added later
        // lands on that same session object.
        const std::string session = "/org/freedesktop/login1/session/auto";
        ASSERT_NE(bus.call("org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddSession", {"auto", "seat0", "uint32 1000", "user", "true"}),
                  "");
        // logind writes the device's brightness file for the session.
        const std::string code = "open('" + (root / "class").string() +
                                 "/%s/%s/brightness' % (args[0], args[1]), 'w').write('%d\\n' % args[2])";
        // The signature "ssu" is subsystem, device and raw level. A call with "backlight",
        // "intel_backlight" and 75 writes "75" and a newline to
        // class/backlight/intel_backlight/brightness under the root. The Python text is printed as
        // a D-Bus value so that its own quotes survive the mock's argument parsing.
        ASSERT_NE(bus.call("org.freedesktop.login1", session, "org.freedesktop.DBus.Mock.AddMethod",
                           {"org.freedesktop.login1.Session", "SetBrightness", "ssu", "",
                            dbus::Value::of(code).print()}),
                  "");
        // A raw level of 40 out of 100 is the 0.4 that the display test expects.
        writeBacklightFile(root / "class/backlight/intel_backlight/max_brightness", "100\n");
        writeBacklightFile(root / "class/backlight/intel_backlight/brightness", "40\n");
        writeBacklightFile(root / "class/backlight/intel_backlight/type", "raw\n");
        // A maximum of 2 leaves the keyboard light three levels, 0, 1 and 2, so the raw 1 reads as
        // 0.5.
        writeBacklightFile(root / "class/leds/tpacpi::kbd_backlight/max_brightness", "2\n");
        writeBacklightFile(root / "class/leds/tpacpi::kbd_backlight/brightness", "1\n");
        // Both addresses are the private bus, so the tests do not reach the machine's own session
        // or system bus.
        buses = std::make_unique<dbus::Buses>(loop, bus.address(), bus.address());
        // Levels set while the bus is not up yet are not sent at all.
        ASSERT_TRUE(waitFor([&] { return buses->system.connected().value(); }));
    }

    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(10)); }

    // The order of the members matters: `root` is built from `home`, and `buses` comes last so
    // that it is destroyed before the loop and the bus it uses.
    testsupport::TempHome home;
    fs::path root = home.path() / "sys";
    testsupport::PrivateBus bus;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::unique_ptr<dbus::Buses> buses;
};

TEST_F(BacklightDisplaysTest, TheDisplayIsReadSetThroughLogindAndFollowed) {
    BacklightDisplays displays(loop, buses->system, root);
    ASSERT_EQ(displays.activeDisplays(), std::vector<DisplayID>{BacklightDisplays::kBuiltIn});
    EXPECT_TRUE(displays.isBuiltin(BacklightDisplays::kBuiltIn));
    EXPECT_FALSE(displays.isBuiltin(2));
    const auto& f = displays.brightnessFunctions();
    ASSERT_TRUE(f.canChange(BacklightDisplays::kBuiltIn));
    float level = 0;
    ASSERT_EQ(f.get(BacklightDisplays::kBuiltIn, &level), 0);
    EXPECT_FLOAT_EQ(level, 0.4f);

    std::vector<double> seen;
    // A failed ASSERT inside the callback returns from the callback alone; the test goes on and is
    // still marked as failed.
    ASSERT_EQ(f.registerForChanges(BacklightDisplays::kBuiltIn,
                                   [&](const std::optional<nlohmann::json>& info) {
                                       ASSERT_TRUE(info && info->contains("value"));
                                       seen.push_back((*info)["value"].get<double>());
                                   }),
              0);
    // Our own level goes through logind, and comes back as the file's.
    ASSERT_EQ(f.set(BacklightDisplays::kBuiltIn, 0.75f), 0);
    // The level 0.75 of a maximum of 100 becomes the raw 75 in the file, and reading that back
    // gives 75 / 100 = 0.75. The wait is needed because the mock writes from another process.
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); })) << displays.lastError();
    EXPECT_DOUBLE_EQ(seen.back(), 0.75);
    EXPECT_EQ(displays.lastError(), "");

    // A key or another program.
    writeBacklightFile(root / "class/backlight/intel_backlight/brightness", "30\n");
    // The first entry is the test's own level, so a second one has to come from the direct write:
    // 30 / 100 = 0.3.
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }));
    EXPECT_DOUBLE_EQ(seen.back(), 0.3);
}

TEST_F(BacklightDisplaysTest, WithoutABacklightThereIsNoBuiltInDisplay) {
    // The folder goes before the object is built, so construction has to cope with a missing
    // class/backlight.
    fs::remove_all(root / "class/backlight");
    BacklightDisplays displays(loop, buses->system, root);
    EXPECT_EQ(displays.activeDisplays(), std::vector<DisplayID>{});
    EXPECT_FALSE(displays.brightnessFunctions().canChange(BacklightDisplays::kBuiltIn));
    // One that appears later is taken at the next look.
    writeBacklightFile(root / "class/backlight/acpi_video0/max_brightness", "15\n");
    writeBacklightFile(root / "class/backlight/acpi_video0/brightness", "15\n");
    writeBacklightFile(root / "class/backlight/acpi_video0/type", "firmware\n");
    // The loop has not run since the files were written, so the new device is found by this call
    // itself and not through a notification.
    EXPECT_EQ(displays.activeDisplays(), std::vector<DisplayID>{BacklightDisplays::kBuiltIn});
}

TEST_F(BacklightDisplaysTest, TheKeyboardsLightIsItsLed) {
    // With a null second argument there is no current input source, yet the backlight still works
    // from the bus and the fixture tree.
    DesktopKeyboard keyboard(loop, nullptr, buses->system, root);
    EXPECT_FALSE(keyboard.currentInputSource());
    auto client = keyboard.makeBacklightClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->copyKeyboardBacklightIDs(), nlohmann::json::array({1}));
    EXPECT_FLOAT_EQ(client->brightnessForKeyboard(1), 0.5f);
    std::vector<double> seen;
    client->registerNotification({"KeyboardBacklightBrightness"}, 1,
                                 [&](const nlohmann::json&, const nlohmann::json& level) {
                                     seen.push_back(level.get<double>());
                                 });
    client->setBrightness(1.0f, 1);
    // Full brightness is the raw 2 of 2, which comes back through the file as 1.0.
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    fs::remove_all(root / "class/leds");
    // A new object is built because the first one already found its LED; without class/leds the
    // client is null.
    DesktopKeyboard none(loop, nullptr, buses->system, root);
    EXPECT_FALSE(none.makeBacklightClient());
}

}  // namespace
}  // namespace platform
