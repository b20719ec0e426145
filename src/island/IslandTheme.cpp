#include "island/IslandTheme.h"

#include "app/Services.h"

namespace island {

bool IslandTheme::glassMaterialAvailable() {
    return app::services().system->isOperatingSystemAtLeast({26, 0, 0});
}

bool IslandTheme::glass() {
    if (!glassMaterialAvailable()) return false;
    if (setting == "glass") return true;
    if (setting == "classic") return false;
    // The standard store reads through to the global domain, where the
    // system keeps its icon appearance.
    const auto appearance = app::services().defaults->standard().string("AppleIconAppearanceTheme");
    if (!appearance) return false;
    return appearance->find("Clear") != std::string::npos ||
           appearance->find("Tinted") != std::string::npos;
}

}  // namespace island
