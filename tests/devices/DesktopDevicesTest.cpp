// The device monitors on Linux backends of a test's own: a mock BlueZ
// headset with its battery connecting, a keyboard layout switch on a
// private X server, and a brightness change in a fixture /sys, each
// reaching the monitor as the event the island shows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "devices/BluetoothMonitor.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "platform/desktop/power/BacklightDisplays.h"
#include "platform/desktop/network/BluezBluetooth.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/x11/DesktopKeyboard.h"
#include "platform/desktop/x11/XkbInputSources.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace devices {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary home, a message bus of its own and the Qt loop that delivers
// messages. Backends and monitors are locals of the tests, declared after what they use, so they
// are destroyed before it.
class DesktopDevicesTest : public testing::Test {
protected:
    // Skipping here keeps the test body from running, so buses is set whenever a test uses it.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // The private bus address is given twice, so neither connection reaches the machine's own
        // bus.
        buses = std::make_unique<platform::dbus::Buses>(loop, bus.address(), bus.address());
    }
    // Runs the loop until the condition holds or the time is up, and is false on a timeout, so
    // callers assert it. Replies and file changes reach the monitors through the loop, which is
    // why a plain sleep would not do.
    bool waitFor(const std::function<bool()>& done, int seconds = 15) {
        return loop.runUntil(done, std::chrono::seconds(seconds));
    }

    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::unique_ptr<platform::dbus::Buses> buses;
};

TEST_F(DesktopDevicesTest, AHeadsetThatConnectsIsAnnouncedWithItsBattery) {
    if (!bus.startTemplate("bluez5", "org.bluez")) GTEST_SKIP() << bus.problem();
    const std::string address = "11:22:33:44:55:66";
    // BlueZ names a device object after its address, with underscores for the colons, so this must
    // change together with address.
    const std::string path = "/org/bluez/hci0/dev_11_22_33_44_55_66";
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.AddAdapter", {"hci0", "Laptop"}), "");
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.AddDevice", {"hci0", address, "Kulaklık"}), "");
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.PairDevice", {"hci0", address, "uint32 2360324"}), "");
    ASSERT_NE(bus.call("org.bluez", path, "org.freedesktop.DBus.Mock.UpdateProperties",
                       {"org.bluez.Device1", "{'Icon': <'audio-headset'>}"}),
              "");
    // In BlueZ the battery is an interface of its own, so it is added to the object, while the
    // icon above is a property of the existing Device1.
    ASSERT_NE(bus.call("org.bluez", path, "org.freedesktop.DBus.Mock.AddProperties",
                       {"org.bluez.Battery1", "{'Percentage': <byte 73>}"}),
              "");
    platform::BluezBluetooth bluez(loop, buses->system);
    BluetoothMonitor monitor(loop, &bluez, nullptr);
    std::vector<BluetoothMonitor::Event> events;
    auto sub = monitor.events.sink([&](const BluetoothMonitor::Event& e) { events.push_back(e); });
    // The first read: the paired headset, not connected yet.
    ASSERT_TRUE(waitFor([&] { return bluez.profilerReport().has_value(); }));
    // Starting once the report is there makes the unconnected headset part of the first scan, so
    // the later connection is a real transition.
    monitor.start();
    ASSERT_TRUE(waitFor([&] { return !monitor.isScanning(); }));
    EXPECT_TRUE(monitor.connected->empty());

    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.ConnectDevice", {"hci0", address}), "");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, BluetoothMonitor::Event::Type::connected);
    EXPECT_EQ(events[0].device.id, address);
    EXPECT_EQ(events[0].device.name, "Kulaklık");
    EXPECT_EQ(events[0].device.kind, BluetoothMonitor::Kind::headphones);
    // The single percentage fills the main level; left, right and case stay empty, and the summary
    // is that same 73.
    EXPECT_EQ(events[0].device.battery, (BluetoothMonitor::Battery{73, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(events[0].device.battery.summary(), 73);

    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.DisconnectDevice", {"hci0", address}), "");
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].type, BluetoothMonitor::Event::Type::disconnected);
}

// As the island starts it: the monitor's first read comes before BlueZ has
// answered. The headset that connects later is a connection, not part of
// the first read's silent list.
TEST_F(DesktopDevicesTest, AHeadsetIsAnnouncedWhenTheMonitorStartedBeforeBluezAnswered) {
    if (!bus.startTemplate("bluez5", "org.bluez")) GTEST_SKIP() << bus.problem();
    const std::string address = "11:22:33:44:55:66";
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.AddAdapter", {"hci0", "Laptop"}), "");
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.AddDevice", {"hci0", address, "Kulaklık"}), "");
    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.PairDevice", {"hci0", address, "uint32 2360324"}), "");
    platform::BluezBluetooth bluez(loop, buses->system);
    BluetoothMonitor monitor(loop, &bluez, nullptr);
    std::vector<BluetoothMonitor::Event> events;
    auto sub = monitor.events.sink([&](const BluetoothMonitor::Event& e) { events.push_back(e); });
    monitor.start();
    // Confirms the order this test is about: had BlueZ answered by now, it would be the case above
    // again.
    ASSERT_FALSE(bluez.answered());
    // BlueZ's objects arrive, with nothing connected.
    ASSERT_TRUE(waitFor([&] { return bluez.answered(); }));
    // The condition never holds, so the loop runs for the full two seconds and an unwanted event
    // has time to show up.
    loop.runUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_TRUE(events.empty());

    ASSERT_NE(bus.call("org.bluez", "/", "org.bluez.Mock.ConnectDevice", {"hci0", address}), "");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].type, BluetoothMonitor::Event::Type::connected);
    EXPECT_EQ(events[0].device.id, address);
}

TEST_F(DesktopDevicesTest, ALayoutSwitchIsAnInputSourceChange) {
    testsupport::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb missing";
    auto setxkbmap = rt::run({"/usr/bin/setxkbmap", {"-display", server.display(), "-layout", "us,tr"}},
                             {.timeout = std::chrono::seconds(10)});
    // A missing tool skips the test, but one that runs and fails is an error.
    if (!setxkbmap.launched) GTEST_SKIP() << "setxkbmap missing";
    ASSERT_TRUE(setxkbmap.status.success());
    platform::XkbInputSources sources(loop, server.display());
    // Nothing is created under sys in this test, so the keyboard finds no backlight, as checked
    // below.
    platform::DesktopKeyboard keyboard(loop, &sources, buses->system, home.path() / "sys");
    // The composition root hands the layout switches on as the system's
    // input-source notification.
    platform::SimDistributedNotifications distributed(loop);
    auto forward = keyboard.inputSourceChanges().sink(
        [&](const rt::Unit&) { distributed.post(platform::kInputSourceChangedNotification); });
    KeyboardMonitor monitor(loop, &keyboard, &distributed);
    int switches = 0;
    auto sub = monitor.inputSourceChanges.sink([&](const rt::Unit&) { ++switches; });
    monitor.start();
    // The layout is read during start(), without waiting for the loop; us stands first in the
    // list, so English is active.
    ASSERT_TRUE(monitor.inputSource->has_value());
    EXPECT_EQ(monitor.inputSource->value().name, "English (US)");
    EXPECT_EQ(monitor.inputSource->value().shortLabel, "EN");
    EXPECT_FALSE(monitor.backlight->has_value());

    // Another client switches the group, as the layout key does.
    auto switched = rt::run({"/usr/bin/setxkbmap", {"-display", server.display(), "-layout", "tr,us"}},
                            {.timeout = std::chrono::seconds(10)});
    // Reversing the list puts Turkish first, and the active layout goes from English to Turkish.
    ASSERT_TRUE(switched.status.success());
    ASSERT_TRUE(waitFor([&] { return switches > 0; }));
    // One switch counts once, although it passes through the X server, the keyboard and the posted
    // notification.
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(monitor.inputSource->value().name, "Turkish");
    EXPECT_EQ(monitor.inputSource->value().shortLabel, "TR");
}

TEST_F(DesktopDevicesTest, ABrightnessChangeInSysIsAnEvent) {
    const fs::path folder = home.path() / "sys/class/backlight/intel_backlight";
    fs::create_directories(folder);
    // The streams are temporaries, closed at the end of their statements, so the contents are
    // written out before the backend is made. 40 of 100 gives the first level, 0.4.
    std::ofstream(folder / "max_brightness") << "100\n";
    std::ofstream(folder / "brightness") << "40\n";
    std::ofstream(folder / "type") << "raw\n";
    platform::BacklightDisplays displays(loop, buses->system, home.path() / "sys");
    BrightnessMonitor monitor(loop, &displays);
    int changes = 0;
    auto sub = monitor.changes.sink([&](const rt::Unit&) { ++changes; });
    monitor.start();
    ASSERT_TRUE(monitor.started());
    // Levels travel as the platform's 32-bit floats.
    EXPECT_NEAR(monitor.brightness->value(), 0.4, 1e-6);

    // 60 of 100 is a step of 0.2, well above what counts as a change.
    std::ofstream(folder / "brightness") << "60\n";
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_NEAR(monitor.brightness->value(), 0.6, 1e-6);
    // A step below what counts publishes the level without an event.
    std::ofstream(folder / "brightness") << "61\n";
    // Waits for the level because no event is due: 0.60 to 0.61 is a step of 0.01. The tolerance
    // covers the rounding of a 32-bit float.
    ASSERT_TRUE(waitFor([&] { return std::abs(monitor.brightness->value() - 0.61) < 1e-6; }));
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace devices
