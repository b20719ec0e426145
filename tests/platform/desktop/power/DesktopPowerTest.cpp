// Power on the Linux desktop against real services on a bus of the test's
// own: python3-dbusmock's UPower, power-profiles-daemon and logind, and a
// fixture folder standing for /sys/class/power_supply.
#include "platform/desktop/power/DesktopPower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/power/UPowerSupply.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kPowerPython = "/usr/bin/python3";
constexpr const char* kPowerMock = "org.freedesktop.DBus.Mock";
constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";

// Each test starts the services it needs on the private bus and fills `folder` before it builds a
// DesktopPower, so the object meets a finished machine. Later changes go through the mocks, and
// the tests run the loop until they arrive.
class DesktopPowerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        fs::create_directories(folder);
    }

    // UPower with its process id, so a test can end it and start it again.
    pid_t startUPower(bool onBattery) {
        // The template takes its parameters as JSON, for example {"OnBattery":true}. Starting the
        // process does not mean the name is on the bus yet, hence the wait; a pid of 0 tells the
        // caller that it never came.
        const pid_t pid = bus.start({kPowerPython, "-m", "dbusmock", "--template", "upower",
                                     "--parameters", json{{"OnBattery", onBattery}}.dump()});
        if (!bus.waitForOwner(kUPower)) return 0;
        return pid;
    }
    // Returns the object path, which the mock forms from the device name: "mock_BAT" becomes
    // /org/freedesktop/UPower/devices/mock_BAT. The other helpers need that path to address the
    // battery.
    std::string addBattery(double percent, int secondsToEmpty,
                           const std::string& device = "mock_BAT") {
        bus.call(kUPower, kUPowerPath, std::string(kPowerMock) + ".AddDischargingBattery",
                 {device, "Battery", std::to_string(percent), std::to_string(secondsToEmpty)});
        return "/org/freedesktop/UPower/devices/" + device;
    }
    // The template's devices carry only some properties; others are added.
    void addProperty(const std::string& path, const std::string& name, const std::string& value) {
        // The value is GVariant text, and its angle brackets make it a variant: "<12.0>" is a
        // double, "<int32 88>" a typed integer.
        bus.call(kUPower, path, std::string(kPowerMock) + ".AddProperty",
                 {"org.freedesktop.UPower.Device", name, value});
    }
    // The call goes to the UPower object, with the device's path as its first argument. The
    // properties are one dictionary in GVariant text, so several can change in a single call.
    void setDevice(const std::string& path, const std::string& properties) {
        bus.call(kUPower, kUPowerPath, std::string(kPowerMock) + ".SetDeviceProperties",
                 {path, properties});
    }
    // Writes one file per attribute, each ending in a newline as the kernel's do. Attributes not
    // named in the map keep their old files.
    void writeSupply(const std::string& name,
                     const std::map<std::string, std::string>& attributes) {
        fs::create_directories(folder / name);
        for (const auto& [key, value] : attributes)
            std::ofstream(folder / name / key) << value << "\n";
    }

    DesktopPower::Config config() const { return {folder, 30s, false}; }

    bool waitReady(DesktopPower& power) {
        return loop.runUntil([&] { return power.ready(); }, 10s);
    }
    // Waits until the battery's description satisfies `check`.
    bool waitFor(DesktopPower& power,
                 const std::function<bool(const std::optional<json>&)>& check) {
        // The description is fetched anew on each turn, and a missing or empty list becomes
        // nullopt. Requiring ready() matters for checks that expect no battery: before the first
        // reading nullopt would satisfy them too early.
        return loop.runUntil(
            [&] {
                auto sources = power.powerSourceDescriptions();
                std::optional<json> battery;
                if (sources && !sources->empty()) battery = sources->front();
                return power.ready() && check(battery);
            },
            10s);
    }

    // `folder` is built from `home`, so it has to stay below it. The application object comes
    // before the loop and the bus, and so outlives both.
    testsupport::ScopedCoreApp app;
    testsupport::TempHome home;
    fs::path folder = home.path() / "power_supply";
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
};

// Follows one battery through discharging, a change of level, charging and removal, and checks the
// units in which its figures come out.
TEST_F(DesktopPowerTest, ReadsAndFollowsUPowersBattery) {
    ASSERT_TRUE(startUPower(true)) << bus.problem();
    bus.call(kUPower, kUPowerPath, std::string(kPowerMock) + ".AddAC", {"mock_AC", "AC"});
    const auto battery = addBattery(60, 3600);
    // The battery's kernel name leads to its charge limit.
    addProperty(battery, "NativePath", "<'BAT0'>");
    // The voltage and rate yield the figures checked below: 12.0 V is 12000 mV, 9.0 W is 9000 mW,
    // and 9.0 / 12.0 = 0.75 A is 750 mA.
    addProperty(battery, "Voltage", "<12.0>");
    addProperty(battery, "EnergyRate", "<9.0>");
    addProperty(battery, "ChargeCycles", "<int32 88>");
    addProperty(battery, "TimeToFull", "<int64 0>");
    // The folder holds the limit and nothing else, so the level and state checked below have to
    // come from UPower.
    writeSupply("BAT0", {{"charge_control_end_threshold", "80"}});

    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    DesktopPower power(loop, &system, config());
    int changes = 0;
    auto counted = power.powerSourcesChanged()->sink([&](const rt::Unit&) { ++changes; });
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b.has_value(); }));
    EXPECT_EQ(power.supplySource(), "UPower");
    auto source = power.powerSourceDescriptions()->front();
    EXPECT_EQ(source["Type"], "InternalBattery");
    EXPECT_EQ(source["Current Capacity"], 60);
    EXPECT_EQ(source["Power Source State"], "Battery Power");
    EXPECT_EQ(source["Is Charging"], false);
    // UPower counts in seconds and the description in minutes: 3600 / 60 = 60.
    EXPECT_EQ(source["Time to Empty"], 60);
    const auto entry = power.registryEntry("AppleSmartBattery");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["Voltage"], 12000);
    // The current is negative because the battery is discharging.
    EXPECT_EQ((*entry)["Amperage"], -750);
    EXPECT_EQ((*entry)["CycleCount"], 88);
    EXPECT_EQ((*entry)["PowerTelemetryData"]["SystemLoad"], 9000);
    EXPECT_FALSE(power.registryEntry("AppleSmartBatteryManager"));
    const auto report = power.chargeLimitReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("chargeSocLimitSoc = 80;"), std::string::npos) << *report;
    // How many notifications the first readings cause depends on how the replies arrive, so just a
    // lower bound is checked.
    EXPECT_GE(changes, 1);

    // Its changes arrive as signals.
    const int before = changes;
    setDevice(battery, "{'Percentage': <42.0>, 'TimeToEmpty': <int64 1800>}");
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Current Capacity"] == 42; }));
    // 1800 seconds are 30 minutes.
    EXPECT_EQ(power.powerSourceDescriptions()->front()["Time to Empty"], 30);
    EXPECT_GT(changes, before);

    // Plugged in: charging, on line power.
    bus.call(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties.Set",
             {"org.freedesktop.UPower", "OnBattery", "<false>"});
    // State 1 is UPower's charging. OnBattery belongs to the daemon and State to the device, so
    // they change in two calls, and the wait below looks at the later one.
    setDevice(battery, "{'State': <uint32 1>, 'TimeToFull': <int64 2400>}");
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Is Charging"] == true; }));
    source = power.powerSourceDescriptions()->front();
    EXPECT_EQ(source["Power Source State"], "AC Power");
    // 2400 seconds are 40 minutes.
    EXPECT_EQ(source["Time to Full Charge"], 40);
    // The last seconds are still a time, never the 0 of no estimate.
    setDevice(battery, "{'TimeToFull': <int64 20>}");
    // Waits for the old 40 to go and not for the 1 itself, so a wrong result fails at the next
    // line with its value shown instead of running out the time. Whole minutes would make 20
    // seconds 0, hence the expected minimum of 1.
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Time to Full Charge"] != 40; }));
    EXPECT_EQ(power.powerSourceDescriptions()->front()["Time to Full Charge"], 1);

    // A battery that goes takes its description with it.
    bus.call(kUPower, kUPowerPath, std::string(kPowerMock) + ".RemoveDevice", {battery});
    // All that was derived from the battery has to go with it, the registry entry and the charge
    // limit included.
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return !b.has_value(); }));
    EXPECT_FALSE(power.registryEntry("AppleSmartBattery"));
    EXPECT_FALSE(power.chargeLimitReport());
}

// A desktop: line power and a mouse's battery, no battery of the machine.
TEST_F(DesktopPowerTest, AMachineWithoutABatteryDescribesNone) {
    ASSERT_TRUE(startUPower(false)) << bus.problem();
    bus.call(kUPower, kUPowerPath, std::string(kPowerMock) + ".AddAC", {"mock_AC", "AC"});
    const auto mouse = addBattery(40, 0, "mouse_dev");
    // The mock's helper makes a battery of the machine, so it is turned into a mouse (type 5) that
    // does not supply the machine. This happens before DesktopPower is built, which therefore does
    // not see the state in between.
    setDevice(mouse, "{'PowerSupply': <false>, 'Type': <uint32 5>}");
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    DesktopPower power(loop, &system, config());
    ASSERT_TRUE(waitReady(power));
    // An empty list and a missing one differ: here the list has to be present and empty, since the
    // machine is known to have no battery.
    ASSERT_TRUE(power.powerSourceDescriptions());
    EXPECT_TRUE(power.powerSourceDescriptions()->empty());
    EXPECT_FALSE(power.registryEntry("AppleSmartBattery"));
    EXPECT_FALSE(power.chargeLimitReport());
}

// Without UPower the kernel's folder is the source; UPower's return takes
// over again, all without a new object.
TEST_F(DesktopPowerTest, FollowsTheFolderWhileUPowerIsAway) {
    // The folder says 33 percent and UPower 70, so the level alone tells which source is in use.
    writeSupply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "33"}});
    writeSupply("AC", {{"type", "Mains"}, {"online", "0"}});
    pid_t upower = startUPower(true);
    ASSERT_TRUE(upower) << bus.problem();
    addBattery(70, 3600);

    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    DesktopPower power(loop, &system, config());
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Current Capacity"] == 70; }));

    // Ending the process takes its name off the bus, and that has to move the readings to the
    // folder.
    bus.stop(upower);
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Current Capacity"] == 33; }));
    EXPECT_EQ(power.supplySource(), folder.string());

    upower = startUPower(true);
    ASSERT_TRUE(upower);
    // The new process knows nothing of the old one's devices, so the battery is added again. Its
    // 71 percent cannot be mistaken for the 70 read before the stop.
    addBattery(71, 3600);
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Current Capacity"] == 71; }));
    EXPECT_EQ(power.supplySource(), "UPower");
}

// A null bus is allowed: readings come from the folder, and low power mode reads as off.
TEST_F(DesktopPowerTest, WithoutABusTheFolderAlone) {
    writeSupply("BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "55"}});
    DesktopPower power(loop, nullptr, config());
    ASSERT_TRUE(waitFor(power, [](const auto& b) { return b && (*b)["Current Capacity"] == 55; }));
    EXPECT_FALSE(power.lowPowerModeEnabled());
}

// Two signals are followed, the change of the active profile and logind's announcement of sleep.
// Both sinks are in place before anything changes, so the counts start at zero.
TEST_F(DesktopPowerTest, LowPowerIsThePowerSaverProfileAndWakeIsLogindsSleepEnding) {
    ASSERT_TRUE(bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles"))
        << bus.problem();
    ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1")) << bus.problem();
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    DesktopPower power(loop, &system, config());
    int stateChanges = 0;
    int wakes = 0;
    auto s1 = power.powerStateChanged().sink([&](const rt::Unit&) { ++stateChanges; });
    auto s2 = power.didWake().sink([&](const rt::Unit&) { ++wakes; });
    ASSERT_TRUE(waitReady(power));
    EXPECT_FALSE(power.lowPowerModeEnabled());

    // Writes ActiveProfile through the standard Properties interface. The name has to be a quoted
    // string inside a variant, as in <'power-saver'>.
    auto setProfile = [&](const char* profile) {
        bus.call("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                 "org.freedesktop.DBus.Properties.Set",
                 {"net.hadess.PowerProfiles", "ActiveProfile", std::string("<'") + profile + "'>"});
    };
    setProfile("power-saver");
    ASSERT_TRUE(loop.runUntil([&] { return power.lowPowerModeEnabled(); }, 10s));
    // The count is exact: one switch of the mode gives one notification.
    EXPECT_EQ(stateChanges, 1);
    // Low power ends with a profile other than power-saver, so "performance" will do as well as
    // the balanced one.
    setProfile("performance");
    ASSERT_TRUE(loop.runUntil([&] { return !power.lowPowerModeEnabled(); }, 10s));
    EXPECT_EQ(stateChanges, 2);

    // PrepareForSleep carries true before the machine sleeps and false once it is awake again.
    auto sleep = [&](bool starting) {
        bus.call("org.freedesktop.login1", "/org/freedesktop/login1",
                 std::string(kPowerMock) + ".EmitSignal",
                 {"org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                  starting ? "[<true>]" : "[<false>]"});
    };
    sleep(true);
    sleep(false);
    ASSERT_TRUE(loop.runUntil([&] { return wakes == 1; }, 10s));
    // The condition is never true, so the loop runs for the full 300 ms and a surplus wake has
    // time to show up before the count is checked.
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(wakes, 1) << "going to sleep is no wake";
}

// The properties UPower sends are outside data: types and ranges are
// checked, what does not fit is unknown.
TEST(UPowerSupplyRead, DevicesFromTheirProperties) {
    // Type 2 is a battery and state 2 is discharging. The zeros and the -1 are values by which a
    // figure is reported as not known, and they have to come out as empty and not as numbers.
    auto battery = UPowerSupply::parseDevice(json::parse(R"({
        "Type": 2, "PowerSupply": true, "IsPresent": true, "State": 2, "Percentage": 57.5,
        "Energy": 30.1, "EnergyFull": 50.0, "EnergyFullDesign": 0.0, "EnergyRate": 8.2,
        "Voltage": 11.9, "TimeToEmpty": 7200, "TimeToFull": 0, "ChargeCycles": -1,
        "Temperature": 0.0, "NativePath": "/sys/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT1"})"));
    EXPECT_EQ(battery.kind, UPowerSupply::Device::Kind::battery);
    EXPECT_TRUE(battery.powerSupply);
    const auto& b = battery.battery;
    // The name is the last part of the kernel path, the one that matches a folder under
    // power_supply.
    EXPECT_EQ(b.name, "BAT1");
    EXPECT_EQ(b.state, LinuxBattery::State::discharging);
    EXPECT_EQ(b.percent, 57.5);
    EXPECT_EQ(b.energyFull, 50.0);
    EXPECT_FALSE(b.energyFullDesign) << "0 is UPower's unknown";
    EXPECT_EQ(b.secondsToEmpty, 7200);
    // A TimeToFull of 0 means no estimate and not a full battery.
    EXPECT_FALSE(b.secondsToFull);
    EXPECT_FALSE(b.cycleCount);
    EXPECT_FALSE(b.temperature);

    // Each field breaks its rule in its own way: "2" is a string and 1 is not a boolean, 99 is no
    // known state, 400 percent and -3 are out of range, and the remaining numbers are far too
    // large. The input is still parsed to the end, with each such field falling back by itself.
    auto hostile = UPowerSupply::parseDevice(json::parse(R"({
        "Type": "2", "PowerSupply": 1, "State": 99, "Percentage": 400, "Energy": -3,
        "Voltage": 1e300, "TimeToEmpty": 99999999999, "ChargeCycles": 4294967295,
        "NativePath": "../../etc"})"));
    EXPECT_EQ(hostile.kind, UPowerSupply::Device::Kind::other);
    EXPECT_FALSE(hostile.powerSupply);
    EXPECT_EQ(hostile.battery.state, LinuxBattery::State::unknown);
    EXPECT_FALSE(hostile.battery.percent);
    EXPECT_FALSE(hostile.battery.energy);
    EXPECT_FALSE(hostile.battery.voltage);
    EXPECT_FALSE(hostile.battery.secondsToEmpty);
    EXPECT_FALSE(hostile.battery.cycleCount);
    // The last part of this path would be "etc", but a path that climbs with ".." gives no name at
    // all, because the name is used to find the battery's folder.
    EXPECT_EQ(hostile.battery.name, "");
}

}  // namespace
}  // namespace platform
