// The simulated Bluetooth devices and microphone modes as the control
// socket drives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using json = nlohmann::json;

// Returns a copy of the named handler, so it stays usable after the list passed in is gone. An
// unknown name gives an empty handler.
SimControl::Handler handler(std::vector<SimControlEvent> events, const std::string& name) {
    for (auto& e : events)
        if (e.name == name) return e.handler;
    return {};
}

TEST(SimBluetooth, ConnectingGoesThroughTheAudioListOrTheHidNotifications) {
    rt::VirtualLoop loop;
    SimAudio audio(loop);
    SimBluetoothDevices sim(&audio);
    int hid = 0;
    auto watch = sim.hidDevices(hidTransport::bluetooth, HidMatch::firstMatch);
    ASSERT_TRUE(watch);
    auto sub = watch->sink([&](const rt::Unit&) { ++hid; });

    sim.connect(*SimBluetoothDevices::preset("airpods-pro"));
    EXPECT_TRUE(audio.deviceNamed("AirPods Pro"));
    EXPECT_EQ(hid, 0);
    // A keyboard is no audio device, so it reaches the watch and raises the count to 1, where the
    // AirPods left it at 0.
    sim.connect(*SimBluetoothDevices::preset("keyboard"));
    EXPECT_EQ(hid, 1);
    EXPECT_TRUE(sim.disconnect("5C-52-30-A1-B2-C3"));
    EXPECT_FALSE(audio.deviceNamed("AirPods Pro"));

    // The report lists what is connected, in the system's shape.
    const auto report = json::parse(*sim.profilerReport());
    const auto& connected = report["SPBluetoothDataType"][0]["device_connected"];
    // With the AirPods gone only the keyboard may remain. The assertion stops the test before an
    // empty list is indexed.
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0]["Magic Keyboard"]["device_batteryLevelMain"], "18%");

    // The failure is set for one pair of transport and match, and must be in place before that
    // watch is requested.
    sim.failHidWatch(hidTransport::bluetoothLowEnergy, HidMatch::terminate);
    EXPECT_FALSE(sim.hidDevices(hidTransport::bluetoothLowEnergy, HidMatch::terminate));
}

TEST(SimBluetooth, ControlEventsCheckTheWholeRequestFirst) {
    SimBluetoothDevices sim;
    auto connect = handler(sim.controlEvents(), "bluetoothConnect");
    auto disconnect = handler(sim.controlEvents(), "bluetoothDisconnect");
    // Three of these name a valid device and spoil another field: a negative level, an empty name,
    // a level given as text. A handler that connected before checking would leave a mouse in the
    // list checked after the loop.
    for (const json& bad :
         {json{{"device", "toaster"}}, json::object(), json{{"device", "mouse"}, {"left", -1}},
          json{{"device", "mouse"}, {"name", ""}}, json{{"device", "mouse"}, {"main", "50"}}})
        EXPECT_THROW(connect(bad), SimControl::BadRequest) << bad.dump();
    EXPECT_TRUE(sim.connected().empty());

    // Fields in the request replace the preset's own name and levels; a level of 100 is still
    // accepted.
    connect({{"device", "buds"}, {"name", "Deniz's Buds"}, {"left", 5}, {"case", 100}});
    ASSERT_EQ(sim.connected().size(), 1u);
    EXPECT_EQ(sim.connected()[0].name, "Deniz's Buds");
    EXPECT_EQ(sim.connected()[0].left, 5);
    EXPECT_EQ(sim.connected()[0].caseLevel, 100);
    EXPECT_THROW(disconnect({{"name", "Nobody"}}), SimControl::BadRequest);
    disconnect({{"name", "Deniz's Buds"}});
    EXPECT_TRUE(sim.connected().empty());
}

TEST(SimMicrophoneModes, ControlEventSetsAnApplicationsState) {
    SimMicrophoneModes modes;
    auto set = handler(modes.controlEvents(), "microphoneMode");
    EXPECT_THROW(set({{"bundleID", "com.example.meet"}, {"mode", 3}}), SimControl::BadRequest);
    EXPECT_THROW(set({{"bundleID", "com.example.meet"}, {"mode", 1}, {"supported", {0, 7}}}),
                 SimControl::BadRequest);
    // Still null after both refusals, although the second request had a usable mode and only its
    // supported list was bad.
    EXPECT_TRUE(modes.keys("com.example.meet").is_null());
    set({{"bundleID", "com.example.meet"}, {"mode", 2}, {"supported", {0, 2}}, {"active", false}});
    // The parentheses around the expected object keep the macro from splitting it at the commas.
    EXPECT_EQ(
        modes.keys("com.example.meet"),
        (json{{"microphoneMode", 2}, {"supportedMicrophoneModes", {0, 2}}, {"isActive", false}}));
}

}  // namespace
}  // namespace platform
