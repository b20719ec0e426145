#include "hub/HubSlots.h"

#include "hub/HubNotificationsSection.h"
#include "ui/stacks/Stack.h"

namespace hub::plug {

using Page = HubState::Page;

ui::View homeGrid(const HubIsland::Sources&, const HubIsland::Actions&) {
    return ui::VStack({.spacing = 8},
                      {
                          // <- Home grid: the tiles (timer, stopwatch, now playing, audio output,
                          //    battery, weather, Focus, shelf, quick settings).
                          // <- Calendar: the calendar tile.
                      });
}

ui::View page(Page page, const HubIsland::Sources&, const HubIsland::Actions&) {
    switch (page) {
        case Page::home:
            return {};
        case Page::timer:
            return {};  // <- Timer page: HubTimerPage(state, timers, actions.close).
        case Page::audio:
            return {};  // <- Audio page: AudioPanel(volume, white, sliders, back to home).
        case Page::focus:
            return {};  // <- Focus page: HubFocusPage(state, focus, close, toggleFocus).
        case Page::shelf:
            return {};  // <- Shelf page: HubShelfPage(state, shelf, six columns).
        case Page::quick:
        case Page::wifi:
        case Page::bluetooth:
        case Page::awake:
            return {};  // <- Quick settings pages (only with sources.quick).
        case Page::mirror:
            return {};  // <- Mirror page (only with sources.mirror).
        case Page::prompter:
            return {};  // <- Prompter page (with sources.prompter and recorder).
        case Page::song:
            return {};  // <- Song page: HubSongPage(state, song).
    }
    return {};
}

ui::View lowerSection(int index, const HubIsland::Sources& sources,
                      const HubIsland::Actions& actions) {
    switch (index) {
        case 0:
            return HubNotificationsSection{
                sources.state, actions.openNotification, actions.openFullDiskAccess,
                false,         &sources.workspace,       &sources.loop};
        case 1:
            return {};  // <- Clipboard section: HubClipboardSection(state, clipboard,
                        // enableClipboard).
        case 2:
            return {};  // <- Data section: HubNetworkSection(state, network, speed,
                        // enableNetworkUsage).
        default:
            return {};
    }
}

bool clipboardHasItems(const HubIsland::Sources&) {
    return false;  // <- Clipboard section: !clipboard.items.empty().
}

std::function<void()> clearNetwork(const HubIsland::Sources&) {
    return nullptr;  // <- Data section: network.clear(), then speed.clear() when present.
}

}  // namespace hub::plug
