/*
 * Feeds battery states to the island and checks which alert is up afterwards. Most tests assign
 * snapshots straight to the controller's battery monitor; the controller compares each new one
 * with the last it saw and raises, replaces or ends an alert in the model. Because that last
 * snapshot persists, the outcome depends on the order of assignments, and the shared helper clears
 * the alert between them. The final test starts the monitor itself and moves the simulated charger
 * instead. Each test must call make() first, since the controller is built there.
 */
#include <gtest/gtest.h>

#include "devices/BatteryMonitor.h"
#include "controller/IslandControllerFixture.h"

namespace islandtest {
namespace {

using devices::BatterySnapshot;

// With only a percentage given, this is a machine running on its battery. hasBattery has to be set
// here, as the rows without a battery use a default BatterySnapshot.
BatterySnapshot battery(int64_t percent, bool onAC = false, bool charging = false,
                        bool charged = false) {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = onAC;
    s.isCharging = charging;
    s.fullyCharged = charged;
    return s;
}

class IslandBatteryTest : public IslandControllerTest {
protected:
    // What alert a change from `before` to `after` raises, if any.
    std::optional<std::string> alertFor(const BatterySnapshot& before,
                                        const BatterySnapshot& after) {
        model().alert = std::nullopt;
        controller->battery().snapshot = before;
        // Moving to `before` can raise an alert of its own, since it is compared with the previous
        // row's last snapshot. For example, going from 25 on battery to 50 charging counts as
        // plugging in. Clearing here leaves only what the step to `after` raises.
        model().alert = std::nullopt;
        controller->battery().snapshot = after;
        // The star reads the published value, which is itself an optional, so this line is valid
        // with no alert up.
        const auto& alert = *model().alert;
        return alert ? std::optional<std::string>(alert->id) : std::nullopt;
    }
};

TEST_F(IslandBatteryTest, TheFallbackIsTheBatteryStatusCard) {
    make();
    ASSERT_TRUE(model().fallback);
    EXPECT_EQ(model().fallback->id, "battery-status");
    moveTo(controller->notchRect().center());
    advance(1);
    ASSERT_TRUE(model().primary());
    EXPECT_EQ(model().primary()->id, "battery-status");
}

TEST_F(IslandBatteryTest, EventsFromSnapshotChanges) {
    make();
    struct Row {
        const char* name;
        BatterySnapshot before, after;
        std::optional<std::string> alert;
    };
    const std::optional<std::string> none;
    // Low alerts need a downward crossing of 20 or 10: 21 to 20 raises one, 20 to 19 does not, and
    // 25 to 9 crosses both yet ends with the one id. When charging stops on AC, 100 percent or the
    // charged flag gives battery-full, and 80 without the flag gives battery-onHold. A missing
    // battery on either side raises nothing.
    for (const Row& row : {
             Row{"lowAt20", battery(21), battery(20), "battery-low"},
             Row{"alreadyBelow20", battery(20), battery(19), none},
             Row{"bothThresholdsOnce", battery(25), battery(9), "battery-low"},
             Row{"lowAt10", battery(11), battery(10), "battery-low"},
             Row{"riseIsNeverLow", battery(9), battery(25), none},
             Row{"unplugWhileCharging", battery(50, true, true), battery(50),
                 "battery-disconnected"},
             Row{"unplugNotCharging", battery(50, true), battery(50), "battery-disconnected"},
             Row{"plugIn", battery(50), battery(50, true, true), "battery-connected"},
             Row{"stopsAt80", battery(79, true, true), battery(80, true), "battery-onHold"},
             Row{"stopsAt100", battery(99, true, true), battery(100, true), "battery-full"},
             Row{"chargedFlagAt95", battery(94, true, true), battery(95, true, false, true),
                 "battery-full"},
             Row{"chargingAgain", battery(80, true), battery(80, true, true), none},
             Row{"noBatteryBefore", BatterySnapshot{}, battery(50, true), none},
             Row{"noBatteryAfter", battery(50), BatterySnapshot{}, none},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(alertFor(row.before, row.after), row.alert);
        // The snapshot is remembered in rows without an alert too, including the one whose battery
        // disappears; the next comparison starts from it.
        EXPECT_EQ(controller->lastBattery(), row.after);
    }
}

TEST_F(IslandBatteryTest, AnAlertWhoseConditionPassedEndsInsteadOfContradictingTheBattery) {
    make();
    struct Row {
        const char* name;
        BatterySnapshot before, during, after;
        std::optional<std::string> alert;  // what is shown after the last change
    };
    const std::optional<std::string> none;
    // `during` raises the alert and `after` decides its fate. Falling from 20 to 19 keeps
    // battery-low, 80 ends it, and a charger at 20 replaces it with battery-connected.
    for (const Row& row : {
             Row{"lowStillLow", battery(21), battery(20), battery(19), "battery-low"},
             Row{"lowRecovered", battery(21), battery(20), battery(80), none},
             Row{"lowThenCharger", battery(21), battery(20), battery(20, true),
                 "battery-connected"},
             Row{"onHoldChargingAgain", battery(79, true, true), battery(80, true),
                 battery(80, true, true), none},
             Row{"connectedStillCharging", battery(50), battery(50, true, true),
                 battery(51, true, true), "battery-connected"},
         }) {
        SCOPED_TRACE(row.name);
        // Without this check a row expecting none would pass even if no alert had ever been
        // raised.
        ASSERT_TRUE(alertFor(row.before, row.during));
        // Assigned directly, because alertFor would clear the very alert whose survival is being
        // tested.
        controller->battery().snapshot = row.after;
        const auto& shown = *model().alert;
        EXPECT_EQ(shown ? std::optional<std::string>(shown->id) : none, row.alert);
    }
}

TEST_F(IslandBatteryTest, PluggingInLightsTheChargingGlowFor2_5Seconds) {
    make();
    controller->battery().snapshot = battery(50);
    // The time is read from the loop's clock, which is not advanced before the check, so the end
    // of the glow can be compared exactly.
    const auto now = loop.now();
    controller->battery().snapshot = battery(50, true, true);
    ASSERT_TRUE(controller->chargingGlowUntil());
    EXPECT_EQ(*controller->chargingGlowUntil(), now + rt::seconds(2.5));
    EXPECT_EQ(model().alert->value().expandedHeight, 56);
}

TEST_F(IslandBatteryTest, SwitchedOffShowsNothingButKeepsTheLastSnapshot) {
    make();
    setStyle([](app::StatusStyle& s) { s.islandOnEvents = false; });
    EXPECT_EQ(alertFor(battery(21), battery(20)), std::nullopt);
    EXPECT_EQ(controller->lastBattery(), battery(20));
    // Switched on later: what changed meanwhile raises nothing.
    setStyle([](app::StatusStyle& s) { s.islandOnEvents = true; });
    // The crossing to 20 happened while alerts were off. Had the remembered snapshot stayed at 21,
    // this step to 19 would cross 20 and raise battery-low.
    controller->battery().snapshot = battery(19);
    EXPECT_FALSE(model().alert->has_value());
}

TEST_F(IslandBatteryTest, TheChargerOfTheSimulatedMachineRaisesItsAlerts) {
    make();
    // The first reading is compared with what the island saw at construction
    // (nothing yet), so it raises no alert.
    controller->battery().start();
    // The charge-limit check ends only as the loop runs. Waiting for it here and after each
    // charger change lets every step begin with the monitor settled.
    ASSERT_TRUE(loop.runUntil([this] { return !controller->battery().isCheckingChargeLimit(); }));
    EXPECT_FALSE(model().alert->has_value());
    EXPECT_EQ(controller->lastBattery()->percent, 80);

    power.plugCharger(true);
    ASSERT_TRUE(model().alert->has_value());
    EXPECT_EQ(model().alert->value().id, "battery-connected");
    ASSERT_TRUE(loop.runUntil([this] { return !controller->battery().isCheckingChargeLimit(); }));
    power.plugCharger(false);
    EXPECT_EQ(model().alert->value().id, "battery-disconnected");
    ASSERT_TRUE(loop.runUntil([this] { return !controller->battery().isCheckingChargeLimit(); }));
}

}  // namespace
}  // namespace islandtest
