// Bluetooth from a mock BlueZ on a private bus: the adapter and its paired
// devices in the profiler report's shape, a headset with its battery
// connecting and going, and the switches of the quick settings; and the
// kinds read from icons and classes of device.
#include "platform/desktop/network/BluezBluetooth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/SystemControls.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"

namespace platform {
namespace {

using json = nlohmann::json;

// One row of the kind table: the icon name and class of device handed to minorType, and the text
// expected back. An empty type stands for a kind that could not be told. The name becomes the
// suffix of the generated test, so it must be unique and hold only letters, digits or underscores.
struct KindCase {
    const char* name;
    std::string icon;
    uint32_t deviceClass;
    std::string type;
};

class BluezKinds : public testing::TestWithParam<KindCase> {};

TEST_P(BluezKinds, ComeFromTheIconElseTheClass) {
    EXPECT_EQ(BluezBluetooth::minorType(GetParam().icon, GetParam().deviceClass), GetParam().type);
}

// In a class of device, bits 8 to 12 hold the major class and the bits below them the minor one.
// 0x240404 has major 4, audio, and minor 0x04 >> 2 = 1, a wearable headset; 0x240418 gives minor
// 6, headphones. For major 5, peripherals, bits 6 and 7 tell keyboard (0x40) from pointer (0x80).
// One row gives both a mouse icon and a headset class, to hold the icon's precedence.
INSTANTIATE_TEST_SUITE_P(
    Table, BluezKinds,
    testing::Values(KindCase{"headsetIcon", "audio-headset", 0, "Headset"},
                    KindCase{"headphonesIcon", "audio-headphones", 0, "Headphones"},
                    KindCase{"speakerIcon", "audio-card", 0, "Speaker"},
                    KindCase{"keyboardIcon", "input-keyboard", 0, "Keyboard"},
                    KindCase{"mouseIcon", "input-mouse", 0, "Mouse"},
                    KindCase{"gamepadIcon", "input-gaming", 0, "Gamepad"},
                    KindCase{"iconWinsOverClass", "input-mouse", 0x240404, "Mouse"},
                    KindCase{"wearableHeadsetClass", "", 0x240404, "Headset"},
                    KindCase{"headphonesClass", "", 0x240418, "Headphones"},
                    KindCase{"loudspeakerClass", "", 0x240414, "Speaker"},
                    KindCase{"keyboardClass", "", 0x002540, "Keyboard"},
                    KindCase{"mouseClass", "", 0x002580, "Mouse"},
                    KindCase{"gamepadClass", "", 0x002508, "Gamepad"},
                    KindCase{"phoneClass", "", 0x5a020c, "Phone"},
                    KindCase{"unknownIcon", "camera-video", 0, ""},
                    KindCase{"nothing", "", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr const char* kAddress = "11:22:33:44:55:66";
// BlueZ forms a device's path from its adapter and its address with underscores for colons, so
// this constant has to change together with kAddress and the hci0 of SetUp.
constexpr const char* kDevicePath = "/org/bluez/hci0/dev_11_22_33_44_55_66";

// Runs the backend against a mocked BlueZ that already holds one adapter and one paired,
// unconnected headset. Tests change the mock or call the backend, turn the loop through waitFor,
// then read the result back out of the report's JSON.
class BluezBluetoothTest : public testing::Test {
protected:
    // Without a private bus or the mock's template the tests are skipped, not failed. The adapter
    // must exist before the device, and the device before it is paired.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!bus.startTemplate("bluez5", "org.bluez")) GTEST_SKIP() << bus.problem();
        mock("org.bluez.Mock.AddAdapter", {"hci0", "Laptop"});
        mock("org.bluez.Mock.AddDevice", {"hci0", kAddress, "Kulaklık"});
        // 2360324 is 0x240404, the wearable headset class of the table above.
        mock("org.bluez.Mock.PairDevice", {"hci0", kAddress, "uint32 2360324"});
        // The battery is an interface of its own on the device's object, so it is added after the
        // device. An empty reply counts as a failed call throughout these tests.
        ASSERT_NE(bus.call("org.bluez", kDevicePath, "org.freedesktop.DBus.Mock.AddProperties",
                           {"org.bluez.Battery1", "{'Percentage': <byte 73>}"}),
                  "");
        ASSERT_NE(bus.call("org.bluez", kDevicePath, "org.freedesktop.DBus.Mock.UpdateProperties",
                           {"org.bluez.Device1", "{'Icon': <'audio-headset'>}"}),
                  "");
        // Both addresses are the private bus's, which keeps the machine's own buses out of the
        // test. The backend comes last, so its first read finds the finished mock.
        buses = std::make_unique<dbus::Buses>(loop, bus.address(), bus.address());
        bluetooth = std::make_unique<BluezBluetooth>(loop, buses->system);
    }

    // A failed assertion returns from this helper alone: SetUp goes on to its next call, with the
    // failure already recorded.
    void mock(const std::string& method, const std::vector<std::string>& args) {
        ASSERT_NE(bus.call("org.bluez", "/", method, args), "") << method;
    }

    // No report becomes a null JSON value, so conditions polled before BlueZ has answered can call
    // this without a check of their own.
    json report() {
        auto text = bluetooth->profilerReport();
        return text ? json::parse(*text) : json();
    }

    // The first controller's entry for the headset in one of its lists.
    json headsetIn(const char* list) {
        const json r = report();
        // The object check comes first because indexing a null const value by key is not allowed.
        if (!r.is_object() || r["SPBluetoothDataType"].empty()) return json();
        const json& controller = r["SPBluetoothDataType"][0];
        if (!controller.contains(list)) return json();
        for (const auto& entry : controller[list])
            if (entry.contains("Kulaklık")) return entry["Kulaklık"];
        // Null means the headset is not in that list; the tests use it to prove both presence and
        // absence.
        return json();
    }

    // Replies and signals are handled while the loop turns, so tests wait here instead of
    // sleeping. The condition may be evaluated many times; false means ten seconds went by without
    // it.
    bool waitFor(const std::function<bool()>& done) {
        return loop.runUntil(done, std::chrono::seconds(10));
    }

    // Members are destroyed in reverse order: the backend goes before the buses it uses, those
    // before the loop, and the private bus last.
    testsupport::PrivateBus bus;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::unique_ptr<dbus::Buses> buses;
    std::unique_ptr<BluezBluetooth> bluetooth;
};

TEST_F(BluezBluetoothTest, APairedHeadsetConnectsWithItsBattery) {
    ASSERT_TRUE(waitFor([&] { return !headsetIn("device_not_connected").is_null(); }));
    EXPECT_TRUE(bluetooth->hasAdapter());
    EXPECT_EQ(report()["SPBluetoothDataType"][0]["controller_properties"]["controller_state"], "attrib_on");
    // The whole object is compared, so an extra key fails this as surely as a wrong value.
    EXPECT_EQ(headsetIn("device_not_connected"),
              (json{{"device_address", kAddress}, {"device_minorType", "Headset"},
                    {"device_batteryLevelMain", "73%"}}));

    // Declared before the sinks that capture them by reference, so they outlive both.
    int appeared = 0, went = 0;
    auto first = bluetooth->hidDevices(hidTransport::bluetooth, HidMatch::firstMatch);
    auto last = bluetooth->hidDevices(hidTransport::bluetooth, HidMatch::terminate);
    ASSERT_TRUE(first && last);
    // Bluetooth Low Energy has no stream of its own here; the result is empty.
    EXPECT_FALSE(bluetooth->hidDevices(hidTransport::bluetoothLowEnergy, HidMatch::firstMatch));
    auto a = first->sink([&](const rt::Unit&) { ++appeared; });
    auto w = last->sink([&](const rt::Unit&) { ++went; });

    // Another program connects it through BlueZ itself. (The mock's own
    // ConnectDevice marks the property alone, and its Disconnect then
    // refuses the device as not connected.)
    ASSERT_NE(bus.call("org.bluez", kDevicePath, "org.bluez.Device1.Connect"), "");
    ASSERT_TRUE(waitFor([&] { return appeared > 0; }));
    EXPECT_EQ(headsetIn("device_connected")["device_batteryLevelMain"], "73%");
    EXPECT_TRUE(headsetIn("device_not_connected").is_null());
    // One level only: BlueZ has no left, right or case levels.
    EXPECT_FALSE(headsetIn("device_connected").contains("device_batteryLevelLeft"));
    EXPECT_FALSE(headsetIn("device_connected").contains("device_batteryLevelCase"));

    // A new level of a connected device is a reason to read again.
    const int before = appeared;
    ASSERT_NE(bus.call("org.bluez", kDevicePath, "org.freedesktop.DBus.Mock.UpdateProperties",
                       {"org.bluez.Battery1", "{'Percentage': <byte 40>}"}),
              "");
    // The counter already moved when the headset connected, so a comparison with zero would pass
    // at once without the new level.
    ASSERT_TRUE(waitFor([&] { return appeared > before; }));
    EXPECT_EQ(headsetIn("device_connected")["device_batteryLevelMain"], "40%");

    // The quick settings disconnect it.
    std::optional<int32_t> status;
    bluetooth->connect(kAddress, false, [&](int32_t s) { status = s; });
    // The reply and the terminate event may come in either order, so both are awaited.
    ASSERT_TRUE(waitFor([&] { return status.has_value() && went > 0; }));
    EXPECT_EQ(*status, 0);
    // Disconnecting leaves the pairing, so the headset returns to the other list.
    EXPECT_FALSE(headsetIn("device_not_connected").is_null());
}

// A reader that asked before BlueZ answered found no report; it hears when
// there is one, with nothing connected too.
TEST_F(BluezBluetoothTest, TheFirstReportIsAReasonToReadAgain) {
    // The loop has not turned yet, so no answer can have been handled; on the loop's own thread
    // the read returns empty instead of waiting.
    ASSERT_FALSE(bluetooth->profilerReport());
    auto first = bluetooth->hidDevices(hidTransport::bluetooth, HidMatch::firstMatch);
    ASSERT_TRUE(first);
    std::vector<bool> reportOnMatch;
    // Records whether the report could be read at the moment of the event, which shows that the
    // report is in place before listeners are told.
    auto a = first->sink([&](const rt::Unit&) { reportOnMatch.push_back(bluetooth->profilerReport().has_value()); });
    ASSERT_TRUE(waitFor([&] { return !reportOnMatch.empty(); }));
    EXPECT_EQ(reportOnMatch, std::vector<bool>{true});
    EXPECT_FALSE(headsetIn("device_not_connected").is_null());
    EXPECT_TRUE(headsetIn("device_connected").is_null());
}

// The first read of another thread is BlueZ's list, not the none of a
// backend that has not heard from it yet.
TEST_F(BluezBluetoothTest, AReadBeforeBluezAnsweredWaitsForItsReport) {
    // Written by the reader and looked at here only after join; the flag is atomic because it is
    // polled while the thread still runs.
    std::optional<std::string> read;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        read = bluetooth->profilerReport();
        done = true;
    });
    // The loop has to turn on this thread while the reader waits, as BlueZ's answer arrives
    // through it.
    const bool answered = waitFor([&] { return done.load(); });
    // Joined before any assertion: an early return would destroy a joinable thread and end the
    // whole program.
    reader.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(read);
    EXPECT_NE(read->find("Kulaklık"), std::string::npos) << *read;
}

TEST_F(BluezBluetoothTest, TheAdapterSwitchesAndUnknownDevicesFail) {
    ASSERT_TRUE(waitFor([&] { return bluetooth->hasAdapter(); }));
    // The outer optional says whether the callback ran, the inner one carries a refusal. An answer
    // holding an empty inner value is therefore success.
    std::optional<std::optional<std::string>> answer;
    bluetooth->setPowered(false, [&](std::optional<std::string> refusal) { answer = refusal; });
    // The reply to the switch and the changed property are separate messages, so the condition
    // asks for both.
    ASSERT_TRUE(waitFor([&] {
        return answer.has_value() &&
               report()["SPBluetoothDataType"][0]["controller_properties"]["controller_state"] == "attrib_off";
    }));
    EXPECT_FALSE(answer->has_value());

    std::optional<int32_t> status;
    // This address was never added to the mock, so the request has to end in an error status and
    // not stay unanswered.
    bluetooth->connect("AA:BB:CC:DD:EE:FF", true, [&](int32_t s) { status = s; });
    ASSERT_TRUE(waitFor([&] { return status.has_value(); }));
    EXPECT_EQ(*status, SystemControls::kIOReturnError);
}

TEST(BluezBluetoothNoService, ReportsNothingAsAProfilerThatCannotStart) {
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    dbus::Buses buses(loop, bus.address(), bus.address());
    BluezBluetooth bluetooth(loop, buses.system);
    // Before an answer both checks below would hold anyway; waiting for it makes them speak of a
    // bus where nobody owns the BlueZ name.
    ASSERT_TRUE(loop.runUntil([&] { return bluetooth.answered(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(bluetooth.profilerReport());
    EXPECT_FALSE(bluetooth.hasAdapter());
}

}  // namespace
}  // namespace platform
