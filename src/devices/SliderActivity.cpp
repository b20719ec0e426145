/*
 * Assembles an island activity from ready-made views, and styles the value text and the expanded
 * lines that the level alerts put into it.
 */
#include "devices/SliderActivity.h"

#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {

island::IslandActivity sliderActivity(SliderActivityParts parts, platform::Workspace& workspace) {
    island::IslandActivity activity;
    activity.id = std::move(parts.id);
    activity.priority = 0;
    activity.leading = parts.icon;
    activity.trailing = std::move(parts.value);
    // The last use of the icon, so it can be moved; moving it before the copy into `leading` would
    // leave that view empty-handed.
    activity.minimal = ui::View(std::move(parts.icon)).scaleEffect(0.85);
    activity.expanded = std::move(parts.expanded);
    activity.expandedHeight = 34;
    // The workspace is held by reference and the URL as a bare pointer, so both must outlive the
    // activity.
    activity.action = [&workspace, url = parts.settingsURL] { workspace.openURL(url); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

ui::View sliderValue(std::string text, ui::Color tint) {
    return ui::Text(std::move(text))
        .font(14, ui::FontWeight::semibold, ui::FontDesign::rounded)
        .monospacedDigit()
        .foregroundColor(tint)
        .contentTransition(ui::ContentTransition::numericText(false));
}

ui::View sliderColumn(std::vector<ui::View> lines) {
    using namespace ui;
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(lines))
        .frame(FlexFrameOptions{.maxWidth = inf, .alignment = Alignment::leading});
}

}  // namespace devices
