#pragma once
// The island's look: classic solid black or dark glass. Read by the island
// view and by hub, quick-settings and notification views at every rebuild;
// nothing observes it, so a change shows when a view is next rebuilt.
// Main thread only.
#include <string>

namespace island {

struct IslandTheme {
    // The theme setting, copied from the settings record on every change:
    // "glass", "classic", or anything else to follow the system.
    static inline std::string setting = "system";

    // The effective theme. Glass needs the system's glass material (macOS 26
    // or later); following the system means the icon appearance is "Clear"
    // or "Tinted".
    static bool glass();
    // Whether the system has the glass material at all.
    static bool glassMaterialAvailable();
};

}  // namespace island
