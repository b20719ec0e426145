/*
 * Drives a simulated battery and charger, both through the control events and by direct calls, and
 * checks the state that follows from them. Plugging in starts charging, and reaching full or the
 * charge limit ends it. Accepted charger and level changes notify subscribers, while refused
 * requests leave the state and the notification count alone.
 */
#include "platform/sim/SimPower.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Looks the event up by name, so the tests do not depend on the order of the list.
SimControl::Handler powerHandler(SimPower& power, const std::string& name) {
    for (auto& event : power.controlEvents())
        if (event.name == name) return event.handler;
    return nullptr;
}

TEST(SimPower, ControlEventsDriveTheChargerAndTheLevel) {
    SimPower power;
    int notifications = 0;
    auto sub = power.powerSourcesChanged()->sink([&](const rt::Unit&) { ++notifications; });

    powerHandler(power, "charger")({{"plugged", true}});
    EXPECT_TRUE(power.battery().onAC);
    EXPECT_TRUE(power.battery().charging);
    EXPECT_EQ((*power.powerSourceDescriptions())[0]["Power Source State"], "AC Power");
    powerHandler(power, "batteryLevel")({{"percent", 100}});
    // Still plugged in, but at 100 percent charging gives way to charged.
    EXPECT_FALSE(power.battery().charging);
    EXPECT_TRUE(power.battery().charged);
    EXPECT_EQ(notifications, 2);

    // A refused request changes nothing.
    for (const auto& bad : {nlohmann::json{{"percent", 101}}, nlohmann::json{{"percent", "50"}},
                            nlohmann::json::object()})
        EXPECT_THROW(powerHandler(power, "batteryLevel")(bad), SimControl::BadRequest) << bad;
    // The number 1 is not taken for true.
    EXPECT_THROW(powerHandler(power, "charger")({{"plugged", 1}}), SimControl::BadRequest);
    EXPECT_EQ(power.battery().percent, 100);
    EXPECT_EQ(notifications, 2);

    powerHandler(power, "lowPowerMode")({{"on", true}});
    EXPECT_TRUE(power.lowPowerModeEnabled());
}

TEST(SimPower, ChargingStopsAtTheChargeLimit) {
    SimPower power;
    power.setBattery({.percent = 79, .chargeLimit = 80});
    // 79 is one below the limit of 80, so charging starts; the step to 80 ends it well short of
    // full.
    power.plugCharger(true);
    EXPECT_TRUE(power.battery().charging);
    power.setPercent(80);
    EXPECT_FALSE(power.battery().charging);
    EXPECT_NE(power.chargeLimitReport()->find("chargeSocLimitSoc = 80;"), std::string::npos);
}

}  // namespace
}  // namespace platform
