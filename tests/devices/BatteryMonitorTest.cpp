#include "devices/BatteryMonitor.h"

#include <gtest/gtest.h>

#include "native/smc.h"
#include "platform/sim/SimPower.h"
#include "rt/VirtualLoop.h"

namespace devices {
namespace {

using json = nlohmann::json;

class BatteryMonitorTest : public testing::Test {
protected:
    rt::VirtualLoop loop;
    platform::SimPower power;
    BatteryMonitor monitor{loop, &power};
    std::vector<BatterySnapshot> published;
    rt::Subscription sub = monitor.snapshot.publisher().sink(
        [this](const BatterySnapshot& s) { published.push_back(s); });

    void SetUp() override { native::attachSmc(nullptr); }

    // The charge-limit tool runs on a worker; its answer comes back through
    // the loop.
    void finishChargeLimitRead() {
        ASSERT_TRUE(loop.runUntil([this] { return !monitor.isCheckingChargeLimit(); }));
    }
    void refresh(bool force = false) {
        monitor.refresh(force);
        finishChargeLimitRead();
    }
    // On battery with a current of -900 mA: the estimate is remaining ÷ 15.
    void discharging(int remaining, int systemPowerMilliwatts = 8000) {
        power.setPowerSources(std::vector<json>{{{"Type", "InternalBattery"},
                                                 {"Current Capacity", 50},
                                                 {"Power Source State", "Battery Power"}}});
        power.setRegistry(json{{"Amperage", -900},
                               {"AppleRawCurrentCapacity", remaining},
                               {"PowerTelemetryData", {{"SystemLoad", systemPowerMilliwatts}}}});
    }
};

TEST_F(BatteryMonitorTest, EstimatedTimesAreSmoothedAndRestartWhenThePowerStateFlips) {
    discharging(1500);
    refresh();
    EXPECT_EQ(monitor.snapshot->minutesToEmpty, 100);
    discharging(1800);
    refresh();
    EXPECT_EQ(monitor.snapshot->minutesToEmpty, 106);

    // Charging on the adapter: the raw estimate stands again.
    power.setPowerSources(std::vector<json>{{{"Type", "InternalBattery"},
                                             {"Current Capacity", 50},
                                             {"Is Charging", true},
                                             {"Power Source State", "AC Power"}}});
    power.setRegistry(
        json{{"Amperage", 1000}, {"AppleRawCurrentCapacity", 2000}, {"AppleRawMaxCapacity", 4000}});
    refresh();
    EXPECT_EQ(monitor.snapshot->minutesToFull, 120);

    // A time the system gives is published as it is.
    power.setPowerSources(std::vector<json>{{{"Type", "InternalBattery"},
                                             {"Current Capacity", 50},
                                             {"Is Charging", true},
                                             {"Time to Full Charge", 30},
                                             {"Power Source State", "AC Power"}}});
    refresh();
    EXPECT_EQ(monitor.snapshot->minutesToFull, 30);
    EXPECT_FALSE(monitor.snapshot->timeIsEstimate);
}

TEST_F(BatteryMonitorTest, PowerHistoryIsSpacedAndBounded) {
    discharging(1500, 5000);
    for (int i = 0; i < 10; ++i) {
        refresh();
        loop.advance(rt::seconds(2));
    }
    // Refreshes every 2 s from 0 to 18 s sample at 0, 6, 12 and 18 s.
    EXPECT_EQ(monitor.powerHistory->size(), 4u);

    for (int i = 0; i < 100; ++i) {
        discharging(1500, 5000 + i);
        refresh();
        loop.advance(rt::seconds(5));
    }
    ASSERT_EQ(monitor.powerHistory->size(), BatteryMonitor::kHistoryLimit);
    EXPECT_EQ(monitor.powerHistory->back(), 5.099);
    EXPECT_EQ(monitor.powerHistory->front(), 5.010);

    // Without a system power nothing is added.
    power.setRegistry(json::object());
    refresh();
    EXPECT_EQ(monitor.powerHistory->back(), 5.099);
}

TEST_F(BatteryMonitorTest, OnlyChangedSnapshotsArePublished) {
    discharging(1500);
    refresh();
    const auto count = published.size();
    refresh();
    refresh();
    EXPECT_EQ(published.size(), count);
}

TEST_F(BatteryMonitorTest, ChargeLimitIsReadAtMostOnceAMinuteUnlessForced) {
    power.setBattery({.onAC = true, .chargeLimit = 80});
    refresh();
    // The limit arrived after the first read and published a snapshot with it.
    EXPECT_EQ(monitor.snapshot->chargeLimit, 80);
    EXPECT_EQ(power.chargeLimitReads(), 1);

    loop.advance(rt::seconds(30));
    refresh();
    EXPECT_EQ(power.chargeLimitReads(), 1);
    refresh(true);
    EXPECT_EQ(power.chargeLimitReads(), 2);
    loop.advance(rt::seconds(61));
    const auto count = published.size();
    refresh();
    EXPECT_EQ(power.chargeLimitReads(), 3);
    // The same limit again: no extra publication.
    EXPECT_EQ(published.size(), count);

    // A failed read clears the limit.
    power.setChargeLimitReport(std::nullopt);
    refresh(true);
    EXPECT_EQ(monitor.snapshot->chargeLimit, std::nullopt);
}

TEST_F(BatteryMonitorTest, StartedMonitorFollowsTimerNotificationsAndWake) {
    monitor.start();
    finishChargeLimitRead();
    EXPECT_EQ(monitor.snapshot->percent, 80);
    EXPECT_FALSE(monitor.snapshot->onAC);

    // The adapter: the notification refreshes at once and forces a limit read.
    const int reads = power.chargeLimitReads();
    power.plugCharger(true);
    finishChargeLimitRead();
    EXPECT_TRUE(monitor.snapshot->onAC);
    EXPECT_TRUE(monitor.snapshot->isCharging);
    EXPECT_EQ(power.chargeLimitReads(), reads + 1);

    power.setLowPowerMode(true);
    EXPECT_TRUE(monitor.snapshot->lowPowerMode);

    // Raw changes without a notification arrive with the 5 s poll or a wake.
    power.setPowerSources(
        std::vector<json>{{{"Type", "InternalBattery"}, {"Current Capacity", 42}}});
    loop.advance(rt::seconds(4));
    EXPECT_EQ(monitor.snapshot->percent, 80);
    loop.advance(rt::seconds(2));
    EXPECT_EQ(monitor.snapshot->percent, 42);
    power.setPowerSources(
        std::vector<json>{{{"Type", "InternalBattery"}, {"Current Capacity", 41}}});
    power.wake();
    EXPECT_EQ(monitor.snapshot->percent, 41);
    finishChargeLimitRead();
}

}  // namespace
}  // namespace devices
