#pragma once
// The island form shared by the level alerts (volume, brightness): an icon
// left and a value right of the notch, the icon alone when minimal, a slider
// row when expanded, and a tap that opens the system's settings page.
#include <string>
#include <vector>

#include "island/IslandActivity.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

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

// The value right of the notch: rounded semibold digits of one width that
// roll as the value changes.
ui::View sliderValue(std::string text, ui::Color tint);
// The expanded row's lines, left-aligned across the island's width.
ui::View sliderColumn(std::vector<ui::View> lines);

}  // namespace devices
