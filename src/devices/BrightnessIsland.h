#pragma once
// The brightness activity of the island. Its views read the monitor each
// time they are drawn and ask for a frame whenever `brightness` is
// published, so a shown activity follows every change, also the quiet ones
// of its own slider. The monitor, the drag state and the workspace must
// outlive the activity. Main thread only.
#include <optional>
#include <string>

#include "devices/BrightnessMonitor.h"
#include "island/IslandActivity.h"
#include "island/SliderDragState.h"
#include "platform/Workspace.h"
#include "ui/drawing/Color.h"

namespace devices {

struct BrightnessIsland {
    BrightnessIsland() = delete;

    static constexpr ui::Color tint{1.0, 0.84, 0.35, 1};

    static island::IslandActivity activity(BrightnessMonitor& monitor,
                                           island::SliderDragState& sliders,
                                           platform::Workspace& workspace);
    // What the compact views show for a level.
    static std::string symbol(std::optional<double> level);
    static std::string valueText(std::optional<double> level);
};

}  // namespace devices
