#pragma once
// The file shelf on screen: the drop zone the island opens while files are
// dragged to the notch, and the hub's shelf page, a grid of the parked files.
#include <functional>
#include <string>
#include <vector>

#include "island/IslandActivity.h"
#include "tools/ShelfStore.h"
#include "ui/stacks/Grid.h"

namespace platform {
class Workspace;
}

namespace tools {

struct ShelfIsland {
    static const ui::Color tint;
    // Image export: no drop targets, drag sources, menus or tooltips.
    static inline bool acceptsDrags = true;

    // `onDrop` receives the dropped file URLs (possibly none); `onUnread`
    // runs instead when the dragging application did not hand them over.
    static island::IslandActivity dropActivity(
        ShelfStore& store, ShelfDropState& drop,
        std::function<void(std::vector<std::string>)> onDrop, std::function<void()> onUnread = {});
    // The alert that a drop ended without its files: the dragging
    // application did not hand them over.
    static island::IslandActivity unreadActivity();
    static constexpr size_t pageItems = 12;
};

// The hub's shelf page; `back` returns to the hub's home page. The six
// flexible columns the hub gives it are the default.
ui::View HubShelfPage(ShelfStore& store, platform::Workspace& workspace, std::function<void()> back,
                      std::vector<ui::GridItem> columns =
                          std::vector<ui::GridItem>(6, ui::GridItem::flexible(10).withSpacing(6)));

}  // namespace tools
