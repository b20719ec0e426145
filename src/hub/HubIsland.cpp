/*
 * Builds the hub's island activity: the buttons on both sides of the header and the expanded frame
 * that draws the current page. A change in HubState rebuilds the frame, while scrolling and tab
 * drags travel through HubMotion and just shift content that is already built. On the home page
 * sizes flow the other way: each lower page reports its height as a preference, the scroller
 * stores the merged map in HubState and has the lower height updated. The closures hold references
 * and pointers to the models, so these must outlive the views.
 */
#include "hub/HubIsland.h"

#include <map>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "creator/HubMirrorPage.h"
#include "devices/BatteryMonitor.h"
#include "devices/Observing.h"
#include "hub/HubSlots.h"
#include "hub/HubSongPage.h"
#include "island/IslandTheme.h"
#include "island/Observing.h"
#include "island/IslandView.h"
#include "tools/ClipboardStore.h"
#include "ui/controls/Button.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Transition.h"
#include "ui/stacks/Stack.h"

namespace hub {

using namespace ui;
using Page = HubState::Page;

namespace {

// HubIsland::lowerHeaderHeight (46 = 12 + 6 + 22 + 6) counts this gap twice, so a change here
// needs a matching change there.
constexpr double kIslandGap = 6;

// Measured height of each lower tab page, by tab index.
struct HubPageHeightKey {
    using Value = std::map<int, double>;
    static Value defaultValue() { return {}; }
    // Each page reports a map holding just its own index, and the merge joins them: {0: 120} and
    // {1: 80} give {0: 120, 1: 80}. If an index comes twice, the later height wins.
    static void reduce(Value& value, const Value& next) {
        for (const auto& [k, v] : next) value[k] = v;
    }
};

// The content shape lets the whole 24 by 22 frame take clicks, not just the drawn glyph.
View headerButton(const char* symbol, const std::string& tooltip, std::function<void()> action) {
    return Button(Image(symbol)
                      .font(12, FontWeight::semibold)
                      .foregroundColor(Color::white.opacity(0.7))
                      .frame(24, 22)
                      .contentShape(Rectangle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(tooltip);
}

struct HubBatteryBadge {
    const devices::BatteryMonitor& battery;

    // The order of the checks decides: low power mode beats mains power, and mains power beats a
    // low level. So 15 percent on mains is green, or yellow in low power mode. On battery alone,
    // 20 is still red and 21 is white.
    static Color color(const devices::BatterySnapshot& s) {
        if (s.lowPowerMode) return Color::yellow;
        if (s.onAC) return Color::green;
        if (s.hasBattery) return s.percent <= 20 ? Color::red : Color::white;
        return Color::white;
    }

    View body() const {
        return devices::observing<devices::BatterySnapshot>(
            battery.snapshot, [](const devices::BatterySnapshot& s) {
                // Without a battery a percentage would mean nothing, so a dash stands in. Digits
                // of equal width keep the badge from jittering as the number changes.
                return Text(s.hasBattery ? app::Fmt::percent(s.percent) : "—")
                    .font(13, FontWeight::semibold, FontDesign::rounded)
                    .monospacedDigit()
                    .foregroundColor(color(s))
                    .lineLimit(1)
                    .fixedSize()
                    .id("hub-battery");
            });
    }
};

// Moves its content by the hub's per-frame values; the only views that
// observe `HubMotion`.
View motionOffset(const View& content, HubMotion& motion, std::optional<double> tabBase) {
    HubMotion* m = &motion;
    // The content is captured by value and only its offset is worked out again on each change, so
    // tiles and sections are not rebuilt while they move. The motion is held by pointer and must
    // outlive the view.
    return devices::observing(motion.objectWillChange(), [content, m, tabBase] {
        // Tests whether a base was given, not its value: tab 0 has a base of 0 and must still move
        // sideways. At width 400 on tab 1 the base is -400, and a drag of 50 gives -350, which
        // brings the last 50 points of page 0 into view.
        if (tabBase) return content.offset(*tabBase + *m->tabDrag, 0);
        return content.offset(0, -*m->scrollOffset);
    });
}

// The frame's height of 12 is the chevron's share of HubIsland::lowerHeaderHeight; keep the two in
// step.
View chevron(const char* symbol, std::function<void()> action) {
    return Button(Image(symbol)
                      .font(18, FontWeight::semibold)
                      .foregroundColor(Color::white.opacity(0.4))
                      .frame(80, 12)
                      .contentShape(Rectangle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

struct HubTabBar {
    const HubIsland::Sources& sources;
    const HubIsland::Actions& actions;

    // The index ties together the button, its page in lowerPages and that page's measured height.
    // A new tab therefore needs a button in the row below, a section in plug::lowerSection and a
    // higher lowerTabCount.
    View tabButton(const char* title, int index) const {
        HubState* state = &sources.state;
        const bool selected = *state->tab == index;
        return Button(Text(app::L(title))
                          .font(12.5, selected ? FontWeight::bold : FontWeight::medium)
                          .foregroundColor(Color::white.opacity(selected ? 1.0 : 0.45))
                          .contentShape(Rectangle()),
                      [state, index] { state->select(index); })
            .buttonStyle(ButtonStyle::plain)
            .id(std::string("hub-tab-") + std::to_string(index));
    }

    // The tooltip may be null, which leaves the button without one.
    View clearButton(std::function<void()> action, const char* tooltip) const {
        View button = Button(Text(app::L("Temizle"))
                                 .font(10.5, FontWeight::medium)
                                 .foregroundColor(Color::white.opacity(0.6)),
                             std::move(action))
                          .buttonStyle(ButtonStyle::plain)
                          .id("hub-clear");
        return tooltip ? button.help(app::L(tooltip)) : button;
    }

    View body() const {
        const HubState& state = sources.state;
        std::vector<View> row{tabButton("Bildirimler", 0), tabButton("Pano", 1),
                              tabButton("Veri", 2), Spacer()};
        // At most one clear button follows the spacer, which pushes it to the trailing edge, and
        // it appears only if the check for the open tab passes. As the branches exclude each
        // other, the id "hub-clear" stays unique within the row.
        const int tab = *state.tab;
        if (tab == 0 && !state.notifications->empty()) {
            row.push_back(
                clearButton(actions.clearNotifications,
                            "Bildirimleri panelden kaldırır; Bildirim Merkezi'nde kalırlar"));
        } else if (tab == 1 && *state.clipboardEnabled && plug::clipboardHasItems(sources)) {
            // The click captures the store's own pointer, because HubTabBar holds its sources by
            // reference and may be gone by then.
            tools::ClipboardStore* clipboard = sources.clipboard;
            row.push_back(clearButton([clipboard] { clipboard->clear(); }, nullptr));
        } else if (tab == 2 && *state.networkUsageEnabled) {
            // The action itself comes back from clearNetwork; an empty one means no button.
            if (auto clear = plug::clearNetwork(sources))
                row.push_back(clearButton(clear, "Veri kullanımı geçmişini siler"));
        }
        return HStack({.spacing = 14}, std::move(row))
            .padding(Edges::horizontal, 4)
            .frame(FrameOptions{.height = 22});
    }
};

// Lays the lower pages side by side in one strip, each as wide as the viewport, and shifts the
// strip to the chosen one. Hidden pages are built too, so a neighbour can slide into view during a
// drag and its height can be measured beforehand.
View lowerPages(const HubIsland::Sources& sources, const HubIsland::Actions& actions,
                double width) {
    HubState& state = sources.state;
    HubState* s = &state;
    std::vector<View> pages;
    for (int index = 0; index < HubIsland::lowerTabCount; ++index) {
        // The reader sits in the background, so it takes the page's size without influencing it.
        // Hit testing is off for pages other than the selected one, which keeps the ones outside
        // the viewport from taking clicks.
        pages.push_back(VStack({.spacing = kIslandGap}, {plug::lowerSection(index, sources, actions)})
                            .frame(FrameOptions{.width = width, .alignment = Alignment::top})
                            .background(GeometryReader([index](const GeometryProxy& g) {
                                return Fill(Color::clear)
                                    .preference<HubPageHeightKey>({{index, g.size.height}});
                            }))
                            .allowsHitTesting(*state.tab == index)
                            .id(std::string("hub-page-") + std::to_string(index)));
    }
    View strip = HStack({.alignment = VerticalAlignment::top, .spacing = 0}, std::move(pages));
    return VStack({.spacing = kIslandGap},
                  {HubTabBar{sources, actions},
                   motionOffset(strip, state.motion, -width * *state.tab)
                       .frame(FrameOptions{.width = width, .alignment = Alignment::topLeading})})
        .onAppear([s] {
            // The tab count and header height are set before updateLowerHeight runs, so that the
            // call finds them in place. Each later change of the measured heights calls it again.
            s->tabCount = HubIsland::lowerTabCount;
            s->lowerHeaderHeight = HubIsland::lowerHeaderHeight;
            s->updateLowerHeight();
        });
}

View scroller(const HubIsland::Sources& sources, const HubIsland::Actions& actions) {
    HubState* state = &sources.state;
    // The closure keeps copies of sources and actions, since it runs after this call has returned.
    // Copying Sources copies references and pointers, so the models themselves stay shared.
    return GeometryReader([sources, actions, state](const GeometryProxy& g) {
               // Plain fields: writing them redraws nothing.
               state->viewportHeight = g.size.height;
               state->pageWidth = g.size.width;
               // The home part is exactly as tall as the viewport: the spacer pushes the chevron
               // to the lower edge, and the lower area begins one gap further down. With a
               // viewport of 200 it starts at 206, out of view until scrolled.
               View home =
                   VStack(
                       {.spacing = 0},
                       {plug::homeGrid(sources, actions).padding(Edges::top, 4), Spacer(0),
                        chevron("chevron.compact.down",
                                [state] { state->jump(state->homeOffset()); })
                            .help(app::L("Bildirimler ve pano (ya da iki parmakla aşağı kaydır)"))
                            .id("hub-chevron-down")})
                       .frame(FrameOptions{.height = g.size.height, .alignment = Alignment::top})
                       .id("hub-home");
               View lower = VStack({.spacing = kIslandGap},
                                   {chevron("chevron.compact.up", [state] { state->jump(0); })
                                        .frame(FlexFrameOptions{.maxWidth = inf})
                                        .id("hub-chevron-up"),
                                    lowerPages(sources, actions, g.size.width)})
                                .id("hub-lower");
               View content =
                   VStack({.spacing = kIslandGap}, {home, lower})
                       .frame(FrameOptions{.width = g.size.width, .alignment = Alignment::top});
               // The content is taller than the viewport, so the frame pins its top edge; if it
               // were centred, a scroll offset of 0 would not show the top of the home part. What
               // hangs out below is cut by the clipping outside.
               return motionOffset(content, state->motion, std::nullopt)
                   .frame(FrameOptions{.width = g.size.width,
                                       .height = g.size.height,
                                       .alignment = Alignment::top});
           })
        .onPreferenceChange<HubPageHeightKey>([state](const HubPageHeightKey::Value& heights) {
            // The new heights must be stored before the update, which would otherwise work from
            // the old ones.
            state->pageHeights = heights;
            state->updateLowerHeight();
        })
        .clipped()
        .id("hub-scroller");
}

}  // namespace

View HubExpanded::body() const {
    // Local copies for the closure, which can run after this HubExpanded is gone.
    const HubIsland::Sources sources = this->sources;
    const HubIsland::Actions actions = this->actions;
    const HubState* state = &sources.state;
    return devices::observing(sources.state.objectWillChange(), [sources, actions, state] {
        const Page page = state->page;
        View content;
        if (page == Page::home) {
            // The flat form bypasses the scroller, so no sizes are measured or written back into
            // the state.
            content = HubIsland::flatForPreview
                          ? plug::homeGrid(sources, actions).padding(Edges::top, 4)
                          : scroller(sources, actions);
        } else {
            content = plug::page(page, sources, actions);
        }
        // These two pages keep their colours under the glass theme, while the others are drawn in
        // grey.
        const bool colour = page == Page::mirror || page == Page::prompter;
        // The id changes with the page, so a switch counts as one view leaving and another
        // arriving, which lets the transition run.
        View pages = ZStack({.alignment = Alignment::top},
                            {content.transition(island::IslandView::islandContent())
                                 .id(std::string("hub-") + pageName(page))});
        // A grayscale of 0 changes nothing but would draw the whole hub
        // through a filter layer every frame, so it is left out.
        if (island::IslandTheme::glass() && !colour) pages = pages.grayscale(1);
        // The spring is tied to the page value, so it animates page switches and not the other
        // state changes that redraw this frame.
        return island::DropletSag(pages, state->droplet.value())
            .frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top})
            .animation(Animation::spring(0.35, 0.85), EquatableValue(page));
    });
}

island::IslandActivity HubIsland::activity(const Sources& sources, const Actions& actions) {
    island::IslandActivity a;
    a.id = "hub";
    a.priority = 1000;
    HubState* state = &sources.state;
    std::vector<View> leading{
        // Away from the home page the grid reads as the way back to all
        // features, and takes the user there.
        island::observing<Page>(state->page.published(),
                                [state](const Page& page) {
                                    View grid = Image("square.grid.2x2.fill").font(13, FontWeight::semibold);
                                    if (page == Page::home) return grid;
                                    return Button(std::move(grid).contentShape(Rectangle()),
                                                  [state] { state->page = Page::home; })
                                        .buttonStyle(ButtonStyle::plain)
                                        .help(app::L("Tüm Özellikler"))
                                        .id("hub-all-features");
                                }),
        headerButton("magnifyingglass", app::L("Ara"), actions.openSearch).id("hub-search")};
    if (sources.mirror) {
        HubState* s = &sources.state;
        // From any page other than the mirror a click opens the mirror, and the next one goes
        // home, not back to the page left before. The click reads the page at that moment instead
        // of relying on the value drawn.
        leading.push_back(island::observing<Page>(s->page.published(), [s](const Page& page) {
            return View(creator::HubMirrorButton{page == Page::mirror, [s] {
                                                     s->page = *s->page == Page::mirror
                                                                   ? Page::home
                                                                   : Page::mirror;
                                                 }});
        }));
    }
    a.leading = HStack({.spacing = 8}, std::move(leading));
    std::vector<View> trailing;
    if (sources.song) trailing.push_back(HubSongButton{sources.state});
    if (actions.openStatusMenu) {
        // A machine without a battery shows its plug, not a full battery.
        const bool battery = sources.battery.snapshot.value().hasBattery;
        // The symbol and tooltip are chosen once, while the activity is built; the badge added
        // further down follows the battery as it changes.
        trailing.push_back(headerButton(battery ? "battery.100" : "powerplug.fill",
                                        app::L(battery ? "Pil menüsü" : "Güç menüsü"), actions.openStatusMenu)
                               .id("hub-status-menu"));
    }
    trailing.push_back(
        headerButton("gearshape.fill", app::L("Velka Notch Ayarları"), actions.openSettings)
            .id("hub-settings"));
    trailing.push_back(HubBatteryBadge{sources.battery});
    a.trailing = HStack({.spacing = 8}, std::move(trailing));
    a.minimal = View();
    a.expanded = HubExpanded{sources, actions};
    a.expandedHeight = expandedHeight;
    a.action = nullptr;
    a.indicator = std::nullopt;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace hub
