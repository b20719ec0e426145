/*
 * Checks how calendar events from the platform become the published list of upcoming events. The
 * first tests call the static helpers that find a meeting link, open it and map a platform event.
 * The fixture then runs a whole monitor on a simulated calendar and a virtual clock: events are
 * added to the calendar, start or a refresh reads them, and the tests look at the published list,
 * the access state and the log. The last test puts a calendar file read from disk in the simulated
 * calendar's place.
 */
#include "focus/CalendarMonitor.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "platform/desktop/calendar/IcsCalendar.h"
#include "platform/sim/SimCalendar.h"
#include "rt/Files.h"
#include "support/TestEnv.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace focus {
namespace {

using Access = CalendarMonitor::Access;
using Auth = platform::CalendarAuthorization;
using namespace std::chrono_literals;

// Each row is a single text handed to the search, and the link has to come back exactly as
// written, without the quotes or angle brackets around it.
TEST(CalendarMeeting, EachServiceIsFoundAndLookAlikesAreNot) {
    struct Row {
        const char* name;
        const char* text;
        const char* service;  // nullptr: no meeting
        const char* url;
    };
    // A host matches whole or as a parent domain: us02web.zoom.us counts, while notzoom.us and
    // zoom.us.evil.example do not. The path matters too, as /j/ and /my/ are taken for Zoom but
    // /s/ is not. Capitals do not hinder a match and are kept in the result. Only https links are
    // found.
    const Row rows[] = {
        {"zoom", "Join: https://us02web.zoom.us/j/812345?pwd=ab>", "Zoom",
         "https://us02web.zoom.us/j/812345?pwd=ab"},
        {"zoom bare host", "https://zoom.us/my/room", "Zoom", "https://zoom.us/my/room"},
        {"zoom other path", "https://zoom.us/s/812345", nullptr, nullptr},
        {"zoom look-alike", "https://notzoom.us/j/812345", nullptr, nullptr},
        {"zoom as subdomain of another host", "https://zoom.us.evil.example/j/1", nullptr, nullptr},
        {"meet", "\"https://meet.google.com/abc-defg-hij\"", "Google Meet",
         "https://meet.google.com/abc-defg-hij"},
        {"teams", "<https://teams.microsoft.com/l/meetup-join/19%3a>", "Teams",
         "https://teams.microsoft.com/l/meetup-join/19%3a"},
        {"teams live", "https://teams.live.com/meet/9312", "Teams",
         "https://teams.live.com/meet/9312"},
        {"webex", "https://acme.webex.com/meet/ayse", "Webex", "https://acme.webex.com/meet/ayse"},
        {"webex look-alike", "https://fakewebex.com/meet/ayse", nullptr, nullptr},
        {"facetime", "https://facetime.apple.com/join#v=1&p=AbC", "FaceTime",
         "https://facetime.apple.com/join#v=1&p=AbC"},
        {"slack", "https://app.slack.com/huddle/T01/C02", "Slack",
         "https://app.slack.com/huddle/T01/C02"},
        {"whereby", "'https://whereby.com/team-room'", "Whereby", "https://whereby.com/team-room"},
        {"capitals", "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ", "Google Meet",
         "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ"},
        {"plain http is not opened", "http://zoom.us/j/812345", nullptr, nullptr},
        {"other scheme", "ftp://zoom.us/j/812345", nullptr, nullptr},
        {"nothing", "Room 4, second floor", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        const auto found = CalendarMonitor::meeting({std::string(row.text)});
        if (!row.service) {
            EXPECT_FALSE(found) << row.name << " gave " << (found ? found->url : "");
            // Nothing was to be found, so there is no service or link to compare.
            continue;
        }
        // Stops the test here when nothing was found, because the next lines read through the
        // optional.
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(found->service, row.service) << row.name;
        EXPECT_EQ(found->url, row.url) << row.name;
    }
}

// The texts are searched in the order given, and the first one holding a meeting decides. Only
// within one text does the order of the services count, which is why Zoom wins below although the
// Webex link stands before it.
TEST(CalendarMeeting, TextOrderWinsOverServiceOrderAndTableOrderWithinAText) {
    const std::string teams = "https://teams.microsoft.com/l/x";
    const std::string zoom = "https://zoom.us/j/1";
    const std::string webex = "https://acme.webex.com/m/2";
    // The link field wins over the notes, whatever the services.
    EXPECT_EQ(CalendarMonitor::meeting({teams, std::nullopt, zoom})->service, "Teams");
    // Absent and empty texts are skipped.
    EXPECT_EQ(CalendarMonitor::meeting({std::nullopt, std::string(), zoom})->service, "Zoom");
    // Within one text the earlier row of the table wins.
    EXPECT_EQ(CalendarMonitor::meeting({"first " + webex + " then " + zoom})->service, "Zoom");
    // An http link in the link field does not hide the https one in the notes.
    EXPECT_EQ(
        CalendarMonitor::meeting({std::string("http://zoom.us/j/1"), std::nullopt, webex})->service,
        "Webex");

    // join refuses a link by its scheme and says so by returning false. Both https and Zoom's own
    // zoommtg are passed on, so two calls for three attempts show that the refused link never
    // reached the workspace.
    platform::SimWorkspace workspace;
    EXPECT_FALSE(CalendarMonitor::join(workspace, {"Zoom", "javascript:alert(1)"}));
    EXPECT_TRUE(CalendarMonitor::join(workspace, {"Zoom", "zoommtg://zoom.us/join?confno=1"}));
    EXPECT_TRUE(CalendarMonitor::join(workspace, {"Zoom", zoom}));
    EXPECT_EQ(workspace.calls().size(), 2u);
}

// Maps the same platform event twice, first with most fields left out to see the fallbacks, then
// with them filled in.
TEST(CalendarEventMapping, IdentityTitleLocationAndColour) {
    apptest::AppTestServices services;
    services.useTurkish();
    platform::CalendarEvent e;
    e.calendarItemIdentifier = "item-1";
    e.start = rt::WallTime(std::chrono::seconds(1765900800));
    e.end = e.start + 1h;
    e.location = "  \n Salon 3 \t\n";
    // Without an eventIdentifier the calendar item's identifier is used, without a title the
    // Turkish word for an event, and without a calendar the colour red. White space and line
    // breaks around the location are cut off.
    auto event = CalendarMonitor::makeEvent(e);
    EXPECT_EQ(event.eventIdentifier, "item-1");
    // The id joins the identifier and the start in seconds, so occurrences of a repeating event
    // that share an identifier still differ.
    EXPECT_EQ(event.id, "item-1-1765900800.0");
    EXPECT_EQ(event.title, "Etkinlik");
    EXPECT_EQ(event.location, "Salon 3");
    EXPECT_EQ(event.color, ui::Color::red);

    // Now both identifiers are present, and the event's own one goes before the item's.
    e.eventIdentifier = "series";
    e.title = "Standup";
    // A location of nothing but spaces counts as none, not as an empty text.
    e.location = "   ";
    e.calendar = platform::CalendarInfo{"c", "Work", {0, 0.5, 1}};
    // Half a second must survive in the id, which then ends in .5 where it ended in .0 before.
    e.start += std::chrono::milliseconds(500);
    event = CalendarMonitor::makeEvent(e);
    EXPECT_EQ(event.id, "series-1765900800.5");
    EXPECT_EQ(event.title, "Standup");
    EXPECT_FALSE(event.location);
    EXPECT_EQ(event.color, ui::Color(0, 0.5, 1));

    // The slash, the space and the question mark are percent-encoded; left as they are, the
    // identifier would split the path or begin the query early.
    EXPECT_EQ(CalendarMonitor::showURL("a/b c?d"),
              "ical://ekevent/a%2Fb%20c%3Fd?method=show&options=more");
}

class CalendarMonitorTest : public ::testing::Test {
protected:
    CalendarMonitorTest() { services.useTurkish(); }

    // Times are relative to the virtual clock, and a negative fromNow gives an event that has
    // already begun. The title serves as the identifier too, so events in one test need different
    // titles.
    platform::CalendarEvent event(std::string title, rt::Duration fromNow, rt::Duration length) {
        platform::CalendarEvent e;
        e.title = std::move(title);
        e.eventIdentifier = *e.title;
        e.start = loop.wallNow() + fromNow;
        e.end = e.start + length;
        return e;
    }
    // Keeps the published order, so comparing with a list checks the sorting as well as the
    // selection.
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const auto& e : *monitor.events) list.push_back(e.title);
        return list;
    }

    // First: it installs the process's log services, which `services` replaces.
    testsupport::LogTail log;
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimCalendar calendar{loop};
    // Declared after the loop and the calendar because it is built from both; members are made in
    // the order of their declaration and destroyed in reverse.
    CalendarMonitor monitor{loop, calendar};
};

// One event for each reason to be left out, among others that have to stay.
TEST_F(CalendarMonitorTest, KeepsOnlyEventsTheUserWillAttendSortedStably) {
    calendar.setAuthorization(Auth::fullAccess);
    auto allDay = event("all day", 0min, 24h);
    allDay.allDay = true;
    auto cancelled = event("cancelled", 10min, 30min);
    cancelled.status = platform::CalendarEventStatus::canceled;
    auto declined = event("declined", 20min, 30min);
    // The second field marks the user's own entry. The refusal counts here because it is the
    // user's, whereas in "others only" it is Ali who declined and the event stays.
    declined.attendees = std::vector<platform::CalendarAttendee>{
        {"Ali", false, platform::ParticipantStatus::accepted},
        {"Me", true, platform::ParticipantStatus::declined}};
    auto othersOnly = event("others only", 40min, 30min);
    othersOnly.attendees = std::vector<platform::CalendarAttendee>{
        {"Ali", false, platform::ParticipantStatus::declined}};
    // Added out of order on purpose. "ended" ran from 31 minutes ago to one minute ago and is
    // dropped, while "running" has ten minutes left and stays. The two events at three hours share
    // a start and must keep the order in which they were added.
    for (auto e : {event("later", 2h, 30min), allDay, cancelled, declined,
                   event("ended", -31min, 30min), event("running", -50min, 60min), othersOnly,
                   event("same start A", 3h, 10min), event("same start B", 3h, 20min)})
        calendar.add(e);

    monitor.start();
    EXPECT_EQ(titles(), (std::vector<std::string>{"running", "others only", "later", "same start A",
                                                  "same start B"}));
    EXPECT_EQ(*monitor.access, Access::granted);
}

// Follows the list through its changes by counting how often it is published and which lines reach
// the log.
TEST_F(CalendarMonitorTest, RefreshesOnTimerAndStoreChangesAndLogsCountChanges) {
    calendar.setAuthorization(Auth::fullAccess);
    int published = 0;
    // The sink is called at once with the current value, so the count is 1 before anything has
    // changed.
    auto sub = monitor.events.sink([&](const auto&) { ++published; });
    monitor.start();
    EXPECT_EQ(published, 1);  // the initial value only: an empty list equals the empty one

    calendar.add(event("a", 1h, 30min));  // a store change
    calendar.add(event("b", 2h, 30min));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    // Remembered rather than written as a number, since only the absence of further publishing
    // matters from here on.
    const int afterAdds = published;

    // Unchanged lists are not published again on the timer.
    loop.advance(61s);
    EXPECT_EQ(published, afterAdds);
    // Events move out of the window with time: "a" has ended after 90 minutes.
    loop.advance(std::chrono::minutes(90));
    // The clock now stands 91 minutes and one second after the start. "a" ended at 90 minutes, and
    // "b" begins only at 120.
    EXPECT_EQ(titles(), (std::vector<std::string>{"b"}));

    monitor.start();  // a second start changes nothing
    // Access was already granted before the first start, so there was nothing to ask the user.
    EXPECT_EQ(calendar.accessQuestions(), 0);
    const auto lines = log.messages();
    // The line is written when the count changes. One event is logged after the first add and
    // again once "a" has ended, two events are logged once, and the empty list at the start leaves
    // no line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "takvim: önümüzdeki 24 saatte 1 etkinlik"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "takvim: önümüzdeki 24 saatte 2 etkinlik"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "takvim: önümüzdeki 24 saatte 0 etkinlik"), 0);
}

TEST_F(CalendarMonitorTest, AsksForAccessOnceAndPicksUpTheAnswerOnTheMainLoop) {
    // No answer is set, so the request stays open until the test answers it. Meanwhile the event
    // in the calendar must not show up.
    calendar.setAnswer(std::nullopt);
    calendar.add(event("a", 1h, 30min));
    monitor.start();
    EXPECT_EQ(*monitor.access, Access::notDetermined);
    EXPECT_EQ(calendar.accessQuestions(), 1);
    EXPECT_TRUE(monitor.events->empty());

    calendar.answerPendingRequests(true);
    EXPECT_TRUE(monitor.events->empty());  // not inside the answer
    // The answer only takes effect when the loop runs, and access and list are both up to date
    // after that one turn.
    loop.runPending();
    EXPECT_EQ(*monitor.access, Access::granted);
    EXPECT_EQ(titles(), (std::vector<std::string>{"a"}));
    // The first line in the log, so nothing was reported about events before the permission was
    // known.
    EXPECT_EQ(log.messages().front(), "takvim izni: granted");

    // Access taken away in System Settings: the list empties once.
    int published = 0;
    auto sub = monitor.events.sink([&](const auto&) { ++published; });
    calendar.setAuthorization(Auth::denied);
    // Refreshed twice because the second time finds the list already empty and must not publish it
    // again.
    monitor.refresh();
    monitor.refresh();
    EXPECT_EQ(*monitor.access, Access::denied);
    EXPECT_TRUE(monitor.events->empty());
    EXPECT_EQ(published, 2);  // the value at subscription, then the one emptying
}

// With overridden set, values put in by hand have to stay. The calendar grants access and holds a
// "real" event, so a start or refresh that went ahead would replace the sample.
TEST_F(CalendarMonitorTest, OverriddenMonitorIgnoresStartAndRefresh) {
    calendar.setAuthorization(Auth::fullAccess);
    calendar.add(event("real", 1h, 30min));
    // Set before start, which looks at it and then leaves the monitor not started.
    monitor.overridden = true;
    monitor.access = Access::granted;
    monitor.events = std::vector<CalendarMonitor::Event>{
        CalendarMonitor::makeEvent(event("sample", 5min, 30min))};
    monitor.start();
    monitor.refresh();
    EXPECT_FALSE(monitor.started());
    EXPECT_EQ(titles(), (std::vector<std::string>{"sample"}));
}

// An event opens through its calendar link, while openApp needs the application itself to be
// installed.
TEST_F(CalendarMonitorTest, OpensTheEventOrFallsBackToTheApplication) {
    platform::SimWorkspace workspace;
    const auto e = CalendarMonitor::makeEvent(event("a", 1h, 30min));
    CalendarMonitor::open(workspace, e);
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments[0], CalendarMonitor::showURL("a"));
    workspace.clearCalls();

    // Without the application nothing opens.
    CalendarMonitor::openApp(workspace);
    EXPECT_TRUE(workspace.calls().empty());
    // After this the same call that did nothing before finds the application and opens it.
    workspace.install("com.apple.iCal", "/Applications/Calendar.app", "Calendar");
    CalendarMonitor::openApp(workspace);
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::openApplication);
}

}  // namespace
}  // namespace focus

namespace focus {
namespace {

// The Linux calendars: an event in a vdir collection, starting in a few
// minutes with a meeting link among its notes, is an upcoming meeting.
TEST(CalendarMonitorOnCalendarFiles, AMeetingInTheUsersCollectionIsUpcoming) {
    apptest::AppTestServices services;
    // The calendar files go into a temporary home, and the three folders given to IcsCalendar
    // below all lie in it, so calendars of the person running the test play no part.
    testsupport::TempHome home;
    const auto collection = home.path() / ".local/share/calendars/work";
    std::filesystem::create_directories(collection);
    // The loop starts at 2026-01-05 09:00 UTC; the call is at 09:05.
    ASSERT_TRUE(rt::writeFileAtomic(
        collection / "sync.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:sync-1\r\n"
        "DTSTART:20260105T090500Z\r\nDTEND:20260105T093000Z\r\nSUMMARY:Weekly sync\r\n"
        "DESCRIPTION:Join at https://us02web.zoom.us/j/555?pwd=x\\nThanks\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n"));
    rt::VirtualLoop loop;
    platform::IcsCalendar calendar(
        loop, {home.path(), home.path() / ".config", home.path() / ".local/share"});
    CalendarMonitor monitor(loop, calendar);
    monitor.start();
    EXPECT_EQ(*monitor.access, CalendarMonitor::Access::granted);
    // The files need not have been read when start returns, so the loop runs until an event is
    // published. Should none come, the test stops here, before front is called on an empty list.
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.events->empty(); }));
    const auto& event = monitor.events->front();
    EXPECT_EQ(event.title, "Weekly sync");
    // Five minutes only if waiting has not moved the clock on from 09:00.
    EXPECT_EQ(event.start - loop.wallNow(), std::chrono::minutes(5));
    ASSERT_TRUE(event.meeting);
    EXPECT_EQ(event.meeting->service, "Zoom");
    // The link stands in the middle of the description, followed by an escaped line break and
    // "Thanks". It has to end at pwd=x, without taking in any of that.
    EXPECT_EQ(event.meeting->url, "https://us02web.zoom.us/j/555?pwd=x");
}

}  // namespace
}  // namespace focus
