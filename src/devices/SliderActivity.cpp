#include "devices/SliderActivity.h"

namespace devices {

island::IslandActivity sliderActivity(SliderActivityParts parts, platform::Workspace& workspace) {
    island::IslandActivity activity;
    activity.id = std::move(parts.id);
    activity.priority = 0;
    activity.leading = parts.icon;
    activity.trailing = std::move(parts.value);
    activity.minimal = ui::View(std::move(parts.icon)).scaleEffect(0.85);
    activity.expanded = std::move(parts.expanded);
    activity.expandedHeight = 34;
    activity.action = [&workspace, url = parts.settingsURL] { workspace.openURL(url); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace devices
