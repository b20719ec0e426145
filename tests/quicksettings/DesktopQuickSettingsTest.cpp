// The quick settings on a Linux desktop of a test's own: the Wi-Fi list from
// a mock NetworkManager and a protected network joined with the typed
// password, and dark mode switched into GNOME's setting (a private dconf
// started by a private bus), both read back from what the desktop says.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop/network/BluezBluetooth.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/session/DesktopSystemControls.h"
#include "platform/desktop/network/NetworkManagerWiFi.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScriptRunner.h"
#include "quicksettings/QuickSettings.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/LogTail.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace quicksettings {
namespace {

constexpr const char* kNM = "org.freedesktop.NetworkManager";

// Runs the real desktop classes for Wi-Fi and system controls against a private bus, with
// simulated audio, Bluetooth, scripts and power around them. No service is started here: each test
// starts the mocks it needs, so the Wi-Fi object exists before NetworkManager does and has to
// notice its arrival.
class DesktopQuickSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::installServicesOnce();
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // The same private bus stands in for both the session bus and the system bus.
        buses = std::make_unique<platform::dbus::Buses>(loop, bus.address(), bus.address());
        wifi = std::make_unique<platform::NetworkManagerWiFi>(loop, buses->system);
        controls = std::make_unique<platform::DesktopSystemControls>(
            loop, *buses, nullptr, platform::DesktopSystemControls::Options{.currentDesktop = "GNOME"});
        quick = std::make_unique<QuickSettings>(QuickSettings::Platform{
            loop, *wifi, *controls, audio, bluetooth, scripts, power, defaults.standard()});
    }

    // Calls a method of the mock's control interface and returns the text between the first and
    // last single quote of the reply. For ('/a/b',) the quotes are at 1 and 6, so substr(2, 4)
    // gives /a/b, the form later calls need as the device argument. A reply without a pair of
    // quotes comes back unchanged.
    std::string mockNM(const std::string& method, const std::vector<std::string>& args) {
        const std::string out =
            bus.call(kNM, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock." + method, args);
        const auto open = out.find('\''), close = out.rfind('\'');
        return open == std::string::npos || close <= open ? out : out.substr(open + 1, close - open - 1);
    }

    // Turns the loop until the condition holds and returns false after 15 seconds, so a caller
    // must check the result.
    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(15)); }

    testsupport::LogTail log;
    testsupport::TempHome home;
    // Declared before the environment entries, whose initialisers ask it for its address. These in
    // turn come before the application and the loop, so both are created with the private
    // addresses already set.
    testsupport::PrivateBus bus;
    testsupport::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv system{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv backend{"GSETTINGS_BACKEND", std::string("dconf")};
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    platform::SimDefaults defaults;
    platform::SimAudio audio{loop};
    platform::SimBluetoothDevices bluetooth;
    platform::SimScriptRunner scripts{loop};
    platform::SimPowerAssertions power;
    // Filled in SetUp and left null when it skips. Members are destroyed in reverse order, so the
    // model goes before the controls and Wi-Fi it uses, and those before the buses.
    std::unique_ptr<platform::dbus::Buses> buses;
    std::unique_ptr<platform::NetworkManagerWiFi> wifi;
    std::unique_ptr<platform::DesktopSystemControls> controls;
    std::unique_ptr<QuickSettings> quick;
};

TEST_F(DesktopQuickSettingsTest, TheWiFiPageListsTheNetworksAndJoinsWithThePassword) {
    if (!bus.startTemplate("networkmanager", kNM)) GTEST_SKIP() << bus.problem();
    const std::string device = mockNM("AddWiFiDevice", {"mock_WiFi", "wlan0", "int32 30"});
    // The strength byte shows up in the list as half its value minus 100: 80 gives -60, and 50
    // below gives -75. The last argument is non-zero here and 0 for the second network, which
    // makes only this one protected.
    mockNM("AddAccessPoint", {device, "Kafe", "Kafe 5G", "11:22:33:44:55:66", "uint32 2", "uint32 5180",
                              "uint32 54000", "byte 80", "uint32 256"});
    mockNM("AddAccessPoint", {device, "Acik", "Açık Ağ", "11:22:33:44:55:77", "uint32 2", "uint32 2437",
                              "uint32 54000", "byte 50", "uint32 0"});
    // The model reads the device as soon as the service tells it.
    ASSERT_TRUE(waitFor([&] { return quick->wifi->on; }));
    EXPECT_EQ(*quick->wifiAbsence, platform::WiFiAbsence::none);

    quick->scan();
    ASSERT_TRUE(waitFor([&] { return !*quick->scanning && quick->networks->size() == 2; }));
    EXPECT_EQ(quick->networks->at(0), (QuickSettings::Network{"Kafe 5G", -60, true, false}));
    EXPECT_EQ(quick->networks->at(1), (QuickSettings::Network{"Açık Ağ", -75, false, false}));

    // Joining a protected network only asks for its password at first; the attempt itself starts
    // with submitPassword.
    quick->join(quick->networks->at(0));
    ASSERT_EQ(*quick->askingPassword, std::optional<std::string>("Kafe 5G"));
    quick->password = std::string("gizli şifre");
    quick->submitPassword();
    // Checked before the loop turns again: the typed password is cleared on submitting, not when
    // the join ends.
    EXPECT_EQ(*quick->password, "");
    ASSERT_TRUE(waitFor([&] { return !quick->joining->has_value() && quick->wifi->ssid == "Kafe 5G"; }));
    EXPECT_FALSE(quick->joinError->has_value());
    EXPECT_FALSE(quick->askingPassword->has_value());
}

TEST_F(DesktopQuickSettingsTest, WithoutNetworkManagerTheWiFiSaysSo) {
    // No mock was started, so NetworkManager's name has no owner on the bus. The model learns this
    // only while the loop runs, hence the wait.
    ASSERT_TRUE(waitFor([&] { return *quick->wifiAbsence == platform::WiFiAbsence::noService; }));
    EXPECT_FALSE(quick->wifi->on);
}

TEST_F(DesktopQuickSettingsTest, DarkModeFromTheHubReachesTheDesktopsSetting) {
    if (!std::filesystem::exists("/usr/bin/gsettings") || !std::filesystem::exists("/usr/libexec/dconf-service"))
        GTEST_SKIP() << "gsettings or dconf-service missing";
    quick->refresh();
    // Refreshes again at each check, so the wait does not depend on the first refresh having found
    // the setting.
    ASSERT_TRUE(waitFor([&] {
        quick->refresh();
        return quick->offered->darkMode;
    }));
    EXPECT_FALSE(*quick->darkMode);
    // This GNOME has nothing that draws desktop icons.
    EXPECT_FALSE(quick->offered->desktopIcons);

    quick->toggleDarkMode();
    EXPECT_TRUE(*quick->darkMode);
    // Reads the setting through a separate process, so the test sees what was stored and not what
    // the controls remember. gsettings prints the value in quotes with a newline, and both are
    // part of the comparison.
    auto setting = [] {
        return rt::run({"/usr/bin/gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}},
                       {.timeout = std::chrono::seconds(10)})
            .out;
    };
    ASSERT_TRUE(waitFor([&] { return controls->darkAppearance(); }));
    EXPECT_EQ(setting(), "'prefer-dark'\n");
    EXPECT_TRUE(*quick->darkMode);
    // The switch stays where the desktop put it, and a toggle back reaches it too.
    quick->toggleDarkMode();
    // Waits for the controls to report the change before reading the store. Turning dark mode off
    // writes 'default', not a light preference.
    ASSERT_TRUE(waitFor([&] { return !controls->darkAppearance(); }));
    EXPECT_EQ(setting(), "'default'\n");
    EXPECT_FALSE(*quick->darkMode);
}

// BlueZ and NetworkManager leave the bus (they stop or crash): what the
// pages showed from them (Bluetooth on with a headset, the networks of a
// scan) goes with them, and comes back when they do.
TEST_F(DesktopQuickSettingsTest, AServiceThatLeavesTakesWhatItShowedAndBringsItBack) {
    constexpr const char* kBluez = "org.bluez";
    // Runs the mock as a process of its own and returns its pid, which the test needs to stop it
    // later. The result is -1 both when the process does not start and when the name gets no
    // owner.
    auto startMock = [&](const char* name, const char* owner) {
        const pid_t pid = bus.start({"/usr/bin/python3", "-m", "dbusmock", "--template", name});
        return pid > 0 && bus.waitForOwner(owner) ? pid : pid_t(-1);
    };
    // The order matters: the device needs its adapter and the pairing needs the device. An empty
    // reply counts as failure and ends the chain.
    auto addHeadset = [&] {
        return bus.call(kBluez, "/", "org.bluez.Mock.AddAdapter", {"hci0", "Laptop"}) != "" &&
               bus.call(kBluez, "/", "org.bluez.Mock.AddDevice", {"hci0", "11:22:33:44:55:66", "Kulaklık"}) != "" &&
               bus.call(kBluez, "/", "org.bluez.Mock.PairDevice", {"hci0", "11:22:33:44:55:66", "uint32 2360324"}) !=
                   "";
    };
    pid_t bluez = startMock("bluez5", kBluez);
    if (bluez < 0) GTEST_SKIP() << "python3-dbusmock's bluez5 template did not start";
    ASSERT_TRUE(addHeadset());
    const pid_t nm = startMock("networkmanager", kNM);
    ASSERT_GT(nm, 0);
    const std::string device = mockNM("AddWiFiDevice", {"mock_WiFi", "wlan0", "int32 30"});
    mockNM("AddAccessPoint", {device, "Kafe", "Kafe 5G", "11:22:33:44:55:66", "uint32 2", "uint32 5180",
                              "uint32 54000", "byte 80", "uint32 256"});

    // The fixture's model has simulated Bluetooth, so this test builds a second one on BlueZ. It
    // shares the fixture's Wi-Fi object, and the page is declared last so that it is destroyed
    // first.
    platform::BluezBluetooth bluez5(loop, buses->system);
    platform::DesktopSystemControls desktop(loop, *buses, &bluez5,
                                            platform::DesktopSystemControls::Options{.currentDesktop = "GNOME"});
    QuickSettings page(QuickSettings::Platform{loop, *wifi, desktop, audio, bluez5, scripts, power,
                                               defaults.standard()});
    page.refresh();
    auto shown = [&] { return page.bluetoothOn->value_or(false) && page.devices->size() == 1; };
    ASSERT_TRUE(waitFor(shown));
    ASSERT_TRUE(waitFor([&] { return page.wifi->on; }));
    page.scan();
    ASSERT_TRUE(waitFor([&] { return !*page.scanning && page.networks->size() == 1; }));

    bus.stop(bluez);
    bus.stop(nm);
    EXPECT_TRUE(waitFor([&] { return !page.bluetoothOn->value_or(false) && page.devices->empty(); }))
        << "Bluetooth still shown after BlueZ left";
    EXPECT_TRUE(waitFor([&] { return !page.wifi->on && page.networks->empty(); }))
        << "Wi-Fi networks still listed after NetworkManager left";

    bluez = startMock("bluez5", kBluez);
    ASSERT_GT(bluez, 0);
    // A restarted mock knows nothing of the earlier adapter or headset, so both are added again.
    ASSERT_TRUE(addHeadset());
    EXPECT_TRUE(waitFor(shown)) << "Bluetooth did not come back with BlueZ";

    // NetworkManager comes back as it starts, its radio on once the device
    // sees the access point: the list that went with it comes back without
    // the page being shown again.
    ASSERT_GT(startMock("networkmanager", kNM), 0);
    const std::string manager = "/org/freedesktop/NetworkManager";
    // The radio is switched off before the device is added and on only after its access point
    // exists, so the page sees Wi-Fi come on with a network to find. The device path is asked for
    // anew, as the old one belonged to the stopped mock.
    mockNM("SetProperty", {manager, kNM, "WirelessEnabled", "<false>"});
    const std::string again = mockNM("AddWiFiDevice", {"mock_WiFi", "wlan0", "int32 30"});
    mockNM("AddAccessPoint", {again, "Kafe", "Kafe 5G", "11:22:33:44:55:66", "uint32 2", "uint32 5180",
                              "uint32 54000", "byte 80", "uint32 256"});
    mockNM("SetProperty", {manager, kNM, "WirelessEnabled", "<true>"});
    EXPECT_TRUE(waitFor([&] { return page.wifi->on && !*page.scanning && page.networks->size() == 1; }))
        << "the networks did not come back with NetworkManager";
}

}  // namespace
}  // namespace quicksettings
