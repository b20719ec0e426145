/*
 * Builds the hub's views on demand from `Sources`, the state and monitors to show, and `Actions`,
 * the callbacks to run. page() gets its view from pageView() and tags it with an id; pageView()
 * hands the quick settings pages on to quickPage(). Where a page or section cannot do without an
 * optional source, its pointer is tested first and a null one gives an empty view. The views
 * navigate by assigning HubState::page, so the closures made here hold a pointer to that state,
 * which must outlive them.
 */
#include "hub/HubSlots.h"

#include "creator/HubMirrorPage.h"
#include "creator/HubPrompterPage.h"
#include "creator/PrompterRecorder.h"
#include "focus/HubCalendarTile.h"
#include "focus/HubFocusPage.h"
#include "hub/HubClipboardSection.h"
#include "hub/HubNetworkSection.h"
#include "hub/HubNotificationsSection.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "hub/HubHomeGrid.h"
#include "hub/HubSongPage.h"
#include "quicksettings/HubQuickPages.h"
#include "quicksettings/QuickSliders.h"
#include "media/MediaPanels.h"
#include "tools/HubTimerPage.h"
#include "tools/ShelfIsland.h"
#include "ui/stacks/Stack.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"

namespace hub::plug {

using Page = HubState::Page;

namespace {

// Captures the address of the state, not the `Sources` it came from, so the closure may outlive
// that struct. The assignment goes through PageProperty, which also advances the droplet when the
// page really changes.
std::function<void()> backHome(HubState& state) {
    HubState* s = &state;
    return [s] { s->page = Page::home; };
}

// The hub's pages of the quick settings, moving between each other through
// the hub's page.
ui::View quickPage(Page page, const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    using quicksettings::QuickPage;
    // `sources.quick` is dereferenced below without a test; pageView() has already returned an
    // empty view when it is null.
    HubState* state = &sources.state;
    // Translates the quick settings' own page names into the hub's. A new QuickPage value needs a
    // case here, or opening it leaves the hub where it is.
    auto open = [state](QuickPage to) {
        switch (to) {
            case QuickPage::home: state->page = Page::home; break;
            case QuickPage::quick: state->page = Page::quick; break;
            case QuickPage::wifi: state->page = Page::wifi; break;
            case QuickPage::bluetooth: state->page = Page::bluetooth; break;
            case QuickPage::awake: state->page = Page::awake; break;
        }
    };
    quicksettings::QuickSettings& quick = *sources.quick;
    switch (page) {
        case Page::wifi:
            return quicksettings::HubWiFiPage{quick, open};
        case Page::bluetooth:
            return quicksettings::HubBluetoothPage{quick, open};
        case Page::awake:
            return quicksettings::HubAwakePage{quick, open};
        // Page::quick lands here and gets the slider page built below; the three cases above need
        // no monitors.
        default:
            break;
    }
    // Monitors the hub lacks are stand-ins that were never started: their
    // levels stay unknown, so their slots stay empty. The slider views keep
    // them alive.
    std::shared_ptr<devices::BrightnessMonitor> ownBrightness;
    std::shared_ptr<devices::KeyboardMonitor> ownKeyboard;
    if (!sources.brightness)
        ownBrightness = std::make_shared<devices::BrightnessMonitor>(sources.loop, nullptr);
    if (!sources.keyboard)
        ownKeyboard = std::make_shared<devices::KeyboardMonitor>(sources.loop, nullptr, nullptr);
    devices::BrightnessMonitor* brightness =
        sources.brightness ? sources.brightness : ownBrightness.get();
    devices::KeyboardMonitor* keyboard = sources.keyboard ? sources.keyboard : ownKeyboard.get();
    devices::VolumeMonitor* volume = &sources.volume;
    island::SliderDragState* drag = &sources.sliders;
    auto sliders = [brightness, keyboard, volume, drag, ownBrightness, ownKeyboard]() -> ui::View {
        return ui::View(quicksettings::QuickSliders{*brightness, *keyboard, *volume, *drag})
            .onDisappear([ownBrightness, ownKeyboard] {});
    };
    return quicksettings::HubQuickSettingsPage{
        quick,
        actions.openSettings,
        actions.close,
        sliders,
        {ui::GridItem::flexible(10).withSpacing(8), ui::GridItem::flexible(10)},
        open};
}

}  // namespace

ui::View homeGrid(const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    return HubHomeTiles{sources, actions}.home();
}

namespace {

// An empty result means there is nothing to show: either the home page, which homeGrid() draws, or
// a page whose source is null. page() relies on this to leave such a view without an id.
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
            // Both pointers are dereferenced in the initializer, so one without the other is not
            // enough.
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
        // The four share one source and one builder; quickPage() tells them apart by `page`.
        case Page::quick:
        case Page::wifi:
        case Page::bluetooth:
        case Page::awake:
            if (!sources.quick) return {};
            return quickPage(page, sources, actions);
        case Page::mirror:
            if (!sources.mirror) return {};
            // Mirror and prompter lead to each other. The first closure switches to the prompter;
            // the second reports whether the prompter is the current page, reading the state when
            // it is called and not when the view is built.
            return creator::HubMirrorPage{
                *sources.mirror, backHome(sources.state),
                [s = &sources.state] { s->page = Page::prompter; },
                [s = &sources.state] { return *s->page == Page::prompter; }};
        case Page::prompter:
            if (!sources.prompter) return {};
            // The recorder is optional: without it a default recording source is passed and the
            // page is still built. Going back leads to the mirror, not home, and the source's
            // closure reports whether the hub is on the mirror at the time of the call.
            return creator::HubPrompterPage::body(
                *sources.prompter,
                sources.recorder
                    ? creator::recordingSource(*sources.recorder, sources.workspace,
                                               [s = &sources.state] { return *s->page == Page::mirror; })
                    : creator::PrompterRecordingSource(),
                [s = &sources.state] { s->page = Page::mirror; }, actions.startPrompter);
        case Page::song:
            // `http` is passed on untested, since the song page accepts a null client and then
            // keeps the placeholder for a web cover.
            if (!sources.song) return {};
            return HubSongPage{sources.state, *sources.song, sources.workspace, sources.http,
                               &sources.loop};
    }
    // Reached only by a value outside the enumeration, as the switch has no default and its cases
    // all return.
    return {};
}

}  // namespace

ui::View page(Page page, const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    ui::View view = pageView(page, sources, actions);
    // An empty view goes back untouched, so callers can still test isEmpty(). Others get an id
    // from pageName(): the song page becomes "hub-page-song".
    if (view.isEmpty()) return view;
    return view.id(std::string("hub-page-") + pageName(page));
}

// Index 0 has no source that can be missing; 1 and 2 give an empty view without theirs, as does an
// index outside 0 to 2.
ui::View lowerSection(int index, const HubIsland::Sources& sources,
                      const HubIsland::Actions& actions) {
    switch (index) {
        case 0:
            return HubNotificationsSection{sources.state,
                                           actions.openNotification,
                                           actions.openFullDiskAccess,
                                           false,
                                           &sources.workspace,
                                           &sources.loop,
                                           sources.updateFlow,
                                           sources.appIcon.value_or(platform::Icon{})};
        case 1:
            if (!sources.clipboard) return {};
            return HubClipboardSection{sources.state, *sources.clipboard, actions.enableClipboard,
                                       false,         sources.workspace,  sources.loop};
        case 2:
            // The speed test is not checked: it goes on as a pointer, and only the monitor is
            // required. The enabled flag is read here, when the section is built.
            if (!sources.network) return {};
            return HubNetworkSection{*sources.state.networkUsageEnabled, *sources.network,
                                     sources.speed, actions.enableNetworkUsage, sources.loop};
        default:
            return {};
    }
}

bool clipboardHasItems(const HubIsland::Sources& sources) {
    // The null test must come first, since the second operand dereferences the pointer. No
    // clipboard counts as no items.
    return sources.clipboard && !sources.clipboard->items()->empty();
}

std::function<void()> clearNetwork(const HubIsland::Sources& sources) {
    // A null std::function, which callers must test before calling.
    if (!sources.network) return nullptr;
    // The pointers are copied out because the closure may be kept longer than `sources`. The
    // monitor and the speed test themselves must still exist when it runs.
    watchers::NetworkUsageMonitor* network = sources.network;
    watchers::SpeedTest* speed = sources.speed;
    return [network, speed] {
        network->clear();
        if (speed) speed->clear();
    };
}

}  // namespace hub::plug
