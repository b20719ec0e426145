#pragma once
// The island's two download forms: while downloads run, a progress ring
// with the percentage and, expanded, the oldest download's icon, name, bar
// and byte count; when one finishes, an alert with the file and buttons to
// show it in the file viewer or open it.
//
// The ongoing views follow the monitor's list by themselves. The monitor
// and the workspace must outlive the activities. Main thread only.
#include <filesystem>
#include <functional>
#include <string>

#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "watchers/DownloadMonitor.h"

namespace watchers {

struct DownloadIsland {
    DownloadIsland() = delete;

    struct DoneActions {
        std::function<void()> open;
        std::function<void()> reveal;
    };

    static island::IslandActivity activity(DownloadMonitor& monitor,
                                           platform::Workspace& workspace);
    static island::IslandActivity doneActivity(const std::filesystem::path& url, bool airDrop,
                                               DoneActions actions, platform::Workspace& workspace);

    // The shown download's fraction as a whole percentage (halves away from
    // zero).
    static long percent(const DownloadMonitor::Download* shown);
    // The byte line under the bar.
    static std::string status(const DownloadMonitor::Download& download);
    // The name shown for a download: its file name without a partial-file
    // extension.
    static std::string displayName(const DownloadMonitor::Download& download);
};

}  // namespace watchers
