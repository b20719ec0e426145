// The hub's home grid: each tile's symbol, colour and lines for the states
// of its model (a table), what a click does, the full and the lite set, and
// the grid drawn in the whole hub.
#include "hub/HubHomeGrid.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/AppTestServices.h"
#include "app/L10n.h"
#include "devices/BatteryMonitor.h"
#include "devices/IslandForms.h"
#include "devices/VolumeMonitor.h"
#include "focus/FocusMonitor.h"
#include "island/IslandTheme.h"
#include "media/NowPlayingMonitor.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWorkspace.h"
#include "quicksettings/QuickSettings.h"
#include "support/Snapshots.h"
#include "ui/drawing/PlacedText.h"
#include "tools/ShelfIsland.h"
#include "tools/ShelfStore.h"
#include "tools/TimerController.h"
#include "ui/SceneTestSupport.h"
#include "watchers/WeatherMonitor.h"

namespace hub {
namespace {

using Page = HubState::Page;
using ui::Color;

// Holds a full set of models on simulated services. Tests change a model, then either read a
// single tile through `tiles()` or draw the whole hub with `showHub()`.
class HubHomeGridTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        services.useTurkish();
        // These models are pointers in `sources` and are filled in here, while the ones the hub
        // needs in any case are passed when `sources` is built. A test may set one to null to
        // leave its model out.
        sources.timers = &timers;
        sources.focus = &focus;
        sources.shelf = &shelf;
        sources.nowPlaying = &nowPlaying;
        sources.weather = &weather;
        sources.quick = &quick;
        // Each action only records its name, so a test can compare which ones ran and in what
        // order.
        actions.close = [this] { calls.push_back("close"); };
        actions.showBattery = [this] { calls.push_back("battery"); };
        actions.showNowPlaying = [this] { calls.push_back("nowPlaying"); };
        actions.openSettings = [this] { calls.push_back("settings"); };
    }
    void TearDown() override {
        // The look and the theme are static and would carry over into later tests, so both go back
        // to their starting values even when a test has failed.
        HubIsland::liteLook = false;
        island::IslandTheme::setting = "system";
    }

    // Built anew on each call, so the tiles see the models as they are now.
    HubHomeTiles tiles() const { return {sources, actions}; }

    // Changes a copy of the snapshot and assigns it back in one step, so fields not listed here
    // keep their values and no half-changed snapshot is visible. An empty `limit` means that no
    // charge limit is set.
    void setBattery(int percent, bool onAC, bool charging, bool lowPower,
                    std::optional<int> limit = std::nullopt, bool hasBattery = true) {
        devices::BatterySnapshot s = *battery.snapshot;
        s.hasBattery = hasBattery;
        s.percent = percent;
        s.onAC = onAC;
        s.isCharging = charging;
        s.lowPowerMode = lowPower;
        s.chargeLimit = limit;
        battery.snapshot = s;
    }

    // Builds the activity from the current sources, look and theme, so call it again after
    // changing one of them. The activity is kept in a member because the hosted closure reads it
    // after this method has returned. The virtual second between the two settles lets timed
    // changes finish before the image is drawn.
    void showHub() {
        a = HubIsland::activity(sources, actions);
        host([this] { return devicestest::expanded(a).colorScheme(ui::ColorScheme::dark); },
             {380, 32 + 228 + 48}, {.scale = 2});
        settle();
        loop.advance(std::chrono::seconds(1));
        settle();
        scene->renderNow();
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    devices::VolumeMonitor volume{loop, nullptr};
    devices::BatteryMonitor battery{loop, nullptr};
    platform::SimSounds sounds;
    tools::TimerController timers{loop, sounds};
    focus::FocusMonitor focus{loop, services.home.path()};
    platform::SimSharing sharing;
    tools::ShelfStore shelf{services.defaults.standard(), workspace, sharing};
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimScriptRunner scripts{loop};
    media::NowPlayingMonitor nowPlaying{{loop, workspace, bundle, distributed, scripts}};
    platform::SimLocation location{loop};
    // The request function never calls its completion, so no forecast arrives by itself; the tests
    // write the monitor's fields directly.
    watchers::WeatherMonitor weather{
        loop, location,
        [](const watchers::WeatherMonitor::Request&, watchers::WeatherMonitor::Completion) {
            return std::function<void()>([] {});
        },
        "https://forecast.test", "VelkaNotch/1.0"};
    platform::SimWiFi wifi;
    platform::SimAudio audio{loop};
    // Takes the address of `audio`, and `controls` and `quick` in turn take this object, so the
    // order of these declarations matters.
    platform::SimBluetoothDevices bluetooth{&audio};
    platform::SimSystemControls controls{loop, bluetooth, services.defaults};
    platform::SimPowerAssertions power;
    quicksettings::QuickSettings quick{{loop, wifi, controls, audio, bluetooth, scripts, power,
                                        services.defaults.standard()}};
    HubState state;
    // Must follow the models it is built from, since members are initialised in the order of their
    // declaration.
    HubIsland::Sources sources{state, volume, battery, sliders, workspace, loop};
    HubIsland::Actions actions;
    std::vector<std::string> calls;
    island::IslandActivity a;
};

// What a tile should show. `title` is passed through `app::L` before it is compared, whereas
// `line` is compared as it stands, so a caller that needs it translated does so itself.
struct Expect {
    std::string symbol;
    Color tint;
    std::string title;
    std::string line;
};

void check(const HubTile& t, const Expect& e, const std::string& name) {
    EXPECT_EQ(t.symbol, e.symbol) << name;
    EXPECT_EQ(t.tint, e.tint) << name;
    EXPECT_EQ(t.title, app::L(e.title)) << name;
    // A tile with a `live` function gets its line from that function, otherwise from the fixed
    // subtitle. The default time passed in is enough because the timer cases using it are paused
    // or idle and don't depend on the clock.
    const std::string line = t.live ? t.live(rt::WallTime{}) : t.subtitle;
    EXPECT_EQ(line, e.line) << name;
}

TEST_F(HubHomeGridTest, BatteryTileFollowsTheSnapshot) {
    struct Case {
        const char* name;
        int percent;
        bool onAC, charging, lowPower;
        std::optional<int> limit;
        bool hasBattery;
        Color tint;
        std::string line;
    };
    // The rows pin the edges: 20 percent on battery is red and 21 is green, but low power mode
    // gives yellow even at 10. With a limit of 80, a plugged-in battery that isn't charging counts
    // as at the limit from 79, one point below it, while 78 only reads as plugged in.
    const Case cases[] = {
        {"lowOnBattery", 20, false, false, false, {}, true, Color::red, "%20 · Pilde"},
        {"justAbove", 21, false, false, false, {}, true, Color::green, "%21 · Pilde"},
        {"lowPowerWins", 10, false, false, true, {}, true, Color::yellow, "%10 · Pilde"},
        {"charging", 50, true, true, false, 80, true, Color::green, "%50 · Şarj oluyor"},
        {"atLimit", 79, true, false, false, 80, true, Color::green, "%79 · Sınırda"},
        {"belowLimit", 78, true, false, false, 80, true, Color::green, "%78 · Prizde"},
        // No battery: the plug it runs from, not a battery's glyph.
        {"noBattery", 0, true, false, false, {}, false, Color::green, "Pil yok"},
        {"noBatteryLowPower", 0, true, false, true, {}, false, Color::yellow, "Pil yok"},
    };
    for (const auto& c : cases) {
        setBattery(c.percent, c.onAC, c.charging, c.lowPower, c.limit, c.hasBattery);
        const HubTile t = tiles().batteryTile();
        check(t, {c.hasBattery ? "battery.0percent" : "powerplug.fill", c.tint, c.hasBattery ? "Pil" : "Prizde",
                  app::L(c.line)},
              c.name);
        // A tile for a real battery carries an icon of its own besides the symbol name; the plug
        // tile has the symbol alone.
        EXPECT_EQ(t.icon.has_value(), c.hasBattery) << c.name;
    }
}

// In English, in either look, at the least width the island opens the hub
// at (a notch of 185 points and 248 beside it), every tile's title is read
// whole: none is cut short (a long one takes a second line instead).
TEST_F(HubHomeGridTest, TitlesFitTheirTilesWhole) {
    // Replaces the Turkish set up for the other tests.
    services.useEnglish();
    // Without a battery the tile is titled "Plugged in", which is the title looked for below.
    setBattery(0, true, false, false, {}, false);
    quick.wifi = quicksettings::QuickSettings::WiFi{true, std::string("Home"), -50};
    // Only these texts are checked; the tiles' second lines may be cut. "Weather" is among them
    // because no reading is set, as a reading would put the temperature in the title's place.
    const std::set<std::string> titles{"Timer",     "Stopwatch", "Plugged in", "Weather",
                                       "Focus",     "Shelf",     "Quick Settings"};
    for (const char* theme : {"classic", "glass"}) {
        island::IslandTheme::setting = theme;
        a = HubIsland::activity(sources, actions);
        host(
            [this] {
                // The content is 185 + 248 - 44 = 389 points wide; the padding of 22 on each side
                // brings it back to the island's 433. In the same way 228 + 44 gives the height of
                // 272.
                return devicestest::onIsland(a.expanded.frame(185 + 248 - 44, 228))
                    .padding(22)
                    .background(ui::Color::black)
                    .colorScheme(ui::ColorScheme::dark);
            },
            {185 + 248, 228 + 44}, {.scale = 2});
        settle();
        scene->renderNow();
        std::set<std::string> seen;
        // Walks the layout tree with an explicit stack. Children are pushed before the element
        // itself is looked at, so texts below an element without a placement are still found.
        std::vector<const ui::Element*> pending{&scene->layout()->root()};
        while (!pending.empty()) {
            const ui::Element* e = pending.back();
            pending.pop_back();
            for (const ui::Element* child : e->children) pending.push_back(child);
            const auto text = e->placed ? ui::placedText(*e) : std::nullopt;
            if (!text || !titles.count(text->text)) continue;
            seen.insert(text->text);
            EXPECT_FALSE(text->truncated) << theme << ": \"" << text->text << "\" is cut";
        }
        // Catches a title that was never drawn, which the check in the loop can't notice because
        // it sees only the texts it finds.
        EXPECT_EQ(seen, titles) << theme;
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", std::string("home-english-") + theme + ".png"));
    }
}

// The cases share one fixture and run in order, each starting from the state the one before left.
// An empty `set` therefore relies on earlier cases: "focusGrantedActive" only grants access and
// shows "İş" because the mode was set one case earlier. Keep this in mind when moving or adding a
// row.
TEST_F(HubHomeGridTest, TilesFollowTheirModels) {
    using Mode = focus::FocusMonitor::Mode;
    const Mode work{"com.apple.focus.work", "İş", "briefcase.fill", Color::teal, {}};
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<HubTile(const HubHomeTiles&)> tile;
        Expect expect;
    };
    auto timer = [](const HubHomeTiles& t) { return t.timerTile(); };
    auto stopwatch = [](const HubHomeTiles& t) { return t.stopwatchTile(); };
    auto music = [](const HubHomeTiles& t) { return t.nowPlayingTile(); };
    auto weatherTile = [](const HubHomeTiles& t) { return t.weatherTile(); };
    auto shelfTile = [](const HubHomeTiles& t) { return t.shelfTile(); };
    auto focusTile = [](const HubHomeTiles& t) { return t.focusTile(); };
    // Takes the quick settings tile from its own view, with an action that does nothing, because
    // only the tile's look is compared here.
    auto quickTile = [this](const HubHomeTiles&) { return HubQuickTile{quick, [] {}}.tile(); };
    const Color timerTint = Color::orange;
    const Case cases[] = {
        {"timerIdle", [] {}, timer, {"timer", timerTint, "Zamanlayıcı", "Süre seç"}},
        {"timerPaused",
         [this] { timers.override(tools::TimerController::TimerPaused{75, 300}, {}, {}); }, timer,
         {"timer", timerTint, "Zamanlayıcı", "1:15"}},
        {"stopwatchIdle", [] {}, stopwatch, {"stopwatch", timerTint, "Kronometre", "Başlat"}},
        {"stopwatchPaused",
         [this] { timers.override({}, tools::TimerController::StopwatchPaused{62.5}, {}); },
         stopwatch, {"stopwatch", timerTint, "Kronometre", "1:02"}},
        {"noMusic", [] {}, music, {"play.fill", Color::pink, "Müzik Aç", "Son çalınan"}},
        {"noMusicLite", [] { HubIsland::liteLook = true; }, music,
         {"music.note", Color::pink, "Müzik", "Aç"}},
        {"music",
         [this] {
             // Undoes the lite look of the case before, so that this tile is compared in its full
             // form.
             HubIsland::liteLook = false;
             media::NowPlayingMonitor::Media m;
             m.title = "Gece Yarısı";
             nowPlaying.override(m, std::nullopt, {});
         },
         music, {"music.note", Color::pink, "Şu An Çalan", "Gece Yarısı"}},
        {"weatherLoading", [] {}, weatherTile, {"cloud.sun.fill", Color::cyan, "Hava", "Yükleniyor…"}},
        {"weatherDenied", [this] { weather.access = platform::LocationAccess::denied; }, weatherTile,
         {"cloud.sun.fill", Color::cyan, "Hava", "Konum izni yok"}},
        {"weatherUnavailable",
         [this] {
             // Takes back the denied access of the case before, leaving `unavailable` as the only
             // reason for the line.
             weather.access = platform::LocationAccess::unknown;
             weather.unavailable = true;
         },
         weatherTile,
         {"cloud.sun.fill", Color::cyan, "Hava", "Okunamadı"}},
        {"weatherNoPlace",
         [this] {
             // `unavailable` is still true from the case before, so this also shows that a reading
             // wins over it. The 21.4 degrees appear as 21°, and with no place the line is the
             // condition alone.
             weather.weather = watchers::WeatherMonitor::Weather{21.4, {}, {}, "sun.max.fill", "Açık", {}, {}};
         },
         weatherTile, {"sun.max.fill", Color::cyan, "21°", "Açık"}},
        {"weatherPlace",
         [this] {
             // With a place, the line joins condition and place with a middle dot; the minus sign
             // stays in the title.
             weather.weather = watchers::WeatherMonitor::Weather{-3, {}, {}, "cloud.fill", "Bulutlu",
                                                                 std::string("Kadıköy"), {}};
         },
         weatherTile, {"cloud.fill", Color::cyan, "-3°", "Bulutlu · Kadıköy"}},
        {"shelfEmpty", [] {}, shelfTile, {"tray.full.fill", tools::ShelfIsland::tint, "Raf", "Boş"}},
        {"shelfOne", [this] { shelf.override({services.home.path() / "a.txt"}); }, shelfTile,
         {"tray.full.fill", tools::ShelfIsland::tint, "Raf", "1 dosya"}},
        {"focusUnknown", [] {}, focusTile, {"moon.fill", Color::indigo, "Odak", "Aç / kapat"}},
        {"focusUnknownActive", [this, work] { focus.active = work; }, focusTile,
         {"briefcase.fill", Color::teal, "Odak", "Aç / kapat"}},
        {"focusGrantedActive", [this] { focus.access = focus::FocusMonitor::Access::granted; },
         focusTile, {"briefcase.fill", Color::teal, "Odak", "İş"}},
        {"focusGrantedOff", [this] { focus.active = std::nullopt; }, focusTile,
         {"moon.fill", Color::indigo, "Odak", "Kapalı"}},
        {"quickWiFiOff", [] {}, quickTile, {"switch.2", Color::blue, "Hızlı Ayarlar", "Wi-Fi kapalı"}},
        {"quickNoName", [this] { quick.wifi = quicksettings::QuickSettings::WiFi{true, {}, {}}; },
         quickTile, {"switch.2", Color::blue, "Hızlı Ayarlar", "Wi-Fi"}},
        {"quickNetwork",
         [this] { quick.wifi = quicksettings::QuickSettings::WiFi{true, std::string("Ev"), -50}; },
         quickTile, {"switch.2", Color::blue, "Hızlı Ayarlar", "Ev"}},
        {"quickNetworkReordered",
         [this] {
             // The name contains a right-to-left override and the mark that ends it. Both are
             // expected as visible code points, so that a network's name can't change the reading
             // order of the line.
             quick.wifi = quicksettings::QuickSettings::WiFi{true, std::string("Cafe\u202eiFiW\u202c"), -50};
         },
         quickTile, {"switch.2", Color::blue, "Hızlı Ayarlar", "Cafe<U+202E>iFiW<U+202C>"}},
        {"quickAwake", [this] { quick.awakeUntil = quicksettings::QuickSettings::distantFuture(); },
         quickTile, {"switch.2", Color::blue, "Hızlı Ayarlar", "Uyanık tutuluyor"}},
    };
    for (const auto& c : cases) {
        // The model must change before `tiles()` is called, since the tile is made from the state
        // at that moment.
        c.set();
        check(c.tile(tiles()), c.expect, c.name);
    }
}

TEST_F(HubHomeGridTest, ClicksOpenPagesOrRunActions) {
    tiles().timerTile().action();
    EXPECT_EQ(state.page.value(), Page::timer);
    tiles().stopwatchTile().action();
    // The first click starts the stopwatch. The second one below finds it running and closes the
    // hub as well, hence the two "close" entries.
    EXPECT_TRUE(std::holds_alternative<tools::TimerController::StopwatchRunning>(*timers.stopwatch()));
    tiles().stopwatchTile().action();
    tiles().batteryTile().action();
    tiles().settingsTile().action();
    // The whole list is compared, so this also proves that the timer tile, which opens a page, ran
    // none of the recorded actions.
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "close", "battery", "settings"}));
    tiles().shelfTile().action();
    EXPECT_EQ(state.page.value(), Page::shelf);
    tiles().audioTile().action();
    EXPECT_EQ(state.page.value(), Page::audio);
}

TEST_F(HubHomeGridTest, GridsDrawEveryTile) {
    struct Case {
        const char* name;
        bool lite;
        bool withQuick;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // In the full grid the quick settings tile and the settings tile exclude each other: settings
    // appears only when there is no quick settings model. The lite grid shows settings even though
    // the model is there, and leaves out focus.
    const Case cases[] = {
        {"full", false, true,
         {"tile-timer", "tile-stopwatch", "tile-nowplaying", "tile-audio", "tile-battery",
          "tile-weather", "tile-focus", "tile-shelf", "tile-quick"},
         {"tile-settings"}},
        {"fullWithoutQuick", false, false, {"tile-focus", "tile-shelf", "tile-settings"}, {"tile-quick"}},
        {"lite", true, true, {"tile-shelf", "tile-settings"}, {"tile-focus", "tile-quick"}},
    };
    setBattery(64, false, false, false);
    weather.weather = watchers::WeatherMonitor::Weather{18, {}, {}, "cloud.sun.fill", "Parçalı bulutlu",
                                                       std::string("Kadıköy"), {}};
    quick.wifi = quicksettings::QuickSettings::WiFi{true, std::string("Ev"), -50};
    for (const auto& c : cases) {
        HubIsland::liteLook = c.lite;
        // A null pointer is how the hub is told that there are no quick settings.
        sources.quick = c.withQuick ? &quick : nullptr;
        showHub();
        for (const char* tag : c.shown) EXPECT_TRUE(frame(tag)) << c.name << " " << tag;
        for (const char* tag : c.hidden) EXPECT_FALSE(frame(tag)) << c.name << " " << tag;
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub",
                                              std::string("home-") + c.name + ".png"));
    }
    // Three columns of equal width, 8 apart; the lite shelf spans two.
    HubIsland::liteLook = false;
    sources.quick = &quick;
    showHub();
    // These frames are kept beyond the next `showHub()`, because the lite shelf is measured
    // against the full grid's timer tile.
    const auto timer = frame("tile-timer"), stopwatch = frame("tile-stopwatch");
    ASSERT_TRUE(timer && stopwatch);
    EXPECT_NEAR(stopwatch->x - timer->maxX(), 8, 0.5);
    EXPECT_GE(timer->height, 48);
    HubIsland::liteLook = true;
    showHub();
    const auto shelfFrame = frame("tile-shelf"), settingsFrame = frame("tile-settings");
    ASSERT_TRUE(shelfFrame && settingsFrame);
    // Two tiles and the gap of 8 between them; the tolerance is wider here because an error in the
    // tile's width counts twice.
    EXPECT_NEAR(shelfFrame->width, 2 * timer->width + 8, 1);
}

// The glass theme sets each tile's icon in a 30-point glass slot, which
// moves the tile's text 6 points to the right.
TEST_F(HubHomeGridTest, TilesInBothLooks) {
    setBattery(64, false, false, false);
    quick.wifi = quicksettings::QuickSettings::WiFi{true, std::string("Ev"), -50};
    // For each theme, how far a tile's line starts from the left edge of its tile.
    std::map<std::string, double> textX;
    for (const char* theme : {"classic", "glass"}) {
        // Set before `showHub()`, which builds the activity again for this theme; `TearDown` puts
        // the setting back.
        island::IslandTheme::setting = theme;
        showHub();
        const auto tile = frame("tile-battery"), line = frame("tile-line");
        ASSERT_TRUE(tile && line) << theme;
        // Measured from the timer tile's left edge, so the grid's own position in the scene drops
        // out.
        textX[theme] = line->x - frame("tile-timer")->x;
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub",
                                              std::string("home-") + theme + ".png"));
    }
    // The classic offset is 7 + 24 + 6 = 37 points. A slot of 30 in place of the 24 gives 43 in
    // glass, the difference of 6 checked next.
    EXPECT_NEAR(textX["classic"], 7 + 24 + 6, 0.5);
    EXPECT_NEAR(textX["glass"] - textX["classic"], 6, 0.5);
}

}  // namespace
}  // namespace hub
