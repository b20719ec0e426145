// A Linux machine's power supply, as the kernel's power-supply folder shows
// it, read through the desktop's translation into the battery record every
// part of the application reads: a fixture folder per kind of machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "devices/BatteryReader.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "platform/desktop/power/SysPowerSupply.h"
#include "platform/sim/SimPower.h"
#include "support/TestEnv.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using Supplies = std::map<std::string, std::map<std::string, std::string>>;

// Adds to the root or overwrites single files, so a second call keeps the supplies of the first.
// An empty map creates nothing, not even the root.
void writeSupplies(const fs::path& root, const Supplies& supplies) {
    for (const auto& [name, attributes] : supplies) {
        fs::create_directories(root / name);
        for (const auto& [attribute, value] : attributes)
            std::ofstream(root / name / attribute) << value << "\n";
    }
}

// Takes a folder the whole way to the record: the files become a state, the state becomes power
// sources and a registry, and BatteryReader reads those from the simulated power service. A wrong
// number in a row can come from either conversion.
BatterySnapshot readThrough(const fs::path& root) {
    platform::SimPower power;
    auto state = platform::SysPowerSupply::read(root);
    if (!state) {
        power.setPowerSources(std::nullopt);
        power.setRegistry(std::nullopt);
    } else {
        auto described = platform::describePowerSupply(*state);
        power.setPowerSources(described.sources);
        power.setRegistry(described.registry);
    }
    return BatteryReader::read(power);
}

const std::map<std::string, std::string> kMainsOnline = {{"type", "Mains"}, {"online", "1"}};
const std::map<std::string, std::string> kMainsOffline = {{"type", "Mains"}, {"online", "0"}};

struct MachineRow {
    const char* name;
    Supplies supplies;
    BatterySnapshot expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a row
// would be printed as raw bytes.
void PrintTo(const MachineRow& row, std::ostream* os) {
    *os << row.name;
}

class LinuxBattery : public testing::TestWithParam<MachineRow> {};

TEST_P(LinuxBattery, ReadsAsTheBatteryRecord) {
    testsupport::TempHome home;
    const auto root = home.path() / "power_supply";
    // writeSupplies makes no folder for an empty map. Without this line NothingAtAll would read a
    // missing folder and take the other branch of readThrough.
    fs::create_directories(root);
    writeSupplies(root, GetParam().supplies);
    EXPECT_EQ(readThrough(root), GetParam().expected);
}

// Charge is energy over the rated voltage: 50 Wh / 11.4 V is 4386 mAh and 57 Wh / 11.4 V is 5000
// mAh. maxCapacityPercent is cut, not rounded: 50 of 57 is 87.7 percent and reads as 87.
BatterySnapshot discharging() {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 60;
    // 30 Wh left at 11.4 V rated: 2632 mAh; 833 mA out at 12 V.
    s.remainingCapacity = 2632;
    s.fullChargeCapacity = 4386;
    s.designCapacity = 5000;
    s.maxCapacityPercent = 87;
    // Negative although power_now in the file is positive, because the battery is discharging. The
    // current uses the present 12 V, not the rated 11.4 V.
    s.amperage = -833;
    s.voltage = 12.0;
    s.systemPower = 10.0;
    s.cycleCount = 120;
    // 2632 mAh at 833 mA lasts 189.6 minutes, cut to 189. Dividing 30 Wh by 10 W would give 180
    // instead, because charge and current are worked out at different voltages.
    s.minutesToEmpty = 189;  // worked out from the flow
    s.timeIsEstimate = true;
    return s;
}

// This machine reports charge, so no voltage enters the capacities. The file's cycle_count of 0
// leaves cycleCount at its default, and 4000 of 4400 mAh is 90.9 percent, cut to 90.
BatterySnapshot charging() {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 50;
    s.isCharging = true;
    s.onAC = true;
    s.remainingCapacity = 2000;
    s.fullChargeCapacity = 4000;
    s.designCapacity = 4400;
    s.maxCapacityPercent = 90;
    // The file holds -1500000 microamperes; the size is kept and the Charging status makes it
    // positive.
    s.amperage = 1500;
    s.voltage = 12.5;
    s.temperature = 31.5;
    // The file gives 2700 seconds. An estimate would be 2000 mAh at 1500 mA, 80 minutes, so the
    // two sources cannot be mistaken for each other.
    s.minutesToFull = 45;  // the driver's own time wins over an estimate
    return s;
}

// A machine without a battery runs on line power.
BatterySnapshot lineOnly() {
    BatterySnapshot s;
    s.onAC = true;
    return s;
}

// Shared by the full battery and the two held at 80 percent. These rows have no current or power
// file, yet an amperage of zero is expected; only the status Full sets fullyCharged.
BatterySnapshot heldAt(int percent, bool full) {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = true;
    s.fullyCharged = full;
    s.amperage = 0;
    return s;
}

// Energies and flows are added before anything is converted: 30 of 80 Wh is 37.5 percent, rounded
// to 38. With no rated voltage in the files, the present 12 V is used, so 30 Wh is 2500 mAh, 6 W
// is 500 mA, and the time left is 300 minutes.
BatterySnapshot twoBatteries() {
    BatterySnapshot s;
    s.hasBattery = true;
    // 20 + 10 Wh of 40 + 40 Wh.
    s.percent = 38;
    s.remainingCapacity = 2500;
    s.fullChargeCapacity = 6667;
    s.designCapacity = 6667;
    s.maxCapacityPercent = 100;
    s.amperage = -500;
    s.voltage = 12.0;
    s.systemPower = 6.0;
    s.minutesToEmpty = 300;
    s.timeIsEstimate = true;
    return s;
}

// Values that are out of range or not numbers leave their fields at the defaults without losing
// the battery itself. Only the health of Dead gets through, and it sets needsService.
BatterySnapshot hostile() {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 0;  // no capacity that can be believed
    s.needsService = true;
    return s;
}

// The rows copy kMainsOnline and kMainsOffline while this array is built, so both must stay
// defined above it in this file. Some rows turn on one attribute: scope Device keeps a mouse's
// battery out of the record, present 0 makes a bay count as no battery, and an online USB supply
// counts as line power just as Mains does.
const MachineRow kMachines[] = {
    MachineRow{"DischargingLaptopReportingEnergy",
               {{"AC", kMainsOffline},
                {"BAT0",
                 {{"type", "Battery"},
                  {"status", "Discharging"},
                  {"capacity", "60"},
                  {"energy_now", "30000000"},
                  {"energy_full", "50000000"},
                  {"energy_full_design", "57000000"},
                  {"power_now", "10000000"},
                  {"voltage_now", "12000000"},
                  {"voltage_min_design", "11400000"},
                  {"cycle_count", "120"},
                  {"manufacturer", "SMP"}}}},
               discharging()},
    MachineRow{"ChargingLaptopReportingCharge",
               {{"ADP1", kMainsOnline},
                {"BAT1",
                 {{"type", "Battery"},
                  {"scope", "System"},
                  {"status", "Charging"},
                  {"capacity", "50"},
                  {"charge_now", "2000000"},
                  {"charge_full", "4000000"},
                  {"charge_full_design", "4400000"},
                  {"current_now", "-1500000"},  // signed by some drivers
                  {"voltage_now", "12500000"},
                  {"temp", "315"},
                  {"time_to_full_now", "2700"},
                  {"cycle_count", "0"}}}},
               charging()},
    MachineRow{"FullOnTheAdapter",
               {{"AC", kMainsOnline},
                {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
               heldAt(100, true)},
    MachineRow{"HeldAtTheChargeLimit",
               {{"AC", kMainsOnline},
                {"BAT0",
                 {{"type", "Battery"},
                  {"status", "Not charging"},
                  {"capacity", "80"},
                  {"charge_control_end_threshold", "80"}}}},
               heldAt(80, false)},
    MachineRow{"ChargingOverUsbC",
               {{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}},
                {"BAT0", {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "80"}}}},
               heldAt(80, false)},
    MachineRow{"DesktopWithMainsOnly", {{"AC", kMainsOnline}}, lineOnly()},
    MachineRow{"DesktopWithAWirelessMouse",
               {{"AC", kMainsOnline},
                {"hidpp_battery_0",
                 {{"type", "Battery"},
                  {"scope", "Device"},
                  {"status", "Discharging"},
                  {"capacity", "40"}}}},
               lineOnly()},
    MachineRow{
        "EmptyBaySlot", {{"BAT1", {{"type", "Battery"}, {"present", "0"}}}}, lineOnly()},
    MachineRow{"NothingAtAll", {}, lineOnly()},
    MachineRow{"TwoBatteriesTogether",
               {{"AC", kMainsOffline},
                {"BAT0",
                 {{"type", "Battery"},
                  {"status", "Discharging"},
                  {"capacity", "50"},
                  {"energy_now", "20000000"},
                  {"energy_full", "40000000"},
                  {"energy_full_design", "40000000"},
                  {"power_now", "4000000"},
                  {"voltage_now", "12000000"}}},
                {"BAT1",
                 {{"type", "Battery"},
                  {"status", "Discharging"},
                  {"capacity", "25"},
                  {"energy_now", "10000000"},
                  {"energy_full", "40000000"},
                  {"energy_full_design", "40000000"},
                  {"power_now", "2000000"},
                  {"voltage_now", "12000000"}}}},
               twoBatteries()},
    MachineRow{"NonsenseValues",
               {{"BAT0",
                 {{"type", "Battery"},
                  {"status", "Exploding"},
                  {"capacity", "999"},
                  {"energy_now", "abc"},
                  {"energy_full", "-5"},
                  {"voltage_now", "99999999999999999999"},
                  {"temp", "40000"},
                  {"cycle_count", "12x"},
                  {"health", "Dead"}}}},
               hostile()}};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LinuxBattery, testing::ValuesIn(kMachines),
                         [](const auto& info) { return std::string(info.param.name); });

// A battery's attributes that are not files to read (a FIFO would block a
// plain open, a folder, a file far past a line's length) count as unknown,
// and the rest of the battery is still read.
TEST(LinuxBatteryFiles, OnlySmallRegularFilesAreRead) {
    testsupport::TempHome home;
    const auto root = home.path() / "power_supply";
    writeSupplies(root,
                  {{"BAT0", {{"type", "Battery"}, {"capacity", "70"}, {"status", "Discharging"}}}});
    ASSERT_EQ(::mkfifo((root / "BAT0/energy_now").c_str(), 0600), 0);
    fs::create_directories(root / "BAT0/voltage_now");
    std::ofstream(root / "BAT0/cycle_count") << std::string(10000, '1');
    // Names the kernel never gives are not looked at.
    writeSupplies(root, {{"bad name", {{"type", "Battery"}, {"capacity", "5"}}}});
    auto state = platform::SysPowerSupply::read(root);
    ASSERT_TRUE(state);
    // Two folders now claim to be batteries, so a count of one shows that the name with a space
    // was skipped.
    ASSERT_EQ(state->batteries.size(), 1u);
    const auto& b = state->batteries[0];
    EXPECT_EQ(b.name, "BAT0");
    EXPECT_EQ(b.percent, 70);
    EXPECT_FALSE(b.energy);
    EXPECT_FALSE(b.voltage);
    EXPECT_FALSE(b.cycleCount);
    // A missing folder gives an empty optional, not a state without supplies; readThrough branches
    // on this difference.
    EXPECT_FALSE(platform::SysPowerSupply::read(home.path() / "missing"));
}

TEST(LinuxBatteryFiles, ChargeLimitIsTheEndThreshold) {
    testsupport::TempHome home;
    const auto root = home.path() / "power_supply";
    // One limit in range, one past 100 percent and one battery without the file; the last two must
    // both read as no limit.
    writeSupplies(root, {{"BAT0", {{"type", "Battery"}, {"charge_control_end_threshold", "80"}}},
                         {"BAT1", {{"type", "Battery"}, {"charge_control_end_threshold", "180"}}},
                         {"BAT2", {{"type", "Battery"}}}});
    EXPECT_EQ(platform::SysPowerSupply::chargeEndThreshold(root, "BAT0"), 80);
    EXPECT_EQ(platform::SysPowerSupply::chargeEndThreshold(root, "BAT1"), std::nullopt);
    EXPECT_EQ(platform::SysPowerSupply::chargeEndThreshold(root, "BAT2"), std::nullopt);
    EXPECT_EQ(platform::SysPowerSupply::chargeEndThreshold(root, "../BAT0"), std::nullopt);
    // The report reads as the power-management tool's.
    EXPECT_EQ(BatteryReader::parseChargeLimit(platform::chargeLimitReportFor(80)), 80);
    // At 100 percent nothing is held back, so this report parses as no limit rather than as 100.
    EXPECT_EQ(BatteryReader::parseChargeLimit(platform::chargeLimitReportFor(100)), std::nullopt);
}

}  // namespace
}  // namespace devices
