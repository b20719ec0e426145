#pragma once
// The microphone-mode panel on the expanded island: which application uses
// the microphone, which mode the system applies to it, and a row per mode
// to pick another. A mode the system does not offer, or a write it does not
// confirm, closes the panel and opens the system's own picker instead.
//
// The view observes the microphone users and the panel state; while it is
// shown the panel state refreshes once a second. The users, the panel state
// and its platform must outlive the activity. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "devices/MicModes.h"
#include "devices/MicrophoneUsers.h"
#include "island/IslandActivity.h"
#include "ui/core/View.h"

namespace devices {

struct MicModeExpanded {
    const MicrophoneUsers& users;
    MicModePanelState& panel;
    std::function<void()> close;

    // The application shown: the panel's own when it is still listed, else
    // the first listed.
    static std::optional<MicrophoneApp> shownApp(const MicrophoneUse& use,
                                                 const std::optional<std::string>& bundleID);
    // Whether the status offers modes at all (else every row is drawn fully
    // and the caption says the mode is chosen in Control Center).
    static bool hasModes(const std::optional<MicModes::Status>& status);
    static bool enabled(MicModes::Mode mode, const std::optional<MicModes::Status>& status);
    static bool selected(MicModes::Mode mode, const std::optional<MicModes::Status>& status);
    // What a tap on a row does.
    static void pick(MicModes::Mode mode, MicModePanelState& panel,
                     const std::optional<std::string>& bundleID,
                     const std::function<void()>& close);

    ui::View body() const;
};

struct MicModeIsland {
    MicModeIsland() = delete;

    // The microphone's accent colour, shared with the island's camera and
    // microphone activity.
    static ui::Color accent();

    static island::IslandActivity activity(const MicrophoneUsers& users, MicModePanelState& panel,
                                           std::function<void()> close);
};

}  // namespace devices
