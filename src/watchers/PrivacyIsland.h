#pragma once
// Camera and microphone use on the island: a green camera and an orange
// microphone glyph, the recording application's icon (or a dot), and,
// expanded, one row per kind in use. A tap opens the matching privacy pane.
// The views follow the monitor's state; height, indicator and id are fixed
// when the activity is built. Main thread only.
#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "watchers/PrivacyMonitor.h"

namespace watchers {

struct PrivacyIsland {
    PrivacyIsland() = delete;

    static const ui::Color& camera();
    static const ui::Color& microphone();

    static island::IslandActivity activity(PrivacyMonitor& monitor, bool alert,
                                           platform::Workspace& workspace);
    // The detail line of the microphone row.
    static std::string microphoneDetail(const PrivacyMonitor::State& state);
    // The camera row's: the applications holding it where they are known,
    // else the camera's name.
    static std::string cameraDetail(const PrivacyMonitor::State& state);
};

}  // namespace watchers
