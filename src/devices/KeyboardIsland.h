#pragma once
// The keyboard's island activities: the input source (shown for a moment
// when it changes) and the backlight alert. Their views read the monitor
// each time they are drawn and ask for a frame whenever it publishes, so a
// shown activity follows later changes. The monitor, the drag state and the
// workspace must outlive the activities. Main thread only.
#include <optional>
#include <string>

#include "devices/KeyboardMonitor.h"
#include "island/IslandActivity.h"
#include "island/SliderDragState.h"
#include "platform/Workspace.h"

namespace devices {

struct KeyboardIsland {
    KeyboardIsland() = delete;

    static island::IslandActivity inputActivity(KeyboardMonitor& monitor,
                                                platform::Workspace& workspace);
    static island::IslandActivity backlightActivity(KeyboardMonitor& monitor,
                                                    island::SliderDragState& sliders,
                                                    platform::Workspace& workspace);

    // What the compact backlight views show for a level.
    static std::string backlightSymbol(std::optional<double> level);
    static std::string backlightText(std::optional<double> level);
};

}  // namespace devices
