// The next meeting and Focus changes on the island, and switching a Focus.
#include "IslandControllerFixture.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusFiles.h"
#include "focus/FocusToggler.h"
#include "focus/FullDiskAccessHelper.h"
#include "notifications/NotificationDb.h"
#include "ui/hosting/Scene.h"

namespace islandtest {
namespace {

using namespace std::chrono_literals;

class IslandControllerFocusTest : public IslandControllerTest {
protected:
    // The calendar tests run for hours of virtual time; the Full Disk
    // Access guide (offered once, polling every second) has its own tests.
    void SetUp() override {
        // The guide counts as already offered, so make() does not open it here.
        IslandControllerTest::SetUp();
        defaults.standard().set(focus::FullDiskAccessHelper::shownKey, true);
    }
    // The clock starts at 09:00; `at(10, 0)` is that day's 10:00.
    rt::WallTime at(int hour, int minute) const {
        // Hours count from the 09:00 start: at(10, 5) is the start plus one hour and five minutes,
        // and an hour below 9 lies before it.
        return rt::VirtualLoop::defaultWallStart() + std::chrono::hours(hour - 9) +
               std::chrono::minutes(minute);
    }
    void advanceTo(rt::WallTime t) {
        // A time already passed leaves the clock alone, as it cannot go back.
        if (t > loop.wallNow()) loop.advance(t - loop.wallNow());
    }
    std::string addEvent(const std::string& title, rt::WallTime start, rt::WallTime end) {
        platform::CalendarEvent e;
        e.title = title;
        // The title doubles as the identifier, so titles within one test must differ; tests
        // recognise an event by this prefix of calendarShownID().
        e.eventIdentifier = title;
        e.start = start;
        e.end = end;
        return calendar.add(e);
    }
    bool showsCalendar() {
        const auto& ongoing = *model().ongoing;
        return std::any_of(ongoing.begin(), ongoing.end(),
                           [](const auto& a) { return a.id == "calendar"; });
    }
    std::optional<std::string> alertID() {
        const auto& alert = *model().alert;
        return alert ? std::optional<std::string>(alert->id) : std::nullopt;
    }
    // Alerts raised so far, counted as they appear.
    int calendarAlerts = 0;
    rt::Subscription countAlerts() {
        // The sink is also called at once with the current alert, so one raised by make() before
        // the subscription is counted. Counting lasts as long as the caller keeps the returned
        // subscription.
        return model().alert.sink([this](const std::optional<island::IslandActivity>& a) {
            if (a && a->id == "calendar-alert") ++calendarAlerts;
        });
    }
    void useLead(int64_t minutes) {
        setStyle([minutes](app::StatusStyle& s) { s.calendarLeadMinutes = minutes; });
    }
};

// With a 10-minute lead the 10:00 event appears at 09:50 with the first alert, raises the second
// at 10:00 and leaves at 10:05, though it runs until 11:00. The probes stand five seconds off each
// mark, so the test does not hang on the exact moment the controller notices it.
TEST_F(IslandControllerFocusTest, MeetingShowsFromTheLeadTimeWithTwoAlerts) {
    calendar.setAuthorization(platform::CalendarAuthorization::fullAccess);
    addEvent("Planning", at(10, 0), at(11, 0));
    useLead(10);
    make();
    auto sub = countAlerts();
    EXPECT_FALSE(showsCalendar());

    advanceTo(at(9, 50) + 5s);
    EXPECT_TRUE(showsCalendar());
    EXPECT_EQ(alertID(), "calendar-alert");
    EXPECT_EQ(calendarAlerts, 1);
    // The identifier joins the title, the start in seconds and the lead in seconds, here 10 × 60 =
    // 600.0.
    EXPECT_EQ(*controller->calendarShownID(),
              "Planning-" +
                  focus::CalendarMonitor::secondsText(
                      std::chrono::duration<double>(at(10, 0).time_since_epoch()).count()) +
                  "-600.0");

    advanceTo(at(10, 0) + 5s);
    EXPECT_EQ(calendarAlerts, 2);
    advanceTo(at(10, 4) + 55s);
    EXPECT_TRUE(showsCalendar());
    advanceTo(at(10, 5) + 5s);
    EXPECT_FALSE(showsCalendar());
    EXPECT_EQ(calendarAlerts, 2);
}

// The event ends at 10:03, before the five minutes after the start are over, so its end decides. A
// launch at 10:02 has missed both the lead time and the start, yet raises one alert rather than
// two.
TEST_F(IslandControllerFocusTest, EndsWithAnEarlyEndAndStartsLateWithOneAlert) {
    calendar.setAuthorization(platform::CalendarAuthorization::fullAccess);
    addEvent("Short", at(10, 0), at(10, 3));
    useLead(10);
    advanceTo(at(10, 2));  // launched during the event
    make();
    auto sub = countAlerts();
    EXPECT_TRUE(showsCalendar());
    EXPECT_EQ(calendarAlerts, 1);
    advanceTo(at(10, 3) + 5s);
    EXPECT_FALSE(showsCalendar());
    EXPECT_EQ(calendarAlerts, 1);
}

// With a lead of 5 minutes both events, at 09:02 and 09:03, are already due at 09:00. The earlier
// one is shown first, and dismissing it brings up the other without any time passing.
TEST_F(IslandControllerFocusTest, DismissingHidesTheEventForGoodAndShowsTheNext) {
    calendar.setAuthorization(platform::CalendarAuthorization::fullAccess);
    addEvent("First", at(9, 2), at(10, 0));
    addEvent("Second", at(9, 3), at(10, 0));
    useLead(5);
    make();
    ASSERT_EQ(alertID(), "calendar-alert");
    ASSERT_TRUE(controller->calendarShownID()->starts_with("First-"));

    controller->dismissCalendarEvent();
    EXPECT_TRUE(controller->suppressHover());
    EXPECT_FALSE(*model().isPinned);
    ASSERT_TRUE(controller->calendarShownID());
    EXPECT_TRUE(controller->calendarShownID()->starts_with("Second-"));
    controller->dismissCalendarEvent();
    EXPECT_FALSE(showsCalendar());
    EXPECT_NE(alertID(), "calendar-alert");
    advanceTo(at(9, 4));
    EXPECT_FALSE(showsCalendar());
}

TEST_F(IslandControllerFocusTest, NoAccessOrSwitchedOffRemovesTheActivityAndItsAlert) {
    calendar.setAuthorization(platform::CalendarAuthorization::fullAccess);
    addEvent("Soon", at(9, 3), at(10, 0));
    make();
    ASSERT_TRUE(showsCalendar());
    setStyle([](app::StatusStyle& s) { s.islandCalendar = false; });
    EXPECT_FALSE(showsCalendar());
    EXPECT_NE(alertID(), "calendar-alert");

    setStyle([](app::StatusStyle& s) { s.islandCalendar = true; });
    EXPECT_TRUE(showsCalendar());
    calendar.setAuthorization(platform::CalendarAuthorization::denied);
    // A withdrawn permission is given 30 s to be noticed, whereas the setting works within
    // setStyle's millisecond. At about 09:00:30 the event is still ahead, so it cannot have left
    // by ending.
    advanceTo(loop.wallNow() + 30s);
    EXPECT_FALSE(showsCalendar());
}

class IslandControllerFocusModesTest : public IslandControllerFocusTest {
protected:
    void SetUp() override {
        IslandControllerFocusTest::SetUp();
        // Undoes the parent's setting, so this must come after its SetUp; the guide can then be
        // offered again.
        defaults.standard().set(focus::FullDiskAccessHelper::shownKey, false);
        files.writeConfigurations(
            focustest::configurations({focustest::configuration(kWork, "Work")}));
    }
    void setActive(std::optional<std::string> id) {
        // nullopt writes a file without records, which means no active Focus; with no file at all
        // the monitor reports access denied. The rising stamp gives each record a higher value
        // than the one before.
        files.writeAssertions(id ? focustest::assertions({focustest::record(*id, ++stamp)})
                                 : focustest::assertions({}));
    }
    // Lets the monitor read the files (on its worker) and apply the result.
    void readFocus() {
        controller->focus().recheck();
        // Waits for the result rather than for a span of virtual time, which says nothing about
        // when a worker finishes. A failed ASSERT leaves only this helper, and the test goes on.
        ASSERT_TRUE(loop.runUntil([&] { return !controller->focus().reading(); }));
    }
    static constexpr const char* kWork = "com.apple.focus.work";
    focustest::FocusFiles files{home.path()};
    double stamp = 0;
};

TEST_F(IslandControllerFocusModesTest, ChangesAlertAndTheHoverCardReplacesTheBatteryCard) {
    setActive(std::nullopt);
    setStyle([](app::StatusStyle& s) { s.islandDuration = 5; });
    make();
    readFocus();
    ASSERT_TRUE(model().fallback);
    EXPECT_EQ(model().fallback->id, "battery-status");

    setActive(kWork);
    readFocus();
    ASSERT_TRUE(alertID());
    EXPECT_EQ(*alertID(), "focus-com.apple.focus.work-true");
    EXPECT_EQ(model().fallback->id, "focus-hover-com.apple.focus.work");
    // The alert for a Focus switched on follows islandDuration: at 4.9 s it shows, at 5.1 s it is
    // gone.
    advance(4.9);
    EXPECT_TRUE(alertID());
    advance(0.2);
    EXPECT_FALSE(alertID());

    setActive(std::nullopt);
    readFocus();
    EXPECT_EQ(*alertID(), "focus-com.apple.focus.work-false");
    // The alert for a Focus switched off is shorter and does not wait for the 5 s set above.
    advance(2.05);
    EXPECT_FALSE(alertID());
    EXPECT_EQ(model().fallback->id, "battery-status");

    // Switched off: no alerts, the battery card.
    setStyle([](app::StatusStyle& s) { s.islandFocus = false; });
    setActive(kWork);
    readFocus();
    EXPECT_FALSE(alertID());
    EXPECT_EQ(model().fallback->id, "battery-status");
}

TEST_F(IslandControllerFocusModesTest, AToggleThatFindsNothingOpensTheFocusSettings) {
    setActive(std::nullopt);
    make();
    readFocus();
    // Forgets the calls made at launch, so that only the toggle can satisfy the wait below.
    workspace.clearCalls();
    const auto mode = controller->focus().modes->at(0);
    std::optional<focus::FocusToggler::Outcome> done;
    controller->toggleFocus(mode);
    ASSERT_TRUE(loop.runUntil([&] {
        const auto& calls = workspace.calls();
        return std::any_of(calls.begin(), calls.end(), [](const auto& c) {
            return c.arguments.at(0) ==
                   "x-apple.systempreferences:com.apple.Focus-Settings.extension";
        });
    }));
    EXPECT_FALSE(alertID());
}

TEST_F(IslandControllerFocusModesTest, MissingAccessOffersTheGuideOnceAndAGrantRereads) {
    make();
    readFocus();  // no assertion file: no access
    EXPECT_EQ(*controller->focus().access, focus::FocusMonitor::Access::denied);
    EXPECT_TRUE(controller->fullDiskAccess().isOpen());
    // The key is set once the guide has been offered, which keeps later launches from offering it
    // again.
    EXPECT_EQ(defaults.standard().boolean(focus::FullDiskAccessHelper::shownKey), true);
    const auto& calls = workspace.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) {
        return c.arguments.at(0) ==
               "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    }));

    // Access comes: the guide's poll sees it, and both monitors read again
    // at once (the notification poll alone would come half a second later).
    EXPECT_EQ(*controller->notifications().access,
              notifications::NotificationMonitor::Access::denied);
    testsupport::NotificationDb db(testsupport::NotificationDb::pathUnder(home.path()));
    setActive(kWork);
    advance(1);
    EXPECT_EQ(*controller->fullDiskAccess().status, focus::FullDiskAccessHelper::Status::granted);
    EXPECT_EQ(*controller->notifications().access,
              notifications::NotificationMonitor::Access::granted);
    ASSERT_TRUE(loop.runUntil([&] { return !controller->focus().reading(); }));
    EXPECT_EQ(*controller->focus().access, focus::FocusMonitor::Access::granted);
}

TEST_F(IslandControllerFocusModesTest, TheGuidesRestartHintRelaunchesAndTheHubOpensTheGuide) {
    // With an assertion file in place access is granted at launch, so the guide is not offered by
    // itself and the button alone must open it.
    setActive(kWork);
    make();
    readFocus();
    int relaunches = 0;
    // A counter stands in for the restart, so the tap can be checked without leaving the test.
    controller->relaunch = [&] { ++relaunches; };
    controller->toggleHub();
    workspace.clearCalls();
    // The hub's Full Disk Access notice: the hub closes, guide and pane open.
    auto& state = controller->hubState();
    state.notificationsReadable = false;
    // The lambda keeps its own copy of the hub activity, because the button press empties
    // model().hub while this scene is still alive.
    ui::Scene hub(loop, [a = **model().hub] { return a.expanded; }, {380, 228}, {.scale = 1});
    hub.renderNow();
    loop.runPending();
    state.scroll(state.homeOffset());  // down to the lower sections
    hub.renderNow();
    const auto button = hub.layout()->frame("hub-notice-button");
    ASSERT_TRUE(button);
    // The layout gives positions in the unscrolled content, so the scroll offset is taken off to
    // get the point on screen.
    const ui::Point at{button->midX(), button->midY() - *state.motion.scrollOffset};
    hub.pointer().pressed(at);
    hub.pointer().released(at);
    loop.runPending();
    EXPECT_FALSE(model().hub->has_value());
    EXPECT_TRUE(controller->fullDiskAccess().isOpen());
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments.at(0),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    // A tap on the guide's hint restarts the application.
    ui::Scene guide(loop, [this] { return controller->fullDiskAccess().view(); },
                    {focus::FullDiskAccessHelper::width, focus::FullDiskAccessHelper::height},
                    {.scale = 1});
    guide.renderNow();
    const auto hint = guide.layout()->frame("fda-relaunch");
    ASSERT_TRUE(hint);
    guide.pointer().pressed({hint->midX(), hint->midY()});
    guide.pointer().released({hint->midX(), hint->midY()});
    loop.runPending();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(IslandControllerFocusModesTest, NoNotificationIsShownWhileAFocusIsActive) {
    setActive(kWork);
    make();
    readFocus();
    // Removes any alert left from the launch or the Focus itself, so the check below speaks only
    // for the notification.
    model().clearAlert();
    const notifications::NotificationMonitor::Item item{
        3, "com.example.chat", "Ada", "", "hello", loop.wallNow(), std::nullopt};
    controller->notificationArrived(item, false, nullptr);
    EXPECT_FALSE(alertID());

    setActive(std::nullopt);
    readFocus();
    // The switch-off alert is cleared too, so the identifier read next can only be the
    // notification's.
    model().clearAlert();
    controller->notificationArrived(item, false, nullptr);
    EXPECT_EQ(alertID(), "app-notification");
}

}  // namespace
}  // namespace islandtest
