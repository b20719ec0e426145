// The hub's calendar tile and Focus page.
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/CalendarIsland.h"
#include "focus/FocusForms.h"
#include "focus/HubCalendarTile.h"
#include "focus/HubFocusPage.h"
#include "island/IslandTheme.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"

namespace focus {
namespace {

using namespace std::chrono_literals;
using Access = CalendarMonitor::Access;

// The tile and page get callbacks that write to steps, so a test can check what happened and in
// which order. Monitors are declared after the simulated services they are built on.
class HubFocusViewsTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override { services.useTurkish(); }

    // Times are relative to the loop's own clock, so a negative offset gives an event already
    // running: -10min started ten minutes ago and ends in fifty.
    CalendarMonitor::Event event(rt::Duration fromNow, bool withMeeting) {
        CalendarMonitor::Event e;
        e.eventIdentifier = "ev";
        e.title = "Tasarım incelemesi";
        e.start = loop.wallNow() + fromNow;
        e.end = e.start + 1h;
        e.id = CalendarMonitor::eventID("ev", e.start);
        e.color = ui::Color::purple;
        if (withMeeting)
            e.meeting =
                CalendarMonitor::Meeting{"Google Meet", "https://meet.google.com/abc-defg-hij"};
        return e;
    }
    // Puts the monitor in a given state without asking the calendar. Leaving out events clears
    // those of an earlier call.
    void show(Access access, std::vector<CalendarMonitor::Event> events = {}) {
        monitor.overridden = true;
        monitor.access = access;
        monitor.events = std::move(events);
    }
    // Presses and releases at the centre of the tagged view, then lets the scene settle so that
    // handlers have run. An unknown tag fails with its name, but the assertion leaves just this
    // helper.
    void click(const char* tag) {
        const auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed({f->midX(), f->midY()});
        scene->pointer().released({f->midX(), f->midY()});
        settle();
    }
    // The close step notes how many workspace calls came before it. That makes the order visible:
    // "close after 0" means the hub closed before anything was opened, "close after 1" means
    // afterwards.
    HubCalendarTile tile() {
        return HubCalendarTile{
            monitor,
            [this] { steps.push_back("close after " + std::to_string(workspace.calls().size())); },
            workspace, true};
    }
    // Chips, closing and the guide each leave their own step, while settings pages opened by the
    // page show up in workspace.
    HubFocusPage page() {
        return HubFocusPage{
            [] {},
            focusMonitor,
            [this] { steps.push_back("close"); },
            [this](const FocusMonitor::Mode& m) { steps.push_back("toggle " + m.id); },
            {ui::GridItem::flexible(10).withSpacing(6), ui::GridItem::flexible(10)},
            ax,
            workspace,
            [this] { steps.push_back("guide"); }};
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    platform::SimCalendar calendar{loop};
    CalendarMonitor monitor{loop, calendar};
    platform::SimAccessibility ax{loop};
    FocusMonitor focusMonitor{loop, services.home.path()};
    std::vector<std::string> steps;
};

TEST_F(HubFocusViewsTest, TileLineFollowsAccessAndTime) {
    const auto now = loop.wallNow();
    show(Access::notDetermined);
    // Without an event the access state alone picks the line.
    EXPECT_EQ(tile().subtitle(std::nullopt, now), "İzin vermek için tıkla");
    show(Access::denied);
    EXPECT_EQ(tile().subtitle(std::nullopt, now), "Takvim izni kapalı");
    show(Access::granted);
    EXPECT_EQ(tile().subtitle(std::nullopt, now), "Önümüzdeki 24 saatte etkinlik yok");
    const auto soon = event(90s, false);
    // 90 s is one and a half minutes and reads as 2 dk, so a started minute is not dropped.
    EXPECT_EQ(tile().subtitle(soon, now), CalendarIsland::clockTime(soon.start) + " · 2 dk sonra");
    const auto running = event(-10min, false);
    // A running event shows its end time in place of a countdown.
    EXPECT_EQ(tile().subtitle(running, now),
              "Sürüyor · bitiş " + CalendarIsland::clockTime(running.end));
}

TEST_F(HubFocusViewsTest, TileClosesTheHubFirstAndJoinsBeforeClosing) {
    show(Access::denied);
    host([&] { return tile().body().frame(330, 40); }, {330, 40});
    click("calendar-tile-open");
    // Opening leaves the hub for another app, so the hub closes first and the privacy page
    // follows.
    EXPECT_EQ(steps, (std::vector<std::string>{"close after 0"}));
    EXPECT_EQ(workspace.calls().at(0).arguments[0], HubCalendarTile::calendarPrivacy);

    steps.clear();
    // Restarts the count used by the close step; with the earlier call kept, the next step would
    // read "close after 2".
    workspace.clearCalls();
    show(Access::granted, {event(5min, true)});
    host([&] { return tile().body().frame(330, 40); }, {330, 40});
    click("calendar-tile-join");
    // Joining goes the other way round: the link is opened first, then the hub closes.
    EXPECT_EQ(steps, (std::vector<std::string>{"close after 1"}));
    EXPECT_EQ(workspace.calls().at(0).arguments[0], "https://meet.google.com/abc-defg-hij");

    // Without a meeting there is no join button.
    show(Access::granted, {event(5min, false)});
    host([&] { return tile().body().frame(330, 40); }, {330, 40});
    EXPECT_FALSE(frame("calendar-tile-join"));
    // With no join button the open area takes nearly the full 330 points.
    EXPECT_GT(frame("calendar-tile-open")->width, 300);

    // Not decided yet: the click asks for access.
    show(Access::notDetermined);
    // Lifts the override set by show(), so that open() reaches the simulated calendar.
    monitor.overridden = false;
    calendar.setAnswer(std::nullopt);
    tile().open(std::nullopt);
    // The counter covers the whole test, so 1 also shows that the denied and granted tiles clicked
    // above asked nothing.
    EXPECT_EQ(calendar.accessQuestions(), 1);
}

TEST_F(HubFocusViewsTest, PageShowsSixChipsWhenTrustedAndThePromptWhenNot) {
    std::vector<FocusMonitor::Mode> modes;
    // Seven modes, one more than the page has room for.
    for (const char* id :
         {"com.apple.donotdisturb.mode.default", "com.apple.focus.reduce-interruptions",
          "com.apple.sleep.sleep-mode", "com.apple.focus.work", "com.apple.focus.personal",
          "com.apple.focus.reading", "com.apple.focus.gaming"})
        modes.push_back(FocusMonitor::mode(id, nullptr, {true}));
    focusMonitor.modes = modes;
    // Denied access is what brings up the full disk access row clicked below; the chips need just
    // the accessibility trust.
    focusMonitor.access = FocusMonitor::Access::denied;
    ax.setTrusted(true);
    host([&] { return page().body().frame(330, 200, ui::Alignment::top); }, {330, 200});
    // Indexes 0 to 5 get a chip; the seventh mode, gaming, must not.
    for (size_t i = 0; i < modes.size(); ++i)
        EXPECT_EQ(frame("focus-chip-" + modes[i].id).has_value(), i < 6) << i;
    click("focus-chip-com.apple.focus.work");
    click("focus-full-disk-access");
    // Toggling a mode leaves the hub open. The disk access row closes it and then starts the
    // guide, besides opening the settings page.
    EXPECT_EQ(steps, (std::vector<std::string>{"toggle com.apple.focus.work", "close", "guide"}));
    EXPECT_EQ(workspace.calls().at(0).arguments[0],
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    steps.clear();
    ax.setTrusted(false);
    // Hosted again so that the page is built with the changed trust.
    host([&] { return page().body().frame(330, 200, ui::Alignment::top); }, {330, 200});
    // Without accessibility trust the chips give way to the allow button, which closes the hub and
    // raises the system prompt once.
    EXPECT_FALSE(frame("focus-chip-com.apple.focus.work"));
    click("focus-allow");
    EXPECT_EQ(steps, (std::vector<std::string>{"close"}));
    EXPECT_EQ(ax.prompts(), 1);
}

TEST_F(HubFocusViewsTest, Snapshots) {
    // Twelve points of padding on both sides turn the 354 wide frame into the 330 points that the
    // other tests give the views.
    auto onHub = [](ui::View v, double height) {
        return focustest::onIsland(
            v.padding(12).frame(354, height, ui::Alignment::top).background(ui::Color::black));
    };
    struct TileShot {
        const char* file;
        Access access;
        std::vector<CalendarMonitor::Event> events;
    };
    // One picture for each kind of line the tile can show: asking for access, nothing planned, a
    // meeting to join and an event under way.
    for (const auto& shot :
         {TileShot{"hub-calendar-tile-no-access.png", Access::notDetermined, {}},
          TileShot{"hub-calendar-tile-none.png", Access::granted, {}},
          TileShot{"hub-calendar-tile-meeting.png", Access::granted, {event(12min, true)}},
          TileShot{"hub-calendar-tile-running.png", Access::granted, {event(-10min, false)}}}) {
        show(shot.access, shot.events);
        host([&] { return onHub(tile().body(), 64); }, {354, 64}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", shot.file)) << shot.file;
    }

    focusMonitor.modes = std::vector<FocusMonitor::Mode>{
        FocusMonitor::mode("com.apple.donotdisturb.mode.default", nullptr, {true}),
        FocusMonitor::mode("com.apple.sleep.sleep-mode", nullptr, {true}),
        FocusMonitor::mode("com.apple.focus.work", nullptr, {true}),
        FocusMonitor::mode("com.apple.focus.personal", nullptr, {true})};
    // Index 2 is the work mode, so its chip is drawn as the active one.
    focusMonitor.active = focusMonitor.modes->at(2);
    focusMonitor.access = FocusMonitor::Access::granted;
    ax.setTrusted(true);
    host([&] { return onHub(page().body(), 150); }, {354, 150}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", "hub-focus-page.png"));
    // Modes and trust stay as they were, so the two pictures differ just by what missing disk
    // access changes.
    focusMonitor.access = FocusMonitor::Access::denied;
    host([&] { return onHub(page().body(), 150); }, {354, 150}, {.scale = 2});
    EXPECT_TRUE(
        testsupport::saveSnapshot(scene->image(), "focus", "hub-focus-page-no-disk-access.png"));
    // Disk access is still denied here; the missing trust decides what the page shows.
    ax.setTrusted(false);
    host([&] { return onHub(page().body(), 150); }, {354, 150}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", "hub-focus-page-untrusted.png"));
}

// The active chip's circle: the mode's colour in the classic look, a
// white-tinted glass circle in the glass look.
TEST_F(HubFocusViewsTest, ChipsInBothLooks) {
    focusMonitor.modes = std::vector<FocusMonitor::Mode>{
        FocusMonitor::mode("com.apple.donotdisturb.mode.default", nullptr, {true}),
        FocusMonitor::mode("com.apple.sleep.sleep-mode", nullptr, {true}),
        FocusMonitor::mode("com.apple.focus.work", nullptr, {true}),
        FocusMonitor::mode("com.apple.focus.personal", nullptr, {true})};
    focusMonitor.active = focusMonitor.modes->at(2);
    focusMonitor.access = FocusMonitor::Access::granted;
    ax.setTrusted(true);
    for (const char* theme : {"classic", "glass"}) {
        SCOPED_TRACE(theme);
        // The theme is a shared setting that the views read while drawing, so it has to be set
        // before the scene is hosted.
        island::IslandTheme::setting = theme;
        host([&] {
            return focustest::onIsland(page().body().padding(12).frame(354, 150, ui::Alignment::top)
                                           .background(ui::Color::black));
        },
             {354, 150}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus",
                                              std::string("hub-focus-page-") + theme + ".png"));
        // The sample below lies 17 points in from the chip's left edge and 9 above its middle. A
        // change to the chip's padding or circle size can move it off the circle.
        const auto chip = frame("focus-chip-com.apple.focus.work");
        ASSERT_TRUE(chip);
        // Inside the circle, above the glyph.
        const QColor circle = uitest::pixelAt(scene->image(), chip->x + 6 + 11, chip->midY() - 9);
        // Saturation runs from 0 to 255. The gap between 60 and 120 leaves room for blending while
        // still keeping a near-white circle apart from a coloured one.
        if (std::string(theme) == "glass")
            EXPECT_LT(circle.hslSaturation(), 60) << "white glass, not the mode's colour";
        else
            EXPECT_GT(circle.hslSaturation(), 120) << "the mode's colour";
    }
    // The setting outlives this test, so without this later tests in the same process would draw
    // in the glass look.
    island::IslandTheme::setting = "system";
}

}  // namespace
}  // namespace focus
