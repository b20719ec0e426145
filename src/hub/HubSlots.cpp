#include "hub/HubSlots.h"

#include "creator/HubPrompterPage.h"
#include "focus/HubCalendarTile.h"
#include "focus/HubFocusPage.h"
#include "hub/HubClipboardSection.h"
#include "hub/HubNetworkSection.h"
#include "hub/HubNotificationsSection.h"
#include "hub/HubSongPage.h"
#include "media/MediaPanels.h"
#include "tools/HubTimerPage.h"
#include "tools/ShelfIsland.h"
#include "ui/stacks/Stack.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"

namespace hub::plug {

using Page = HubState::Page;

namespace {

std::function<void()> backHome(HubState& state) {
    HubState* s = &state;
    return [s] { s->page = Page::home; };
}

}  // namespace

ui::View homeGrid(const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    std::vector<ui::View> rows{
        // <- Home grid: the tiles (timer, stopwatch, now playing, audio output,
        //    battery, weather, Focus, shelf, quick settings).
    };
    if (sources.calendar) {
        rows.push_back(
            ui::View(focus::HubCalendarTile{*sources.calendar, actions.close, sources.workspace,
                                            HubIsland::tileBackgrounds})
                .id("hub-calendar-tile"));
    }
    return ui::VStack({.spacing = 8}, std::move(rows));
}

namespace {

ui::View pageView(Page page, const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    switch (page) {
        case Page::home:
            return {};
        case Page::timer:
            if (!sources.timers) return {};
            return tools::HubTimerPage::body(*sources.timers, sources.state.customMinutes,
                                             backHome(sources.state), actions.close);
        case Page::audio:
            return media::AudioPanel{sources.volume, ui::Color::white, sources.sliders,
                                     backHome(sources.state)};
        case Page::focus:
            if (!sources.focus || !sources.accessibility) return {};
            return focus::HubFocusPage{.back = backHome(sources.state),
                                       .focus = *sources.focus,
                                       .close = actions.close,
                                       .toggle = actions.toggleFocus,
                                       .accessibility = *sources.accessibility,
                                       .workspace = sources.workspace,
                                       .showFullDiskAccessGuide = actions.openFullDiskAccess};
        case Page::shelf:
            if (!sources.shelf) return {};
            return tools::HubShelfPage(*sources.shelf, sources.workspace, backHome(sources.state));
        case Page::quick:
        case Page::wifi:
        case Page::bluetooth:
        case Page::awake:
            return {};  // <- Quick settings pages (only with sources.quick).
        case Page::mirror:
            return {};  // <- Mirror page (only with sources.mirror).
        case Page::prompter:
            if (!sources.prompter) return {};
            // <- Creator recorder: the recording choices and state of the
            //    page (kind, camera, microphone, device menus).
            return creator::HubPrompterPage::body(
                *sources.prompter, [] { return creator::PrompterRecording(); },
                [s = &sources.state] { s->page = Page::mirror; }, actions.startPrompter);
        case Page::song:
            if (!sources.song) return {};
            return HubSongPage{sources.state, *sources.song, sources.workspace, sources.http};
    }
    return {};
}

}  // namespace

ui::View page(Page page, const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    ui::View view = pageView(page, sources, actions);
    if (view.isEmpty()) return view;
    return view.id(std::string("hub-page-") + pageName(page));
}

ui::View lowerSection(int index, const HubIsland::Sources& sources,
                      const HubIsland::Actions& actions) {
    switch (index) {
        case 0:
            return HubNotificationsSection{
                sources.state, actions.openNotification, actions.openFullDiskAccess,
                false,         &sources.workspace,       &sources.loop};
        case 1:
            if (!sources.clipboard) return {};
            return HubClipboardSection{sources.state, *sources.clipboard, actions.enableClipboard,
                                       false,         sources.workspace,  sources.loop};
        case 2:
            if (!sources.network) return {};
            return HubNetworkSection{*sources.state.networkUsageEnabled, *sources.network,
                                     sources.speed, actions.enableNetworkUsage, sources.loop};
        default:
            return {};
    }
}

bool clipboardHasItems(const HubIsland::Sources& sources) {
    return sources.clipboard && !sources.clipboard->items()->empty();
}

std::function<void()> clearNetwork(const HubIsland::Sources& sources) {
    if (!sources.network) return nullptr;
    watchers::NetworkUsageMonitor* network = sources.network;
    watchers::SpeedTest* speed = sources.speed;
    return [network, speed] {
        network->clear();
        if (speed) speed->clear();
    };
}

}  // namespace hub::plug
