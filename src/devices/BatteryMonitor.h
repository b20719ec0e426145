#pragma once
// The one live source of battery state: the latest snapshot and a short
// history of the system's power draw, refreshed on a repeating timer, on
// every power-source notification (which also re-reads the charge limit), on
// Low Power Mode changes and on wake. Estimated times are smoothed; the
// charge limit is read in the background at most once a minute unless a
// caller forces it, and every published snapshot carries the last result.
//
// Main thread only. Only the charge-limit tool runs on a utility worker; its
// result comes back through the main loop, and is dropped when the monitor
// is gone by then. Timer and observers hold the monitor weakly. Publishes a
// snapshot only when it differs from the one published.
#include <memory>
#include <optional>
#include <vector>

#include "devices/BatteryReader.h"
#include "platform/Power.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace devices {

class BatteryMonitor {
public:
    static constexpr size_t kHistoryLimit = 90;
    static constexpr double kHistorySpacing = 4.5;  // s

    // Reads nothing. `power` may be null for monitors that are only written
    // (the demo and the preview); `refresh` and `start` need one.
    BatteryMonitor(rt::MainLoop& loop, platform::Power* power);
    BatteryMonitor(const BatteryMonitor&) = delete;
    BatteryMonitor& operator=(const BatteryMonitor&) = delete;
    ~BatteryMonitor();

    rt::Published<BatterySnapshot> snapshot;
    rt::Published<std::vector<double>> powerHistory;

    // Once, at launch: a first refresh, the 5 s timer and the three
    // observers.
    void start();
    void refresh(bool checkChargeLimit);
    // Replaces the refresh timer; the last interval set stays in force.
    void schedule(double every);

    rt::MainLoop& loop() const { return loop_; }
    std::optional<int64_t> chargeLimit() const { return chargeLimit_; }
    bool isCheckingChargeLimit() const { return checking_; }

private:
    void refreshChargeLimit(bool force);
    void smooth(BatterySnapshot& next);

    rt::MainLoop& loop_;
    platform::Power* power_;
    rt::Lifetime lifetime_;
    rt::Timer timer_;
    std::optional<rt::MonoTime> lastHistorySample_;
    std::optional<double> smoothedEstimate_;
    std::vector<rt::Subscription> observers_;
    std::optional<int64_t> chargeLimit_;
    std::optional<rt::MonoTime> chargeLimitCheckedAt_;
    bool checking_ = false;
};

}  // namespace devices
