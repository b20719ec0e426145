/*
 * Checks how the profiler's JSON report becomes a sorted device list, and how the monitor reacts
 * as devices come and go. The report half calls the parser directly. The monitor half runs on a
 * virtual clock: a HID or audio notification from the simulators leads, after a debounce, to a
 * plain read that updates the list and emits events, and later to a settling read that marks ids
 * as battery-checked. The first good read is silent, so a test starts the monitor before making
 * the changes it expects to be announced.
 */
#include "devices/BluetoothMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Device = BluetoothMonitor::Device;
using Battery = BluetoothMonitor::Battery;
using Kind = BluetoothMonitor::Kind;
using Event = BluetoothMonitor::Event;
using SimDevice = platform::SimBluetoothDevices::Device;

const std::filesystem::path kFixtures = VELKA_DEVICES_FIXTURES;

std::string fixture(const char* name) {
    return rt::readFile(kFixtures / name).value();
}

std::vector<std::string> names(const std::vector<Device>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.name);
    return out;
}

// ---- Reading the report ----------------------------------------------------------

TEST(BluetoothReport, EarbudsOfSeveralGenerationsWithCaseAndBudLevels) {
    // Identifiers come out as numbers: 0x2002 is 8194 and 0x004C is 76. Of the four battery slots
    // the first is the main level and the last the case, with the buds between. A missing level is
    // an empty optional, unlike the real 0 of the last device.
    auto devices = BluetoothMonitor::parseReport(fixture("bluetooth-earbuds.json"));
    ASSERT_TRUE(devices);
    // Sorted by name; the paired device that is not connected is not listed.
    EXPECT_THAT(
        *devices,
        ElementsAre(
            Device{"1C:91:48:0A:11:01", "AirPods", Kind::airpods, {{}, 92, 88, 61}, 8194, 76},
            Device{"90:9C:4A:00:00:0A", "AirPods Max", Kind::airpods, {64, {}, {}, {}}, 8202, 76},
            Device{"5C:52:30:A1:B2:C4",
                   "Ayşe's AirPods Pro",
                   Kind::airpods,
                   {{}, 84, 79, 100},
                   8212,
                   76},
            // An empty case level is no level, but the member
            // still makes the device earbuds; 101 % is no level.
            Device{
                "1C:91:48:0A:11:03", "Deniz's Earbuds", Kind::airpods, {{}, 0, {}, {}}, 8211, 76}));
}

TEST(BluetoothReport, PeripheralsSpeakersAndDevicesWithoutBatteryData) {
    auto devices = BluetoothMonitor::parseReport(fixture("bluetooth-peripherals.json"));
    ASSERT_TRUE(devices);
    EXPECT_THAT(
        *devices,
        ElementsAre(
            // No address: the name is the id.
            Device{"Desk Lamp Remote", "Desk Lamp Remote", Kind::other, {}, {}, {}},
            // Decimal "76" is no identifier.
            Device{"A0:AB:51:5D:6E:80", "Flight Stick", Kind::gamepad, {}, {}, {}},
            Device{"F4:4E:FD:10:20:30",
                   "Living Room Speaker",
                   Kind::speaker,
                   {57, {}, {}, {}},
                   4097,
                   {}},
            Device{
                "AC:49:DB:01:02:04", "Magic Keyboard", Kind::keyboard, {18, {}, {}, {}}, 668, 76},
            Device{"AC:49:DB:01:02:03", "Magic Mouse", Kind::mouse, {50, {}, {}, {}}, 617, 76},
            Device{"00:1A:7D:DA:71:14", "Travel Headset", Kind::headphones, {}, {}, {}},
            // A JSON number is no battery level.
            Device{"A0:AB:51:5D:6E:7F", "Wireless Controller", Kind::gamepad, {}, 3302, 1356}));
}

// Each row becomes the details of one device called X. No row has a usable address, so the
// expected id is the name. A bad value empties its own field and does not reject the report.
TEST(BluetoothReport, FieldRules) {
    struct Row {
        const char* name;
        nlohmann::json details;
        Device expected;
    };
    // A level is text with plain digits and an optional percent sign, and a number too large to
    // hold is no level. An identifier needs text with a hex prefix: "0X004c" gives 76, but "004C"
    // and the JSON number 8194 give nothing. "Keyboard/Mouse" matches two kinds, and the keyboard
    // wins.
    for (const Row& row : std::vector<Row>{
             {"percentWithSpace",
              {{"device_batteryLevelMain", "100 %"}},
              {"X", "X", Kind::other, {100, {}, {}, {}}}},
             {"plainNumberText",
              {{"device_batteryLevelMain", "85"}},
              {"X", "X", Kind::other, {85, {}, {}, {}}}},
             {"noDigits", {{"device_batteryLevelLeft", "%"}}, {"X", "X", Kind::other, {}}},
             {"otherNumerals", {{"device_batteryLevelLeft", "٨٥%"}}, {"X", "X", Kind::other, {}}},
             {"hugeNumber",
              {{"device_batteryLevelLeft", "99999999999999999999%"}},
              {"X", "X", Kind::other, {}}},
             {"upperCaseHexPrefix",
              {{"device_vendorID", "0X004c"}},
              {"X", "X", Kind::other, {}, {}, 76}},
             {"hexWithoutPrefix", {{"device_vendorID", "004C"}}, {"X", "X", Kind::other, {}}},
             {"hexNumber", {{"device_productID", 8194}}, {"X", "X", Kind::other, {}}},
             {"addressNotText", {{"device_address", 12}}, {"X", "X", Kind::other, {}}},
             {"caseMemberOfAnyValue",
              {{"device_batteryLevelCase", nullptr}},
              {"X", "X", Kind::airpods, {}}},
             {"trackpad", {{"device_minorType", "Magic Trackpad"}}, {"X", "X", Kind::trackpad, {}}},
             {"headphone", {{"device_minorType", "HEADPHONE"}}, {"X", "X", Kind::headphones, {}}},
             {"keyboardBeforeMouse",
              {{"device_minorType", "Keyboard/Mouse"}},
              {"X", "X", Kind::keyboard, {}}},
             {"minorTypeNotText", {{"device_minorType", 5}}, {"X", "X", Kind::other, {}}},
         }) {
        SCOPED_TRACE(row.name);
        // nlohmann::json reads a list of string-first pairs as an object, and one more brace level
        // makes an array around it. Here device_connected is an array of objects keyed by device
        // name; a brace too few changes that shape.
        nlohmann::json report = {
            {"SPBluetoothDataType", {{{"device_connected", {{{"X", row.details}}}}}}}};
        auto devices = BluetoothMonitor::parseReport(report.dump());
        ASSERT_TRUE(devices);
        EXPECT_THAT(*devices, ElementsAre(row.expected));
    }
    // The name alone makes earbuds, whatever the minor type.
    nlohmann::json named = {
        {"SPBluetoothDataType",
         {{{"device_connected", {{{"My AIRPODS", {{"device_minorType", "Keyboard"}}}}}}}}}};
    EXPECT_EQ(BluetoothMonitor::parseReport(named.dump())->front().kind, Kind::airpods);
}

// Absent means the report could not be understood, empty that no device is connected. The monitor
// needs the difference: it keeps its list after a failed read and clears it after an empty one.
TEST(BluetoothReport, UnusableReportsAreAbsentAndEmptyOnesEmpty) {
    for (const char* text : {"", "not json", "[]", "{}", R"({"SPBluetoothDataType": {}})",
                             R"({"SPBluetoothDataType": [1]})"})
        EXPECT_FALSE(BluetoothMonitor::parseReport(text)) << text;
    for (const char* text : {R"({"SPBluetoothDataType": []})",
                             R"({"SPBluetoothDataType": [{"controller_properties": {}}]})",
                             R"({"SPBluetoothDataType": [{"device_connected": {}}]})"})
        EXPECT_THAT(*BluetoothMonitor::parseReport(text), IsEmpty()) << text;
}

// Upper case sorts first, since K is U+004B, M is U+004D and m is U+006D. The two devices called
// Mouse tie and must keep report order; their ids b and d show that they do.
TEST(BluetoothReport, SortIsByCodePointAndStable) {
    nlohmann::json report = {{"SPBluetoothDataType",
                              {{{"device_connected",
                                 {{{"mouse", {{"device_address", "a"}}}},
                                  {{"Mouse", {{"device_address", "b"}}}},
                                  {{"Keyboard", {{"device_address", "c"}}}},
                                  {{"Mouse", {{"device_address", "d"}}}}}}}}}};
    auto devices = BluetoothMonitor::parseReport(report.dump());
    ASSERT_TRUE(devices);
    EXPECT_THAT(names(*devices), ElementsAre("Keyboard", "Mouse", "Mouse", "mouse"));
    EXPECT_EQ((*devices)[1].id, "b");
    EXPECT_EQ((*devices)[2].id, "d");
}

// A main level wins even over a lower bud, as 90 does over 40. Without one the lower bud counts,
// 40 out of 40 and 65, and a single bud stands alone.
TEST(BluetoothReport, BatterySummaryIgnoresTheCase) {
    EXPECT_EQ((Battery{{}, 40, 65, {}}.summary()), 40);
    EXPECT_EQ((Battery{90, 40, 65, {}}.summary()), 90);
    EXPECT_EQ((Battery{{}, {}, 70, 10}.summary()), 70);
    EXPECT_EQ((Battery{{}, {}, {}, 50}.summary()), std::nullopt);
}

TEST(BluetoothReport, TheProfilerRunsAsAChildProcess) {
    platform::SimBluetoothDevices sim;
    sim.setProfilerTool(kFixtures / "system-profiler");
    // Standard error and the exit status are not looked at.
    auto devices = BluetoothMonitor::readConnectedDevices(sim);
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 4u);

    sim.setProfilerTool(kFixtures / "missing-tool");
    EXPECT_FALSE(BluetoothMonitor::readConnectedDevices(sim));
}

// ---- The monitor -------------------------------------------------------------------

class BluetoothMonitorTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so this order matters: the subscription ends before
    // the vector it fills, and the monitor goes before the simulators and the loop it uses.
    rt::VirtualLoop loop;
    platform::SimAudio audio{loop};
    platform::SimBluetoothDevices sim{&audio};
    std::unique_ptr<BluetoothMonitor> monitor =
        std::make_unique<BluetoothMonitor>(loop, &sim, &audio);
    std::vector<Event> events;
    rt::Subscription sub = monitor->events.sink([this](const Event& e) { events.push_back(e); });

    static SimDevice sample(const char* name) {
        return *platform::SimBluetoothDevices::preset(name);
    }

    // The assertion returns from this helper only. After a read that never ends the calling test
    // runs on, with the failure recorded.
    void finishRead() {
        ASSERT_TRUE(loop.runUntil([this] { return !monitor->isScanning(); }));
    }
    void start() {
        monitor->start();
        finishRead();
    }
    // Moves on by `seconds`, letting a read that starts on the way finish.
    void advance(double seconds) {
        loop.advance(rt::seconds(seconds));
        finishRead();
    }
    std::set<std::string> checked() const { return *monitor->batteryChecked; }
};

TEST_F(BluetoothMonitorTest, DevicesPresentAtStartAreListedSilently) {
    sim.connect(sample("airpods-pro"));
    sim.connect(sample("mouse"));
    start();
    EXPECT_THAT(names(*monitor->connected), ElementsAre("AirPods Pro", "Magic Mouse"));
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(monitor->device("AC-49-DB-01-02-03")->name, "Magic Mouse");
    EXPECT_FALSE(monitor->device("nope"));
}

TEST_F(BluetoothMonitorTest, AConnectionIsAnnouncedAfterTheDebounceAndCheckedAfterTheSettlingRead) {
    start();
    sim.connect(sample("buds"));  // an audio device: the device list changes
    advance(0.7);
    EXPECT_THAT(events, IsEmpty());
    advance(0.1);
    ASSERT_THAT(events,
                ElementsAre(Event{Event::Type::connected, *monitor->device("00-1A-7D-DA-71-13")}));
    EXPECT_FALSE(checked().contains("00-1A-7D-DA-71-13"));
    advance(2.9);
    EXPECT_FALSE(checked().contains("00-1A-7D-DA-71-13"));
    advance(0.1);
    EXPECT_TRUE(checked().contains("00-1A-7D-DA-71-13"));
    EXPECT_EQ(events.size(), 1u);
}

// The level drops to 5 without a read seeing it, and the next read no longer lists the keyboard.
// The event can therefore only carry the record from the read at start.
TEST_F(BluetoothMonitorTest, ADisconnectionCarriesTheLastKnownRecord) {
    sim.connect(sample("keyboard"));  // a HID device
    start();
    const Device before = monitor->connected->front();
    sim.update("Magic Keyboard", [](SimDevice& d) { d.main = 5; });
    sim.disconnect("Magic Keyboard");
    advance(0.8);
    EXPECT_THAT(events, ElementsAre(Event{Event::Type::disconnected, before}));
    EXPECT_THAT(*monitor->connected, IsEmpty());
}

// The notifications fall at 0, 0.15, 0.30, 0.45 and 0.60 s, close enough together to share one
// debounce and so one read. The count is checked at 1.55 s, and again at 4.55 s when the settling
// read is over too.
TEST_F(BluetoothMonitorTest, ABurstOfNotificationsCausesOneReadAndOneSettlingRead) {
    start();
    const int runs = sim.profilerRuns();
    for (int i = 0; i < 5; ++i) {
        sim.notifyHid(platform::hidTransport::bluetoothLowEnergy, platform::HidMatch::firstMatch);
        advance(0.15);
    }
    advance(0.8);
    EXPECT_EQ(sim.profilerRuns(), runs + 1);
    advance(3);
    EXPECT_EQ(sim.profilerRuns(), runs + 2);
}

// The failures are set before start() so that they are in place when the watches are registered.
// Waiting 1 s outlasts the debounce but not the settling delay, so the last count grows by one
// read only.
TEST_F(BluetoothMonitorTest, EachWatchMayFailAlone) {
    sim.failHidWatch(platform::hidTransport::bluetooth, platform::HidMatch::firstMatch);
    audio.failListenerRegistration(platform::kAudioSystemObject, {platform::audio::devices});
    start();
    const int runs = sim.profilerRuns();
    sim.notifyHid(platform::hidTransport::bluetooth, platform::HidMatch::firstMatch);
    audio.addDevice(platform::SimAudio::Preset::usbInterface);
    advance(1);
    EXPECT_EQ(sim.profilerRuns(), runs);
    // The other watches still work.
    sim.notifyHid(platform::hidTransport::bluetooth, platform::HidMatch::terminate);
    advance(1);
    EXPECT_EQ(sim.profilerRuns(), runs + 1);
}

TEST_F(BluetoothMonitorTest, ANameChangeUnderTheSameAddressIsNoEvent) {
    sim.connect(sample("headphones"));
    start();
    sim.update("Travel Headphones", [](SimDevice& d) { d.name = "Ayşe's Headphones"; });
    // Devices are matched by id, so a new name only replaces the record. The notification makes
    // the monitor read again.
    sim.notifyHid(platform::hidTransport::bluetooth, platform::HidMatch::firstMatch);
    advance(0.8);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(names(*monitor->connected), ElementsAre("Ayşe's Headphones"));
}

TEST_F(BluetoothMonitorTest, FailedReadsChangeNothingButSettlingStillMarksChecked) {
    sim.connect(sample("mouse"));
    start();
    // Text that is not JSON gives an absent report, so the mouse stays listed although it has
    // gone. The settling step then marks whatever is listed, even if its own read failed.
    sim.setReport("garbage");
    sim.disconnect("Magic Mouse");
    advance(0.8);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(names(*monitor->connected), ElementsAre("Magic Mouse"));
    advance(3);
    EXPECT_THAT(checked(), UnorderedElementsAre("AC-49-DB-01-02-03"));

    // The next good read announces the departure.
    sim.setReport(std::nullopt);
    // The disconnection's own notification was spent on failed reads, so a new one is needed to
    // trigger the good read.
    sim.notifyHid(platform::hidTransport::bluetooth, platform::HidMatch::terminate);
    advance(0.8);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Event::Type::disconnected);
}

// An object without the expected section is a failed read, so start() ends without a baseline. The
// read caused by the gamepad is the first good one, and it announces neither device.
TEST_F(BluetoothMonitorTest, TheFirstSuccessfulReadIsTheSilentOne) {
    sim.setReport("{}");
    sim.connect(sample("speaker"));
    start();
    EXPECT_THAT(*monitor->connected, IsEmpty());
    sim.setReport(std::nullopt);
    sim.connect(sample("gamepad"));
    advance(0.8);
    EXPECT_THAT(names(*monitor->connected),
                ElementsAre("Living Room Speaker", "Wireless Controller"));
    EXPECT_THAT(events, IsEmpty());
}

// Counted from the keyboard's connection, its plain read starts at 0.8 s and hangs, the second
// notification's read is dropped at 1.6 s, and at 3.8 s the settling step starts no read but still
// marks ids. The keyboard is listed only once the held report is released.
TEST_F(BluetoothMonitorTest, ANotificationDuringAReadDropsItsPlainReadButSettlingMarksCurrentIDs) {
    sim.connect(sample("mouse"));
    start();
    sim.holdReports(true);
    sim.connect(sample("keyboard"));
    // Uses loop.advance and not the fixture's advance, which would wait for a read that cannot end
    // while reports are held.
    loop.advance(rt::seconds(0.8));  // the plain read starts and waits
    ASSERT_TRUE(monitor->isScanning());
    ASSERT_TRUE(loop.runUntil([this] { return sim.profilerRuns() == 2; }));
    sim.notifyHid(platform::hidTransport::bluetooth, platform::HidMatch::firstMatch);
    loop.advance(rt::seconds(0.8));  // its plain read is dropped
    EXPECT_EQ(sim.profilerRuns(), 2);
    // The settling read of the first burst, still during the read: only the
    // ids listed now are marked.
    loop.advance(rt::seconds(2.2));
    EXPECT_EQ(sim.profilerRuns(), 2);
    EXPECT_THAT(checked(), UnorderedElementsAre("AC-49-DB-01-02-03"));
    sim.holdReports(false);
    finishRead();
    EXPECT_THAT(names(*monitor->connected), ElementsAre("Magic Keyboard", "Magic Mouse"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].device.name, "Magic Keyboard");
}

TEST_F(BluetoothMonitorTest, AMonitorThatIsGoneDropsItsReadAndItsListeners) {
    sim.connect(sample("mouse"));
    sim.holdReports(true);
    monitor->start();
    monitor.reset();
    EXPECT_EQ(audio.listenerCount(platform::kAudioSystemObject, {platform::audio::devices}), 0u);
    // The read in flight answers nobody.
    sim.holdReports(false);
    // Lets the answer arrive after the monitor has gone. The 5 s that follow cover both the
    // debounce and the settling delay, so a watch left behind would show up as a second run.
    ASSERT_TRUE(loop.runUntil([this] { return sim.profilerAnswers() == 1; }));
    sim.disconnect("Magic Mouse");
    loop.advance(rt::seconds(5));
    EXPECT_EQ(sim.profilerRuns(), 1);
}

TEST_F(BluetoothMonitorTest, AMonitorWithoutServicesNeverReads) {
    // Null services are allowed: start() then reads nothing, while the list can be filled by hand
    // and device() still searches it.
    BluetoothMonitor sample(loop, nullptr, nullptr);
    sample.start();
    sample.connected = {Device{"a", "Sample", Kind::mouse, {}, {}, {}}};
    EXPECT_EQ(sample.device("a")->name, "Sample");
    EXPECT_FALSE(sample.isScanning());
}

}  // namespace
}  // namespace devices
