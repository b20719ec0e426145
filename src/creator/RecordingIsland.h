#pragma once
// The island's word on recordings: the alert that a recording was saved (a
// tap shows the file in the file manager) and the one that a recording
// stopped by itself.
#include <filesystem>
#include <string>

#include "island/IslandActivity.h"

namespace platform {
class Workspace;
}

namespace creator {

struct RecordingIsland {
    static island::IslandActivity savedRecordingActivity(const std::filesystem::path& file,
                                                         platform::Workspace& workspace);
    static island::IslandActivity failedRecordingActivity(const std::string& text);
};

}  // namespace creator
