#pragma once
// Focus changes on the island, and the card the island falls back to while a
// Focus is on: the mode's row with a button that turns it off, above the
// battery details. The battery monitor and the workspace must outlive the
// activities. Main thread only.
#include <functional>

#include "devices/BatteryMonitor.h"
#include "focus/FocusMonitor.h"
#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace focus {

struct FocusExpanded {
    FocusMonitor::Mode mode;
    bool on = false;
    ui::View body() const;
};

struct FocusActiveRow {
    FocusMonitor::Mode mode;
    std::function<void()> turnOff;
    ui::View body() const;
};

struct FocusIsland {
    FocusIsland() = delete;

    // A mode turned on or off.
    static island::IslandActivity activity(const FocusMonitor::Mode& mode, bool on,
                                           platform::Workspace& workspace);
    // The fallback while the mode is on.
    static island::IslandActivity hoverActivity(const FocusMonitor::Mode& mode,
                                                devices::BatteryMonitor& monitor,
                                                platform::Workspace& workspace,
                                                std::function<void()> turnOff);
};

}  // namespace focus
