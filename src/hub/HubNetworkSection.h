#pragma once
// The hub's data-usage tab: the speed-test row, then either the opt-in
// question or, while tracking, the Location notice and one row per known
// network with today's and this month's bytes.
//
// It is a group of views without a container of its own (`content`); the
// hub stacks them. `body` stacks them on its own for a standalone look.
// The monitor and the speed test must outlive it. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/View.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"

namespace hub {

using watchers::NetworkUsageLedger;
using watchers::NetworkUsageMonitor;
using watchers::SpeedTest;

struct HubNetworkSection {
    // The hub's `networkUsageEnabled`.
    bool networkUsageEnabled = false;
    NetworkUsageMonitor& monitor;
    SpeedTest* speed = nullptr;
    std::function<void()> enable;
    // The clock the rows' days and ages are read from.
    rt::MainLoop& loop;

    std::vector<ui::View> content() const;
    ui::View body() const;

    // The second line of a network row.
    static std::string detail(const NetworkUsageLedger::Row& row, bool connected,
                              const std::optional<SpeedTest::Result>& speed);
    // The second line of the speed row when it is not running.
    static std::string speedDetail(const SpeedTest& speed,
                                   const std::optional<std::string>& network, rt::WallTime now);
};

}  // namespace hub
