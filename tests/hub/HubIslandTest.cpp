/*
 * Tests the hub of the island by drawing it in a scene on a virtual clock and checking laid-out
 * frames, text keys and pixels. A test sets the fixture's fields, showHub() turns them into an
 * activity and hosts it, and from then on the test writes to the shared HubState and looks at what
 * the scene made of it. What activity() copies (the pages switch, the update flow, the status
 * menu) must be set before showHub(), while changes to the state reach the hosted hub. After such
 * a change comes settle(), then renderNow() where the new drawing is examined. The last two tests
 * check a row's texts and a section header without a hub.
 */
#include "hub/HubIsland.h"

#include <gtest/gtest.h>

#include <set>

#include "app/AppTestServices.h"
#include "devices/BatteryMonitor.h"
#include "devices/IslandForms.h"
#include "devices/VolumeMonitor.h"
#include "focus/CalendarMonitor.h"
#include "hub/HubNotificationsSection.h"
#include "hub/HubRows.h"
#include "statusitem/UpdateFlow.h"
#include "island/IslandTheme.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "tools/TimerController.h"
#include "ui/SceneTestSupport.h"

namespace hub {
namespace {

using devicestest::collectKeys;
using devicestest::symbolKey;
using devicestest::textKey;
using Item = notifications::NotificationMonitor::Item;

// The arguments after the title may be left out, so a test names just the texts it is about. Items
// share one bundle id unless a test passes another.
Item item(int64_t id, std::string title, std::string subtitle = "", std::string body = "",
          std::string bundle = "com.example.chat") {
    Item i;
    i.id = id;
    i.bundleID = std::move(bundle);
    i.title = std::move(title);
    i.subtitle = std::move(subtitle);
    i.body = std::move(body);
    // The age follows from the id, five minutes for each step, counted from the loop's default
    // wall start: id 3 is 15 minutes old, which a row shows as "15 dk önce". A higher id is
    // therefore an older item.
    i.date = rt::VirtualLoop::defaultWallStart() - std::chrono::minutes(5 * id);
    return i;
}

// The loop, the scene and helpers such as host(), settle(), frame() and at() are inherited from
// SceneFixture. As a base it is built before the fields below, which is why their initializers can
// take the loop.
class HubIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    // The texts the tests expect are Turkish, so the language is set before anything is drawn.
    void SetUp() override { services.useTurkish(); }

    // Builds a new activity from the fields as they are at the call. The callbacks count or record
    // into the fixture, so an activity must not outlive it.
    island::IslandActivity activity() {
        HubIsland::Actions actions;
        actions.close = [] {};
        actions.showBattery = [] {};
        actions.showNowPlaying = [] {};
        actions.openSettings = [this] { ++settingsOpened; };
        actions.openFullDiskAccess = [this] { ++fullDiskAccess; };
        actions.clearNotifications = [this] { ++cleared; };
        actions.openNotification = [this](const Item& i) { opened.push_back(i.id); };
        actions.openStatusMenu = statusMenu;
        HubIsland::Sources sources{state, volume, battery, sliders, workspace, loop};
        // Without this switch the sources carry no timers or calendar, and the hub is tested with
        // the required sources alone.
        if (withPages) {
            sources.timers = &timers;
            sources.calendar = &calendar;
        }
        sources.updateFlow = updateFlow;
        return HubIsland::activity(sources, actions);
    }

    // The open hub as the island shows it, measured: the frame writes its
    // sizes back into the state after the first frame.
    void showHub(double scale = 1) {
        // The activity is kept in a field because the hosted lambda captures the fixture and reads
        // the activity when it runs, possibly after this function has returned. It has to be
        // assigned before host().
        a = activity();
        host([this] { return devicestest::expanded(a).colorScheme(ui::ColorScheme::dark); },
             {380, 32 + 228 + 48}, {.scale = scale});
        settle();
        scene->renderNow();
    }
    // Clears raw before scrolling, so that what an earlier call left there does not enter this
    // one. Both steps act on the state alone; the hub is not built again.
    void scrollTo(double offset) {
        state.raw = 0;
        state.scroll(offset);
        settle();
        scene->renderNow();
    }
    // Reads the layout tree, not the image: a text counts as shown when its key is among the
    // laid-out nodes, even where the scroll position keeps it out of view.
    std::set<uint64_t> shownKeys() const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }
    void snapshot(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", name));
    }

    // Fields are built in the order they are declared, so sounds has to stay above timers and
    // simCalendar above calendar, which take them by name in their initializers.
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    devices::VolumeMonitor volume{loop, nullptr};
    // There is no battery source behind the monitor; a test writes the snapshot itself.
    devices::BatteryMonitor battery{loop, nullptr};
    HubState state;
    platform::SimSounds sounds;
    tools::TimerController timers{loop, sounds};
    platform::SimCalendar simCalendar{loop};
    focus::CalendarMonitor calendar{loop, simCalendar};
    bool withPages = false;
    // Not owned: a test points it at a flow of its own, and null means that the hub has no update
    // flow.
    statusitem::UpdateFlow* updateFlow = nullptr;
    std::function<void()> statusMenu;
    island::IslandActivity a;
    int settingsOpened = 0, fullDiskAccess = 0, cleared = 0;
    std::vector<int64_t> opened;
};

// No scene is hosted here, since these are plain fields that can be read as soon as the activity
// is built.
TEST_F(HubIslandTest, ActivityFields) {
    const auto hub = activity();
    EXPECT_EQ(hub.id, "hub");
    EXPECT_EQ(hub.priority, 1000);
    EXPECT_EQ(hub.expandedHeight, 228);
    EXPECT_FALSE(hub.action);
    EXPECT_EQ(hub.indicator, std::nullopt);
    EXPECT_TRUE(hub.showsLeadingWhenExpanded);
    EXPECT_FALSE(hub.bubbleOnLeading);
}

// Where the desktop has no tray, the status menu opens from the header.
TEST_F(HubIslandTest, StatusMenuButtonOnlyWithoutATray) {
    showHub();
    EXPECT_FALSE(frame("hub-status-menu"));
    int menus = 0;
    statusMenu = [&] { ++menus; };
    // The hub has to be built again: the first one got a copy of statusMenu while it was still
    // empty, and assigning the field later does not reach that copy.
    showHub();
    const auto button = frame("hub-status-menu");
    const auto settings = frame("hub-settings");
    ASSERT_TRUE(button && settings);
    EXPECT_LT(button->maxX(), settings->x);
    const ui::Point mid{button->x + button->width / 2, button->y + button->height / 2};
    scene->pointer().pressed(mid);
    scene->pointer().released(mid);
    settle();
    EXPECT_EQ(menus, 1);
}

// On the home page the grid in the header is only its symbol; inside a
// page (Keep Awake, for one) it is the way home: it explains itself when
// the pointer rests on it, and a click shows all features again.
TEST_F(HubIslandTest, TheGridInTheHeaderLeadsHomeFromAPage) {
    showHub();
    EXPECT_FALSE(frame("hub-all-features"));
    // The page is changed through the state, with no new showHub(), so this also checks that the
    // hosted header follows it.
    state.page = HubState::Page::awake;
    settle();
    scene->renderNow();
    const auto grid = frame("hub-all-features");
    ASSERT_TRUE(grid);
    const auto search = frame("hub-search");
    ASSERT_TRUE(search);
    EXPECT_LT(grid->maxX(), search->x);
    std::optional<std::string> tip;
    scene->pointer().onTooltip = [&](const std::optional<ui::PointerDispatcher::Tooltip>& t) {
        // An empty value is ignored, so tip keeps the last text shown even if the tooltip is
        // hidden again before the check.
        if (t) tip = t->text;
    };
    const ui::Point mid{grid->midX(), grid->midY()};
    scene->pointer().moved(mid);
    // The tooltip appears after the pointer has rested, so the virtual clock is moved on with the
    // pointer still; no real time passes.
    loop.advance(rt::seconds(1.1));
    EXPECT_EQ(tip, "Tüm Özellikler");
    scene->pointer().pressed(mid);
    scene->pointer().released(mid);
    settle();
    EXPECT_EQ(state.page.value(), HubState::Page::home);
    scene->renderNow();
    EXPECT_FALSE(frame("hub-all-features"));
}

TEST_F(HubIslandTest, FrameMeasuresItselfIntoTheState) {
    showHub();
    EXPECT_EQ(state.viewportHeight, 228);
    EXPECT_EQ(state.pageWidth, 316);
    EXPECT_EQ(state.tabCount, 3);
    EXPECT_EQ(state.lowerHeaderHeight, 46);
    // The empty notice of the first tab is the measured page.
    ASSERT_TRUE(state.pageHeights.contains(0));
    EXPECT_GT(state.pageHeights[0], 20);
    // The lower area is its 46-point header plus the measured page: a notice 60 points tall would
    // give 106.
    EXPECT_EQ(state.lowerHeight, 46 + state.pageHeights[0]);

    // The home section is exactly one viewport, its chevron at the bottom;
    // the lower area starts 6 points below.
    const auto home = frame("hub-home");
    const auto down = frame("hub-chevron-down");
    const auto up = frame("hub-chevron-up");
    ASSERT_TRUE(home && down && up);
    EXPECT_EQ(home->height, 228);
    EXPECT_EQ(down->maxY(), home->maxY());
    EXPECT_EQ(down->height, 12);
    EXPECT_EQ(up->y, home->maxY() + 6);
    // The tab's centre is expected 17 points below the up chevron's bottom edge, give or take half
    // a point.
    EXPECT_NEAR(frame("hub-tab-0")->midY(), up->maxY() + 6 + 11, 0.5);
}

TEST_F(HubIslandTest, ScrollingMovesTheContentWithoutLayingItOutAgain) {
    // At scale 2 a pixel is half a point wide, so the 0.5 steps of the scan below do not jump over
    // pixels.
    showHub(2);
    const auto up = *frame("hub-chevron-up");
    const double offset = state.homeOffset();
    // Something drawn (the grey chevron) inside a rectangle of the image.
    auto drawn = [this](ui::Rect r) {
        for (double x = r.x; x < r.maxX(); x += 0.5)
            for (double y = r.y; y < r.maxY(); y += 0.5)
                if (uitest::pixelAt(scene->image(), x, y).red() > 60) return true;
        return false;
    };
    // Where the chevron should appear once scrolled: drawing moves up by the offset, so a chevron
    // laid out at 270 with an offset of 234 is looked for at 36.
    const ui::Rect shown{up.x, up.y - offset, up.width, up.height};
    // Checked before scrolling as well, so that the later hit cannot come from something that was
    // there all along.
    EXPECT_FALSE(drawn(shown));
    scrollTo(offset);
    // Offsets move the drawing; the laid-out frames stay.
    EXPECT_EQ(frame("hub-chevron-up")->y, up.y);
    EXPECT_TRUE(drawn(shown));
}

TEST_F(HubIslandTest, ClearButtonOnlyWithNotifications) {
    showHub();
    EXPECT_FALSE(frame("hub-clear"));
    state.notifications = std::vector<Item>{item(3, "A")};
    settle();
    scene->renderNow();
    EXPECT_TRUE(frame("hub-clear"));
    state.select(2);  // the data tab has no clear button without data usage
    settle();
    scene->renderNow();
    EXPECT_FALSE(frame("hub-clear"));
}

TEST_F(HubIslandTest, BatteryBadgeColourAndText) {
    struct Case {
        const char* name;
        devices::BatterySnapshot snapshot;
        const char* text;
        ui::Color color;
    };
    auto snap = [](bool has, int percent, bool ac, bool lowPower) {
        devices::BatterySnapshot s;
        s.hasBattery = has;
        s.percent = percent;
        s.onAC = ac;
        s.lowPowerMode = lowPower;
        return s;
    };
    for (const Case& c :
         {Case{"noBattery", snap(false, 0, true, false), "—", ui::Color::green},
          Case{"twentyIsRed", snap(true, 20, false, false), "%20", ui::Color::red},
          Case{"twentyOneIsWhite", snap(true, 21, false, false), "%21", ui::Color::white},
          Case{"lowPowerYellow", snap(true, 50, true, true), "%50", ui::Color::yellow}}) {
        SCOPED_TRACE(c.name);
        battery.snapshot = c.snapshot;
        a = activity();
        host([this] { return a.trailing; }, {120, 22}, {.scale = 2});
        EXPECT_TRUE(shownKeys().contains(textKey(c.text)));
        const auto badge = frame("hub-battery");
        ASSERT_TRUE(badge);
        // Mostly transparent pixels, such as the soft edges of glyphs, are left out by the alpha
        // limit; each channel may then be off by less than a tenth of its full range.
        auto near = [](const QColor& p, const ui::Rgba& want) {
            return p.alpha() > 200 && std::abs(p.redF() - want.r) < 0.1 &&
                   std::abs(p.greenF() - want.g) < 0.1 && std::abs(p.blueF() - want.b) < 0.1;
        };
        bool found = false;
        for (double x = badge->x; x < badge->maxX() && !found; x += 0.5)
            for (double y = badge->y; y < badge->maxY() && !found; y += 0.5) {
                const QColor p = uitest::pixelAt(scene->image(), x, y);
                // This host sets no colour scheme, so the colour is accepted as either scheme
                // resolves it.
                found = near(p, c.color.resolve(ui::ColorScheme::light)) ||
                        near(p, c.color.resolve(ui::ColorScheme::dark));
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(HubIslandTest, PluggedPagesShowAndGoBackHome) {
    // Has to come before showHub(), which decides whether the timers and the calendar go into the
    // sources.
    withPages = true;
    calendar.overridden = true;
    calendar.access = focus::CalendarMonitor::Access::granted;
    showHub(2);
    EXPECT_TRUE(frame("calendar-tile-open"));
    snapshot("home-with-calendar.png");
    for (auto [page, name] : std::vector<std::pair<HubState::Page, const char*>>{
             {HubState::Page::timer, "page-timer.png"},
             {HubState::Page::audio, "page-audio.png"}}) {
        state.page = page;
        settle();
        // A change of page brings a transition; a second of virtual time passes before the picture
        // is taken.
        loop.advance(std::chrono::seconds(1));
        scene->renderNow();
        EXPECT_TRUE(frame(std::string("hub-page-") + pageName(page))) << name;
        snapshot(name);
        // Going home between the pages makes each one open from the home page, not from the page
        // before it.
        state.page = HubState::Page::home;
        settle();
        loop.advance(std::chrono::seconds(1));
    }
    // Without the focus and shelf models those pages stay empty.
    state.page = HubState::Page::focus;
    settle();
    scene->renderNow();
    EXPECT_FALSE(frame("hub-page-focus"));
}

// The update row stands above the notifications while an update is on its
// way, and takes no space otherwise.
TEST_F(HubIslandTest, NotificationsSectionShowsTheUpdateRowFirst) {
    statusitem::UpdateFlow flow;
    updateFlow = &flow;
    flow.version = std::string("2.4");
    flow.items = std::vector<statusitem::WhatsNewItem>{{"star", "Şarkı sözleri", "", ""}};
    flow.phase = statusitem::UpdateFlow::Phase{statusitem::UpdateFlow::Kind::found, ""};
    showHub(2);
    scrollTo(state.homeOffset());
    const auto row = frame("hub-update-row");
    const auto notice = frame("hub-notice-empty");
    ASSERT_TRUE(row);
    ASSERT_TRUE(notice);
    EXPECT_LT(row->maxY(), notice->y + 1);
    EXPECT_EQ(row->height, 42);
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "updates", "hub-notifications-found.png"));

    // A default phase stands for no update. The flow itself stays attached, so the hosted hub has
    // to drop the row by itself.
    flow.phase = statusitem::UpdateFlow::Phase{};
    settle();
    scene->renderNow();
    EXPECT_FALSE(frame("hub-update-row"));
    // The notice's place with an idle flow is compared below with its place in a hub that has no
    // flow at all. Equal positions show that the idle row leaves no gap behind.
    const double idleY = frame("hub-notice-empty")->y;
    updateFlow = nullptr;
    showHub();
    scrollTo(state.homeOffset());
    EXPECT_NEAR(frame("hub-notice-empty")->y, idleY, 0.01);
}

TEST_F(HubIslandTest, AChangeOfPageSagsTheHubInTheGlassLookOnly) {
    struct Row {
        const char* name;
        std::string theme;
        bool sags;
    };
    services.system.setOperatingSystemVersion({26, 0, 0});
    for (const Row& row : {Row{"glass", "glass", true}, Row{"classic", "classic", false}}) {
        SCOPED_TRACE(row.name);
        // The setting is static and outlives this fixture, so it is put back after the loop;
        // otherwise later tests in the same process would draw in the last row's look.
        island::IslandTheme::setting = row.theme;
        showHub();
        // Where the grey down chevron is drawn: the mean row of its ink.
        const auto chevron = *frame("hub-chevron-down");
        // Averages the y of the bright pixels around the chevron's resting place, from 10 points
        // above it to 40 below, but not past the scene's edge. Equal ink in rows 240, 241 and 242
        // gives 241. Without any ink the result is -1, which is why the resting value is first
        // asserted to be positive.
        auto inkRow = [&] {
            double sum = 0, n = 0;
            const double bottom = std::min(chevron.maxY() + 40, scene->size().height);
            for (double y = chevron.y - 10; y < bottom; y += 1)
                for (double x = chevron.x; x < chevron.maxX(); x += 1)
                    if (uitest::pixelAt(scene->image(), x, y, 1).red() > 60) sum += y, ++n;
            return n > 0 ? sum / n : -1.0;
        };
        const double rest = inkRow();
        ASSERT_GT(rest, 0);
        // Only the trigger moves (a page change moves it too, but brings a
        // transition of its own).
        const double t0 = rt::toSeconds(loop.now() - start);
        state.droplet = *state.droplet + 1;
        settle();
        at(t0 + 0.18);
        // Both sides are booleans, so one line serves both looks. With a rest of 250, ink at 262
        // is 12 points lower and passes for glass; in the classic look the shift must not be more
        // than 8.
        EXPECT_EQ(inkRow() - rest > 8, row.sags) << inkRow() << " vs " << rest;
        at(t0 + 2);
        EXPECT_NEAR(inkRow(), rest, 1.0);  // back within a pixel of its rest
    }
    island::IslandTheme::setting = "system";
}

TEST_F(HubIslandTest, NotificationsSectionShowsNoticeOrRows) {
    showHub(2);
    snapshot("home.png");
    scrollTo(state.homeOffset());
    EXPECT_TRUE(frame("hub-notice-empty"));
    snapshot("notifications-empty.png");

    // Unreadable wins even over items left from an earlier read.
    state.notifications = std::vector<Item>{item(1, "Eski")};
    state.notificationsReadable = false;
    settle();
    scene->renderNow();
    EXPECT_TRUE(frame("hub-notice-access"));
    EXPECT_FALSE(frame("hub-notice-empty"));
    EXPECT_TRUE(shownKeys().contains(textKey("Aç")));
    EXPECT_TRUE(shownKeys().contains(symbolKey("lock.fill")));
    snapshot("notifications-no-access.png");

    state.notificationsReadable = true;
    state.notifications = std::vector<Item>{item(3, "Ayşe", "Toplantı", "Saat 3'te mi?"),
                                            item(2, "Mehmet", "", "Tamam"), item(1, "Sistem")};
    settle();
    scene->renderNow();
    auto keys = shownKeys();
    EXPECT_FALSE(frame("hub-notice-access"));
    // A row joins subtitle and body with a dash; the third item has neither, and Mehmet's has just
    // a body.
    EXPECT_TRUE(keys.contains(textKey("Toplantı — Saat 3'te mi?")));
    EXPECT_TRUE(keys.contains(textKey("15 dk önce")));
    snapshot("notifications-rows.png");

    // Content hidden: the sender's name and "Yeni bildirim".
    state.showNotificationContent = false;
    // The list is written back unchanged after the flag is set, so a redraw caused by this write
    // already finds the content hidden.
    state.notifications = *state.notifications;
    settle();
    scene->renderNow();
    keys = shownKeys();
    EXPECT_TRUE(keys.contains(textKey("Yeni bildirim")));
    EXPECT_TRUE(keys.contains(textKey("com.example.chat")));
    // The title counts as content too: with it hidden, the row names the sender by the bundle id,
    // and the title must be gone from the layout.
    EXPECT_FALSE(keys.contains(textKey("Ayşe")));
}

TEST(HubNotificationRow, TextsOfARow) {
    struct Case {
        const char* name;
        Item item;
        bool showContent;
        const char* title;
        const char* message;
        const char* tooltip;
    };
    for (const Case& c : {
             // With neither subtitle nor body the message falls back to the title, so the tooltip
             // holds the same word on both of its lines.
             Case{"titleOnly", item(1, "Merhaba"), true, "Merhaba", "Merhaba", "Merhaba\nMerhaba"},
             Case{"subtitleAndBody", item(1, "T", "Alt", "Gövde"), true, "T", "Alt — Gövde",
                  "T\nAlt — Gövde"},
             Case{"bodyOnly", item(1, "T", "", "Gövde"), true, "T", "Gövde", "T\nGövde"},
             Case{"emptyTitleShowsTheApp", item(1, "", "", "Gövde"), true, "com.example.chat",
                  "Gövde", "Gövde"},
             Case{"hiddenContent", item(1, "T", "Alt", "Gövde"), false, "com.example.chat",
                  "Alt — Gövde", ""},
         }) {
        SCOPED_TRACE(c.name);
        HubNotificationRow row{c.item, c.showContent, [] {}};
        EXPECT_EQ(row.title(), c.title);
        EXPECT_EQ(row.message(), c.message);
        EXPECT_EQ(row.tooltip(), c.tooltip);
    }
}

TEST(HubSectionHeader, UppercasesWithoutTheTurkishDottedCapital) {
    // The header keeps its title as given; the capitals asserted below appear in the laid-out
    // text, so code that reads the field still gets the original spelling.
    EXPECT_EQ(HubSectionHeader{"Bildirimler"}.title, "Bildirimler");
    uitest::SceneFixture f;
    f.host([] { return HubSectionHeader{"Bildirimler"}; }, {300, 22});
    std::set<uint64_t> keys;
    collectKeys(f.scene->layout()->root(), keys);
    // Turkish rules would turn each i into a dotted capital İ; the header is expected to show a
    // plain I.
    EXPECT_TRUE(keys.contains(textKey("BILDIRIMLER")));
}

}  // namespace
}  // namespace hub
