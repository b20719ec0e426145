#pragma once
// What the island's view tests share: the simulated machine installed as the
// process's services (its system version and user defaults steer the theme),
// put back to a plain state by every fixture.
#include <filesystem>

#include "app/Services.h"
#include "island/IslandTheme.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"

namespace islandtest {

struct SimMachine {
    platform::SimDefaults defaults;
    platform::SimSystemInfo system;
    platform::SimFolders folders{std::filesystem::temp_directory_path()};

    // macOS 26, no icon appearance, the theme setting "system".
    void reset() {
        system.setOperatingSystemVersion({26, 0, 0});
        defaults.standard().remove("AppleIconAppearanceTheme");
        defaults.global().remove("AppleIconAppearanceTheme");
        island::IslandTheme::setting = "system";
    }
};

inline SimMachine& machine() {
    static SimMachine* m = [] {
        auto* made = new SimMachine;
        app::installServices({&made->defaults, &made->system, &made->folders});
        return made;
    }();
    m->reset();
    return *m;
}

}  // namespace islandtest
