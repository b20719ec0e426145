#pragma once
// The battery activity of the island (charger connected and disconnected,
// low, full, on hold, and the status card the island falls back to) and the
// small battery glyph the hub's tile shares.
//
// The views read the monitor each time they are drawn and ask their host
// for a frame whenever its snapshot is published, so a shown activity follows
// the live battery. The monitor and the workspace must outlive the activity.
// Main thread only.
#include <memory>
#include <string>

#include "devices/BatteryMonitor.h"
#include "devices/ChargingExpanded.h"
#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace devices {

enum class BatteryIslandEvent { status, connected, disconnected, low, full, onHold };

struct BatteryGlyph {
    BatterySnapshot snapshot;
    ui::Color fill;
    double height = 13;  // of the body, in points

    // The charge bar's width in a body of `bodyWidth`: never thinner than
    // 0.23 × height while there is any charge, none without.
    static double barWidth(double level, double bodyWidth, double height);
    ui::View body() const;
};

struct BatteryIsland {
    BatteryIsland() = delete;

    // Without a `chargeFill` a `connected` activity fills from 0 to the
    // present charge.
    static island::IslandActivity activity(BatteryIslandEvent event, BatteryMonitor& monitor,
                                           platform::Workspace& workspace,
                                           std::shared_ptr<ChargeFill> chargeFill = nullptr);

    static std::string name(BatteryIslandEvent event);
    // Yellow in Low Power Mode, green on the adapter, red at 20 % or less.
    static ui::Color stateColor(const BatterySnapshot& snapshot);
    static std::string trailingText(const BatterySnapshot& snapshot);
    static std::string title(const BatterySnapshot& snapshot, BatteryIslandEvent event);
    static std::string detail(const BatterySnapshot& snapshot);
};

}  // namespace devices
