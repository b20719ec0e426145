#pragma once
// The hub's Focus page: up to six Focus modes as chips in two columns, the
// active one highlighted; a click asks to switch that mode. Switching goes
// through the accessibility interface, so without trust the page explains
// that and offers the system's prompt instead of the chips; without Full
// Disk Access it offers the way to it below them. A Linux desktop's Do Not
// Disturb switch needs neither: its one chip is always offered.
//
// The page keeps no state; it follows the monitor and reads the trust afresh
// each time it is drawn. What it is given must outlive it. Main thread only.
#include <functional>
#include <vector>

#include "focus/FocusMonitor.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "ui/core/View.h"
#include "ui/stacks/Grid.h"

namespace focus {

struct HubFocusPage {
    std::function<void()> back;  // to the hub's home page
    FocusMonitor& focus;
    std::function<void()> close;
    std::function<void(const FocusMonitor::Mode&)> toggle;
    std::vector<ui::GridItem> columns = {ui::GridItem::flexible(10).withSpacing(6),
                                         ui::GridItem::flexible(10)};
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    // Shows the Full Disk Access guide.
    std::function<void()> showFullDiskAccessGuide;

    static constexpr size_t maxChips = 6;

    ui::View chip(const FocusMonitor::Mode& mode, bool active) const;
    ui::View body() const;
};

}  // namespace focus
