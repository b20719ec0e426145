/*
 * Feeds BatteryReader made-up power sources, registry entries and SMC values and checks the one
 * snapshot it merges from them: which source wins, how units are converted and which values are
 * refused. The sources and the registry travel in the SimPower argument, while the SMC is reached
 * through a process-wide attachment that the fixture sets and clears around each test. The
 * ChargeLimit cases cover a separate path, from the text report of a command-line tool to an
 * optional limit.
 */
#include "devices/BatteryReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "native/smc.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimSmc.h"

namespace devices {
namespace {

using json = nlohmann::json;

// Encodes a value as the four raw bytes of a float. The value is narrowed on the way, so exact
// comparisons below use numbers such as 9.5 and 31.5, which a float holds without loss.
platform::SimSmc::Entry flt(double value) {
    const float f = static_cast<float>(value);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &f, 4);
    return {"flt ", bytes};
}

// A power source and registry entry written as fixtures, with an SMC that
// holds only what a test puts in.
class BatteryReaderTest : public testing::Test {
protected:
    platform::SimSmc smc;
    platform::SimPower power;

    void SetUp() override {
        native::attachSmc(&smc);
        // Clears what the simulated machine starts with, so a field that a test does not set is
        // really absent and a fallback can be seen.
        power.setPowerSources(std::nullopt);
        power.setRegistry(std::nullopt);
    }
    // Detaches before the smc member is destroyed, since the attachment holds its address.
    void TearDown() override { native::attachSmc(nullptr); }

    // Puts a UPS in front of the battery, so the tests that use this helper also require the
    // reader to skip other kinds of source. A second call replaces the earlier description.
    void source(json d) {
        d["Type"] = "InternalBattery";
        power.setPowerSources(std::vector<json>{json{{"Type", "UPS"}}, d});
    }
};

TEST_F(BatteryReaderTest, PercentFromCurrentAndMaximumCapacity) {
    struct Row {
        const char* name;
        json fields;
        int64_t percent;
    };
    // The percentage is current ÷ maximum, rounded: 1 of 3 gives 33 and 1 of 8, 12.5, goes up to
    // 13. A maximum of zero is not divided by, and the current value passes through as it is. A
    // maximum that is not a number counts as 100.
    for (const Row& row :
         {Row{"plain", {{"Current Capacity", 57}, {"Max Capacity", 100}}, 57},
          Row{"oneOfThree", {{"Current Capacity", 1}, {"Max Capacity", 3}}, 33},
          Row{"halfAwayFromZero", {{"Current Capacity", 1}, {"Max Capacity", 8}}, 13},
          Row{"zeroMaximumIsRaw", {{"Current Capacity", 4100}, {"Max Capacity", 0}}, 4100},
          Row{"textMaximumIsHundred", {{"Current Capacity", 42}, {"Max Capacity", "x"}}, 42}}) {
        SCOPED_TRACE(row.name);
        source(row.fields);
        auto s = BatteryReader::read(power);
        EXPECT_TRUE(s.hasBattery);
        EXPECT_EQ(s.percent, row.percent);
    }
}

TEST_F(BatteryReaderTest, NoBatteryStillReportsSystemPowerFromTheSmc) {
    // Set directly because source() would add an internal battery.
    power.setPowerSources(std::vector<json>{json{{"Type", "UPS"}}});
    smc.set("PSTR", flt(9.5));
    auto s = BatteryReader::read(power);
    EXPECT_FALSE(s.hasBattery);
    EXPECT_EQ(s.percent, 0);
    EXPECT_EQ(s.systemPower, 9.5);
    // Nothing but line power can feed a machine without a battery.
    EXPECT_TRUE(s.onAC);
}

TEST_F(BatteryReaderTest, DischargingTimeIsEstimatedFromCurrentWhenNoSourceGivesOne) {
    source(
        {{"Current Capacity", 50}, {"Power Source State", "Battery Power"}, {"Time to Empty", -1}});
    // The -1 of the source and the 65535 of the registry both count as no time, which leaves the
    // calculation: 4500 × 60 ÷ 900 = 300 minutes.
    power.setRegistry(json{{"AvgTimeToEmpty", 65535},
                           {"Amperage", -900},
                           {"BatteryData", {{"RemainingCapacity", 4500}}}});
    auto s = BatteryReader::read(power);
    EXPECT_EQ(s.minutesToEmpty, 300);
    EXPECT_TRUE(s.timeIsEstimate);

    // A small current gives no estimate; one of a day or more is discarded.
    power.setRegistry(json{{"Amperage", -40}, {"BatteryData", {{"RemainingCapacity", 4500}}}});
    EXPECT_EQ(BatteryReader::read(power).minutesToEmpty, std::nullopt);
    // 1440 × 60 ÷ 60 is exactly 1440 minutes, one day, so the bound itself is already refused.
    power.setRegistry(json{{"Amperage", -60}, {"BatteryData", {{"RemainingCapacity", 1440}}}});
    EXPECT_EQ(BatteryReader::read(power).minutesToEmpty, std::nullopt);
}

// The candidates all differ, so the result tells which one was used. The order is the source's
// 240, then the registry's 200, then the SMC's 100, and the calculation comes last.
TEST_F(BatteryReaderTest, TimesComeFromTheFirstSourceThatHasOne) {
    source({{"Current Capacity", 50},
            {"Power Source State", "Battery Power"},
            {"Time to Empty", 240}});
    power.setRegistry(
        json{{"AvgTimeToEmpty", 200}, {"Amperage", -900}, {"AppleRawCurrentCapacity", 4500}});
    smc.set("B0TE", flt(100));
    auto s = BatteryReader::read(power);
    EXPECT_EQ(s.minutesToEmpty, 240);
    EXPECT_FALSE(s.timeIsEstimate);

    source(
        {{"Current Capacity", 50}, {"Power Source State", "Battery Power"}, {"Time to Empty", -1}});
    s = BatteryReader::read(power);
    EXPECT_EQ(s.minutesToEmpty, 200);
    EXPECT_FALSE(s.timeIsEstimate);

    power.setRegistry(
        json{{"AvgTimeToEmpty", 65535}, {"Amperage", -900}, {"AppleRawCurrentCapacity", 4500}});
    s = BatteryReader::read(power);
    // The SMC value is marked as an estimate, yet it goes before the calculation, which would have
    // given 4500 × 60 ÷ 900 = 300.
    EXPECT_EQ(s.minutesToEmpty, 100);
    EXPECT_TRUE(s.timeIsEstimate);
}

TEST_F(BatteryReaderTest, OnAdapterNotChargingNoTimeIsFilled) {
    source({{"Current Capacity", 80},
            {"Power Source State", "AC Power"},
            {"Is Charging", false},
            {"Time to Empty", 100},
            {"Time to Full Charge", 50}});
    // Times are offered from every side, and the current alone would give (4000 - 3000) × 60 ÷ 500
    // = 120 minutes to full. On the adapter without charging both times must still stay empty.
    power.setRegistry(json{{"AvgTimeToEmpty", 100},
                           {"AvgTimeToFull", 50},
                           {"Amperage", 500},
                           {"AppleRawCurrentCapacity", 3000},
                           {"AppleRawMaxCapacity", 4000}});
    smc.set("B0TE", flt(100));
    smc.set("B0TF", flt(100));
    auto s = BatteryReader::read(power);
    EXPECT_TRUE(s.onAC);
    EXPECT_EQ(s.minutesToEmpty, std::nullopt);
    EXPECT_EQ(s.minutesToFull, std::nullopt);
}

TEST_F(BatteryReaderTest, ChargingFullDescriptionAndRegistry) {
    source({{"Current Capacity", 64},
            {"Power Source State", "AC Power"},
            {"Is Charging", true},
            {"Time to Full Charge", -1},
            {"BatteryHealth", "Fair"}});
    power.setRegistry(
        json{{"CycleCount", 311},
             {"DesignCycleCount9C", 1000},
             {"Voltage", 12450},
             {"Amperage", 2000},
             {"BatteryData", {{"DesignCapacity", 5000}, {"NominalChargeCapacity", 4600}}},
             {"AppleRawMaxCapacity", 4400},
             {"AppleRawCurrentCapacity", 2800},
             {"AdapterDetails", {{"Watts", 96}}},
             {"PowerTelemetryData", {{"SystemLoad", 8200}, {"SystemPowerIn", 30100}}},
             {"Temperature", 3125}});
    auto s = BatteryReader::read(power);
    EXPECT_TRUE(s.isCharging);
    // "Fair" marks reduced capacity without asking for service; "Poor" in the health test below
    // does ask for it.
    EXPECT_TRUE(s.capacityReduced);
    EXPECT_FALSE(s.needsService);
    EXPECT_EQ(s.cycleCount, 311);
    EXPECT_EQ(s.designCycleCount, 1000);
    // The registry counts in small units: 12450 millivolts become 12.45, the two power values go
    // from milliwatts to watts, and the temperature is in hundredths of a degree.
    EXPECT_EQ(s.voltage, 12.45);
    EXPECT_EQ(s.designCapacity, 5000);
    EXPECT_EQ(s.fullChargeCapacity, 4400);
    EXPECT_EQ(s.remainingCapacity, 2800);
    // Health is the nominal capacity over the design capacity, 4600 ÷ 5000 = 92 %. The raw maximum
    // of 4400, reported as fullChargeCapacity, would have given 88.
    EXPECT_EQ(s.maxCapacityPercent, 92);
    EXPECT_EQ(s.adapterWatts, 96);
    EXPECT_EQ(s.systemPower, 8.2);
    EXPECT_EQ(s.adapterInput, 30.1);
    EXPECT_EQ(s.temperature, 31.25);
    // (4400 - 2800) × 60 ÷ 2000.
    EXPECT_EQ(s.minutesToFull, 48);
    EXPECT_TRUE(s.timeIsEstimate);
}

TEST_F(BatteryReaderTest, SmcSensorsReplaceTheRegistryWhenValid) {
    source({{"Current Capacity", 50}, {"Power Source State", "AC Power"}});
    power.setRegistry(json{{"Temperature", 2900}, {"Voltage", 12000}, {"Amperage", 10}});
    smc.set("TB0T", flt(31.5));
    // Neither 120 nor 0 affects the result, which stays at the 31.5 of the first sensor and
    // replaces the registry's 29.
    smc.set("TB1T", flt(120));
    smc.set("TB2T", flt(0));
    // Zero is a proper reading for adapter power and must arrive as 0.0, not as a missing value.
    smc.set("PDTR", flt(0));
    smc.set("B0AC", flt(-1234.7));
    smc.set("B0AV", flt(900));
    auto s = BatteryReader::read(power);
    EXPECT_EQ(s.temperature, 31.5);
    EXPECT_EQ(s.adapterInput, 0.0);
    // The fraction is cut off toward zero; rounding would give -1235. The value also replaces the
    // registry's 10.
    EXPECT_EQ(s.amperage, -1234);
    EXPECT_EQ(s.voltage, 12.0);  // 900 mV is no battery voltage
}

TEST_F(BatteryReaderTest, HealthAndLowPowerMode) {
    source({{"Current Capacity", 50}, {"BatteryHealthCondition", "Check"}});
    power.setLowPowerMode(true);
    auto s = BatteryReader::read(power);
    EXPECT_TRUE(s.needsService);
    EXPECT_TRUE(s.lowPowerMode);
    // This replaces the whole description, so the earlier "Check" condition is gone and the second
    // result rests on "Poor" alone.
    source({{"Current Capacity", 50}, {"BatteryHealth", "Poor"}});
    EXPECT_TRUE(BatteryReader::read(power).needsService);
}

// The monitor publishes changed snapshots only, so a value that differed between two reads of the
// same state would cause needless updates.
TEST_F(BatteryReaderTest, TwoReadsOfAnUnchangedMachineAreEqual) {
    platform::SimPower machine(&smc);
    EXPECT_EQ(BatteryReader::read(machine), BatteryReader::read(machine));
}

TEST(ChargeLimit, ParsedFromTheReport) {
    struct Row {
        const char* name;
        std::string report;
        std::optional<int64_t> limit;
    };
    // Limits from 50 to 99 count, and 100 means that there is none. The number must end in a
    // semicolon. A line without digits does not stop the search, so the 90 on the second line is
    // found. Numbers too large for the type give no limit.
    for (const Row& row :
         {Row{"eighty", "Current Battery Limit:\n chargeSocLimitSoc = 80;\n", 80},
          Row{"hundredMeansNone", " chargeSocLimitSoc = 100;\n", std::nullopt},
          Row{"belowFifty", " chargeSocLimitSoc = 49;\n", std::nullopt},
          Row{"fifty", " chargeSocLimitSoc = 50;\n", 50},
          Row{"hugeNumber", " chargeSocLimitSoc = 99999999999999999999999;", std::nullopt},
          Row{"noLine", "No battery limit\n", std::nullopt},
          Row{"laterLineCounts", " chargeSocLimitSoc = ;\n chargeSocLimitSoc = 90;", 90},
          Row{"noSemicolon", " chargeSocLimitSoc = 80\n", std::nullopt},
          // Once overflowed the stack of a backtracking matcher.
          Row{"sixtyThousandDigits",
              " chargeSocLimitSoc = " + std::string(60000, '7') + ";", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BatteryReader::parseChargeLimit(row.report), row.limit);
    }
}

TEST(ChargeLimit, ReadThroughTheToolWhenPresent) {
    platform::SimPower power;
    power.setBattery({.chargeLimit = 85});
    EXPECT_EQ(BatteryReader::readChargeLimit(power), 85);

    // A real child process answers when the tool exists.
    auto dir = std::filesystem::temp_directory_path() / ("pmset-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto tool = dir / "pmset";
    {
        // The inner scope closes the file before the tool runs. Until then the script may not be
        // fully written, and a system may refuse to execute a file that is open for writing.
        std::ofstream out(tool);
        // The script answers to exactly these two arguments, so a different command line would
        // give an empty report and fail the test.
        out << "#!/bin/sh\n[ \"$1 $2\" = \"-g battlimit\" ] && echo ' chargeSocLimitSoc = 75;'\n";
    }
    // A newly written file is not executable, so the owner needs that right before the tool can
    // start.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    power.setChargeLimitTool(tool);
    // 75 can come from the script alone, since the simulated battery still has its limit of 85.
    EXPECT_EQ(BatteryReader::readChargeLimit(power), 75);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace devices
