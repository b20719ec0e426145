/*
 * Builds the hub's home page: three rows of tiles, with the calendar tile below them when there is
 * a calendar source. The methods of HubHomeTiles read their sources and return plain HubTile
 * values, and HubTile::body() turns such a value into a button. A value does not follow its
 * source, so home() makes all the grid's tiles again whenever changes() fires. What a tile reads
 * must therefore be listed in changes(), or be computed in its live function, which runs once a
 * second. Sources held as pointers may be null, and each tile has a fallback for that.
 */
#include "hub/HubHomeGrid.h"

#include <variant>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/BatteryIsland.h"
#include "devices/BatteryMonitor.h"
#include "devices/Observing.h"
#include "devices/VolumeIsland.h"
#include "devices/VolumeMonitor.h"
#include "focus/HubCalendarTile.h"
#include "hub/HubRows.h"
#include "island/Glass.h"
#include "island/IslandTheme.h"
#include "media/NowPlayingMonitor.h"
#include "quicksettings/QuickSettings.h"
#include "rt/VisibleText.h"
#include "tools/ShelfIsland.h"
#include "tools/ShelfStore.h"
#include "tools/TimerController.h"
#include "tools/TimerIsland.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Grid.h"
#include "ui/stacks/Stack.h"
#include "watchers/WeatherMonitor.h"

namespace hub {

using namespace ui;
using Page = HubState::Page;

// Draws a tile from its values alone: picture, title and one line below it, all inside a single
// button.
View HubTile::body() const {
    // A ready-made icon wins over the symbol name. In the glass look the symbol turns nearly
    // white, while the tint still goes to GlassIcon below.
    View slot = icon ? *icon
                     : View(Image(symbol)
                                .font(15, FontWeight::semibold)
                                .foregroundColor(island::IslandTheme::glass()
                                                     ? Color::white.opacity(0.85)
                                                     : tint));
    View second;
    // A live function replaces the subtitle, which is then ignored. The function and the colour
    // are copied because the timeline calls its closure after this method has returned.
    if (live) {
        auto text = live;
        const Color color = tint;
        // Ticks are counted from liveFrom, not from full seconds of the clock: a start at
        // 10:00:00.4 gives 10:00:01.4, 10:00:02.4 and so on.
        second = TimelineView(TimelineSchedule::periodic(liveFrom, 1),
                              [text, color](const TimelineContext& context) {
                                  return Text(text(context.date))
                                      .font(10.5, FontWeight::medium)
                                      .monospacedDigit()
                                      .foregroundColor(color)
                                      .lineLimit(1);
                              });
    } else {
        second = Text(subtitle).font(10.5).foregroundColor(Color::white.opacity(0.6)).lineLimit(1);
    }
    View label =
        HStack({.alignment = VerticalAlignment::center, .spacing = 6},
               {island::GlassIcon(slot.frame(24, 24), tint),
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                       {// Every title in the same type, and read whole: one
                        // of several words too long for its tile in the
                        // desktop's font ("Quick Settings") goes on between
                        // its words on a second line, never smaller. A word
                        // alone is never broken; past its room it is cut.
                        Text(title)
                            .font(11.5, FontWeight::semibold)
                            .lineLimit(title.find(' ') == std::string::npos ? 1 : 2),
                        second.id("tile-line")})
                    .layoutPriority(1)})
            // No spacer after the texts: the frame below keeps them leading,
            // and the titles have the spacer's share of the row's spacing.
            .padding(7)
            .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 48, .alignment = Alignment::leading});
    // The content shape has the same radius of 12 as the card, so the clickable area follows the
    // visible one. A disabled tile is dimmed as well as unresponsive.
    return Button(hubCard(label, 12).contentShape(RoundedRectangle(12)), action)
        .buttonStyle(ButtonStyle::plain)
        .disabled(!enabled)
        .opacity(enabled ? 1 : 0.4);
}

// Keeping the machine awake takes precedence: while awakeUntil has a value, the Wi-Fi state is not
// shown.
std::string HubQuickTile::subtitle(const quicksettings::QuickSettings& quick) {
    if (quick.awakeUntil->has_value()) return app::L("Uyanık tutuluyor");
    const auto& wifi = quick.wifi.value();
    // Wi-Fi can be on without a known name, and then the plain word is shown. A name is text from
    // outside the program, so it goes through rt::revealingBidiControls first, as the output's
    // name does in audioTile().
    if (wifi.on) return wifi.ssid ? rt::revealingBidiControls(*wifi.ssid) : std::string("Wi-Fi");
    return app::L("Wi-Fi kapalı");
}

HubTile HubQuickTile::tile() const {
    HubTile t;
    t.symbol = "switch.2";
    t.tint = Color::blue;
    t.title = app::L("Hızlı Ayarlar");
    t.subtitle = subtitle(quick);
    t.action = action;
    return t;
}

// Asks for a fresh Wi-Fi state each time the tile appears. A changed value then reaches the tile
// through quick.wifi, which changes() listens to.
View HubQuickTile::body() const {
    quicksettings::QuickSettings* q = &quick;
    return tile().body().onAppear([q] { q->refreshWiFi(); });
}

// ---------------------------------------------------------------- tiles

namespace {

// Fills the fields shared by ordinary tiles. The icon, live, liveFrom and enabled keep their
// defaults unless the caller sets them afterwards.
HubTile makeTile(std::string symbol, Color tint, std::string title, std::string subtitle,
                 std::function<void()> action) {
    HubTile t;
    t.symbol = std::move(symbol);
    t.tint = tint;
    t.title = std::move(title);
    t.subtitle = std::move(subtitle);
    t.action = std::move(action);
    return t;
}

// The handler keeps a pointer to the state, so the state must outlive every tile made with it.
std::function<void()> openPage(HubState& state, Page page) {
    HubState* s = &state;
    return [s, page] { s->page = page; };
}

}  // namespace

HubTile HubHomeTiles::timerTile() const {
    tools::TimerController* timers = sources.timers;
    // A paused timer counts as well, so its tile keeps showing the remaining time and does not go
    // back to the offer to choose one.
    const bool counting =
        timers && (std::holds_alternative<tools::TimerController::TimerRunning>(*timers->timer()) ||
                   std::holds_alternative<tools::TimerController::TimerPaused>(*timers->timer()));
    // Without a timer the click leads to the page where one is chosen; with one, the tile only
    // closes the hub.
    if (!counting)
        return makeTile("timer", tools::TimerIsland::tint, app::L("Zamanlayıcı"),
                        app::L("Süre seç"), openPage(sources.state, Page::timer));
    HubTile t = makeTile("timer", tools::TimerIsland::tint, app::L("Zamanlayıcı"), "", actions.close);
    // Computes the time from the timeline's date on each tick, so the grid need not be rebuilt
    // every second. The pointer is not null here, because counting requires it.
    t.live = [timers](rt::WallTime at) {
        return tools::TimeFormat::countdown(timers->remaining(at));
    };
    t.liveFrom = sources.loop.wallNow();
    return t;
}

HubTile HubHomeTiles::stopwatchTile() const {
    tools::TimerController* timers = sources.timers;
    // A missing controller is treated as idle. Past the return below, timers is therefore not null
    // and can be used without a test.
    const bool idle = !timers || std::holds_alternative<tools::TimerController::Idle>(
                                     *timers->stopwatch());
    if (idle) {
        auto close = actions.close;
        // The stopwatch is started before the hub closes. close is called without a test here, and
        // likewise in nowPlayingTile() and weatherTile(), so Actions::close has to be set.
        return makeTile("stopwatch", tools::TimerIsland::tint, app::L("Kronometre"),
                        app::L("Başlat"), [timers, close] {
                            if (timers) timers->startStopwatch();
                            close();
                        });
    }
    HubTile t =
        makeTile("stopwatch", tools::TimerIsland::tint, app::L("Kronometre"), "", actions.close);
    t.live = [timers](rt::WallTime at) {
        return tools::TimeFormat::stopwatch(timers->elapsed(at), false);
    };
    // On the stopwatch's own seconds, as its island counts them.
    t.liveFrom = timers->stopwatchSecondsOrigin();
    return t;
}

HubTile HubHomeTiles::nowPlayingTile() const {
    media::NowPlayingMonitor* monitor = sources.nowPlaying;
    // With media present the tile shows its title and leads to the player view; otherwise it
    // offers to resume music.
    if (monitor && monitor->media->has_value())
        return makeTile("music.note", Color::pink, app::L("Şu An Çalan"), (*monitor->media)->title,
                        actions.showNowPlaying);
    auto close = actions.close;
    // The monitor is tested at the click, so without one the tile still closes the hub.
    auto open = [monitor, close] {
        if (monitor) monitor->openMusicAndResume();
        close();
    };
    // The lite look changes the symbol and the words only; the action is the same.
    if (HubIsland::liteLook)
        return makeTile("music.note", Color::pink, app::L("Müzik"), app::L("Aç"), open);
    return makeTile("play.fill", Color::pink, app::L("Müzik Aç"), app::L("Son çalınan"), open);
}

// The volume source is a reference and needs no null test. Both the symbol and the name come from
// the same copy of the output.
HubTile HubHomeTiles::audioTile() const {
    const auto output = sources.volume.output.value();
    return makeTile(devices::VolumeIsland::symbol(output), Color::blue, app::L("Ses Çıkışı"),
                    rt::revealingBidiControls(output.name), openPage(sources.state, Page::audio));
}

HubTile HubHomeTiles::batteryTile() const {
    const devices::BatterySnapshot s = *sources.battery.snapshot;
    // Low power mode is tested first and hides the warning colour: 15 percent on battery is red,
    // but yellow in that mode. The limit of 20 is inclusive. The test of hasBattery keeps a
    // machine without one from turning red over its percentage.
    Color color = Color::green;
    if (s.lowPowerMode)
        color = Color::yellow;
    else if (s.hasBattery && !s.onAC && s.percent <= 20)
        color = Color::red;
    std::string state;
    // The order gives each state its meaning: off the plug, then charging, then at the limit, then
    // simply plugged in. The limit has one percent of slack: with a limit of 80 and no charging,
    // 79 counts as reached and 78 does not.
    if (!s.onAC)
        state = app::L("Pilde");
    else if (s.isCharging)
        state = app::L("Şarj oluyor");
    else if (s.chargeLimit && s.percent >= *s.chargeLimit - 1)
        state = app::L("Sınırda");
    else
        state = app::L("Prizde");
    // A machine without a battery runs from its plug, and says so.
    HubTile t = makeTile("powerplug.fill", color, app::L("Prizde"), app::L("Pil yok"), actions.showBattery);
    // A battery replaces the symbol, title and line set above. Setting the icon means
    // HubTile::body() draws the glyph, coloured as chosen above, and not the symbol. The state
    // text is used only in this case.
    if (s.hasBattery) {
        t.symbol = "battery.0percent";
        t.title = app::L("Pil");
        t.icon = View(devices::BatteryGlyph{s, color, 10});
        t.subtitle = app::Fmt::percent(s.percent) + " · " + state;
    }
    return t;
}

HubTile HubHomeTiles::weatherTile() const {
    watchers::WeatherMonitor* monitor = sources.weather;
    auto close = actions.close;
    platform::Workspace* workspace = &sources.workspace;
    // Both kinds of weather tile share this click: the hub closes, then the weather app opens. It
    // captures a pointer to the workspace, not this.
    auto open = [close, workspace] {
        close();
        watchers::WeatherMonitor::openApp(*workspace);
    };
    // Weather that is already known is tested first, so it stays on the tile even if access is
    // denied or a later reading is unavailable.
    if (monitor && monitor->weather->has_value()) {
        const auto& w = **monitor->weather;
        // The place is optional: a condition "Açık" with the place "İzmir" gives "Açık · İzmir",
        // and without a place the condition stands alone.
        std::string line = w.condition;
        if (w.place) line += " · " + *w.place;
        return makeTile(w.symbol, Color::cyan, app::Fmt::number(w.temperature, 0) + "°", line, open);
    }
    const bool denied = monitor && *monitor->access == watchers::WeatherMonitor::Access::denied;
    // Loading is the default and also what a missing monitor shows. Denied access is tested before
    // an unavailable reading, so the line names the cause the user can act on.
    std::string line = app::L("Yükleniyor…");
    if (denied)
        line = app::L("Konum izni yok");
    else if (monitor && *monitor->unavailable)
        line = app::L("Okunamadı");
    return makeTile("cloud.sun.fill", Color::cyan, app::L("Hava"), line, open);
}

HubTile HubHomeTiles::shelfTile() const {
    // A missing shelf counts as an empty one.
    const size_t count = sources.shelf ? sources.shelf->items()->size() : 0;
    return makeTile("tray.full.fill", tools::ShelfIsland::tint, app::L("Raf"),
                    count > 0 ? app::L("%@ dosya", {std::to_string(count)}) : app::L("Boş"),
                    openPage(sources.state, Page::shelf));
}

HubTile HubHomeTiles::focusTile() const {
    std::optional<focus::FocusMonitor::Mode> active;
    bool granted = false;
    // Without a monitor, active stays empty and granted false, which leads to the neutral tile
    // below.
    if (sources.focus) {
        active = *sources.focus->active;
        granted = *sources.focus->access == focus::FocusMonitor::Access::granted;
    }
    const std::string symbol = active ? active->symbol : "moon.fill";
    const Color tint = active ? active->color : Color::indigo;
    std::string line = app::L("Aç / kapat");
    // The line claims a state only when access is granted: the active mode's name, or that Focus
    // is off. Otherwise it just names the action, because no active mode might then only mean that
    // it cannot be read.
    if (granted) line = active ? active->name : app::L("Kapalı");
    return makeTile(symbol, tint, app::L("Odak"), line, openPage(sources.state, Page::focus));
}

HubTile HubHomeTiles::settingsTile() const {
    return makeTile("gearshape.fill", Color::gray, app::L("Ayarlar"), "Velka Notch",
                    actions.openSettings);
}

// Merges the changes of all sources the grid's tiles read. A tile that starts reading another
// published value needs that value added here.
rt::Publisher<rt::Unit> HubHomeTiles::changes() const {
    // These two sources are references and go in unconditionally; the pointers below are tested
    // first.
    std::vector<rt::Publisher<rt::Unit>> list{sources.volume.output.objectWillChange(),
                                              sources.battery.snapshot.objectWillChange()};
    if (sources.timers) {
        list.push_back(sources.timers->timer().objectWillChange());
        list.push_back(sources.timers->stopwatch().objectWillChange());
    }
    if (sources.nowPlaying) list.push_back(sources.nowPlaying->media.objectWillChange());
    if (sources.weather) {
        list.push_back(sources.weather->weather.objectWillChange());
        list.push_back(sources.weather->access.objectWillChange());
        list.push_back(sources.weather->unavailable.objectWillChange());
    }
    if (sources.shelf) list.push_back(sources.shelf->items().objectWillChange());
    if (sources.focus) {
        list.push_back(sources.focus->access.objectWillChange());
        list.push_back(sources.focus->active.objectWillChange());
    }
    // HubQuickTile::subtitle() reads both of these, and the quick tile does not observe them
    // itself.
    if (sources.quick) {
        list.push_back(sources.quick->wifi.objectWillChange());
        list.push_back(sources.quick->awakeUntil.objectWillChange());
    }
    // The calendar is left out on purpose of the merge: HubCalendarTile observes its own monitor,
    // so a changed event does not rebuild the grid.
    return rt::merge<rt::Unit>(std::move(list));
}

View HubHomeTiles::home() const {
    // The builder runs on every later change, so it owns copies of the sources and actions and
    // makes a new HubHomeTiles from them each time.
    const HubIsland::Sources src = sources;
    const HubIsland::Actions acts = actions;
    View tiles = devices::observing(changes(), [src, acts] {
        const HubHomeTiles t{src, acts};
        std::vector<View> third;
        // The lite look has no focus or quick settings tile. The shelf spans two columns there, so
        // the row still fills three: 2 + 1, like the three single tiles of the other rows.
        if (HubIsland::liteLook) {
            third = {View(t.shelfTile()).gridCellColumns(2).id("tile-shelf"),
                     View(t.settingsTile()).id("tile-settings")};
        } else {
            third = {View(t.focusTile()).id("tile-focus"), View(t.shelfTile()).id("tile-shelf")};
            // Quick settings take the last place when that source exists; the settings tile fills
            // it otherwise, so the row has three tiles in both cases.
            if (src.quick) {
                HubState* state = &src.state;
                third.push_back(View(HubQuickTile{*src.quick, [state] { state->page = Page::quick; }})
                                    .id("tile-quick"));
            } else {
                third.push_back(View(t.settingsTile()).id("tile-settings"));
            }
        }
        std::vector<View> rows{
            GridRow({View(t.timerTile()).id("tile-timer"), View(t.stopwatchTile()).id("tile-stopwatch"),
                     View(t.nowPlayingTile()).id("tile-nowplaying")}),
            GridRow({View(t.audioTile()).id("tile-audio"), View(t.batteryTile()).id("tile-battery"),
                     View(t.weatherTile()).id("tile-weather")}),
            GridRow(std::move(third))};
        return Grid({.alignment = Alignment::center, .horizontalSpacing = 8, .verticalSpacing = 8},
                    std::move(rows));
    });
    // The calendar tile is added outside the observed grid, below it. Whether it exists is decided
    // once per call of home(), not on each change.
    std::vector<View> parts{tiles};
    if (sources.calendar) {
        parts.push_back(View(focus::HubCalendarTile{*sources.calendar, actions.close,
                                                    sources.workspace, HubIsland::tileBackgrounds})
                            .id("hub-calendar-tile"));
    }
    // The spacing equals the grid's own spacing of 8, so the calendar tile sits at the same
    // distance as one more row would.
    return VStack({.spacing = 8}, std::move(parts));
}

}  // namespace hub
