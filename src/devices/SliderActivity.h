#pragma once
// The island form shared by the level alerts (volume, brightness): an icon
// left and a value right of the notch, the icon alone when minimal, a slider
// row when expanded, and a tap that opens the system's settings page.
#include <string>

#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"

namespace devices {

struct SliderActivityParts {
    std::string id;
    ui::View icon;
    ui::View value;
    ui::View expanded;
    // The settings page a tap opens.
    const char* settingsURL = "";
};

island::IslandActivity sliderActivity(SliderActivityParts parts, platform::Workspace& workspace);

}  // namespace devices
