#pragma once
// The volume activity of the island and the one mapping from an output to its
// symbol, which the hub, the quick-settings sliders and the now-playing audio
// panel share so every place shows the same glyph for the same output.
//
// The activity's views read the monitor each time they are drawn and ask
// their host for a frame whenever `output` is published, so a shown activity
// follows every change, also those that raise no event (the quiet period
// while its own slider is dragged). The monitor, the drag state and the
// workspace must outlive the activity. Main thread only.
#include <string>

#include "devices/VolumeMonitor.h"
#include "island/IslandActivity.h"
#include "island/SliderDragState.h"
#include "platform/Workspace.h"

namespace devices {

struct VolumeIsland {
    VolumeIsland() = delete;

    static island::IslandActivity activity(VolumeMonitor& monitor, island::SliderDragState& sliders,
                                           platform::Workspace& workspace);
    // A system symbol name; asks only whether symbols exist.
    static std::string symbol(const VolumeMonitor::Output& output);
};

}  // namespace devices
