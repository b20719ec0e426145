#pragma once
// Where the pages, tiles and lower sections of the hub come from: one line
// each in HubSlots.cpp, so a feature that builds one plugs it in there.
#include "hub/HubIsland.h"
#include "ui/core/View.h"

namespace hub::plug {

// The tile grid of the home page.
ui::View homeGrid(const HubIsland::Sources& sources, const HubIsland::Actions& actions);
// Every page but `home`; nothing for a page not built yet.
ui::View page(HubState::Page page, const HubIsland::Sources& sources,
              const HubIsland::Actions& actions);
// The section of lower tab 0 (notifications), 1 (clipboard) or 2 (data).
ui::View lowerSection(int index, const HubIsland::Sources& sources,
                      const HubIsland::Actions& actions);
// Whether lower tab 1 or 2 has something its clear button would remove.
bool clipboardHasItems(const HubIsland::Sources& sources);
// The clear action of the data tab; none when data usage is not available.
std::function<void()> clearNetwork(const HubIsland::Sources& sources);

}  // namespace hub::plug
