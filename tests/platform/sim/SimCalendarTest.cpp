/*
 * Drives the simulated calendar store through direct calls and through the handlers it offers to
 * the control socket. The authorization state decides what works: reading a range needs full
 * access, while saving a draft is content with write-only. A request for access may change that
 * state, at once if an answer was set beforehand or later when the pending requests are answered.
 * Event times are taken from the virtual loop's wall clock, so starts and ends can be compared
 * exactly.
 */
#include "platform/sim/SimCalendar.h"

#include <gtest/gtest.h>

#include "rt/VirtualLoop.h"

namespace platform {
namespace {

using Auth = CalendarAuthorization;

// Copies the handler out, so the caller may use it whatever becomes of the list. An unknown name
// gives a null handler.
SimControl::Handler calendarHandler(SimCalendar& calendar, const std::string& name) {
    for (auto& event : calendar.controlEvents())
        if (event.name == name) return event.handler;
    return nullptr;
}

// Leaves the identifier and the calendar unset; the range test reads the identifier back from the
// store before it removes an event.
CalendarEvent timed(rt::WallTime start, int minutes, std::string title) {
    CalendarEvent e;
    e.title = std::move(title);
    e.start = start;
    e.end = start + std::chrono::minutes(minutes);
    return e;
}

TEST(SimCalendar, AccessQuestionIsAskedOnlyWhileUndecided) {
    struct Row {
        const char* name;
        Auth before;
        bool fullAccess;
        std::optional<bool> answer;
        bool granted;
        Auth after;
        int questions;
    };
    // The answer is used only if the question is asked. Write-only access requested over full
    // access is granted with no question, although the prepared answer is false; a denied calendar
    // stays denied although the answer is true.
    const Row rows[] = {
        {"full granted", Auth::notDetermined, true, true, true, Auth::fullAccess, 1},
        {"full refused", Auth::notDetermined, true, false, false, Auth::denied, 1},
        {"write granted", Auth::notDetermined, false, true, true, Auth::writeOnly, 1},
        {"full over write-only asks", Auth::writeOnly, true, true, true, Auth::fullAccess, 1},
        {"write-only over full stays full", Auth::fullAccess, false, false, true, Auth::fullAccess,
         0},
        {"denied is not asked again", Auth::denied, true, true, false, Auth::denied, 0},
        {"restricted write", Auth::restricted, false, true, false, Auth::restricted, 0},
    };
    rt::VirtualLoop loop;
    for (const auto& row : rows) {
        // A new calendar for each row starts the question count at zero.
        SimCalendar calendar(loop);
        calendar.setAuthorization(row.before);
        calendar.setAnswer(row.answer);
        std::optional<bool> got;
        if (row.fullAccess)
            calendar.requestFullAccess([&](bool g) { got = g; });
        else
            calendar.requestWriteOnlyAccess([&](bool g) { got = g; });
        // The loop has not run since the request, so the callback must have come during the call.
        // If it had not, the empty optional would equal neither true nor false.
        EXPECT_EQ(got, row.granted) << row.name;
        EXPECT_EQ(calendar.authorizationStatus(), row.after) << row.name;
        EXPECT_EQ(calendar.accessQuestions(), row.questions) << row.name;
    }

    // An open question is answered later, all at once.
    SimCalendar calendar(loop);
    // No prepared answer keeps the question open, so the request below returns without calling
    // back.
    calendar.setAnswer(std::nullopt);
    int answers = 0;
    // Adds 1 only for a grant, so a final count of 1 means exactly one callback with true.
    calendar.requestFullAccess([&](bool g) { answers += g; });
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(calendar.authorizationStatus(), Auth::notDetermined);
    calendar.answerPendingRequests(true);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(calendar.authorizationStatus(), Auth::fullAccess);
}

TEST(SimCalendar, EventsOfARangeNeedFullAccessAndKeepTheStoreOrder) {
    rt::VirtualLoop loop;
    SimCalendar calendar(loop);
    const auto now = loop.wallNow();
    int changes = 0;
    auto sub = calendar.storeChanged().sink([&](const rt::Unit&) { ++changes; });

    // Added out of time order, so that store order and order by start give different lists.
    calendar.add(timed(now + std::chrono::hours(3), 30, "later"));
    calendar.add(timed(now + std::chrono::hours(1), 30, "sooner"));
    calendar.add(timed(now - std::chrono::hours(2), 30, "ended before the range"));
    calendar.add(timed(now - std::chrono::minutes(70), 30, "overlaps the start"));
    calendar.add(timed(now + std::chrono::hours(30), 30, "after the range"));
    EXPECT_EQ(changes, 5);

    // The range runs from 60 minutes ago to 24 hours ahead. The event from 120 to 90 minutes ago
    // misses it, the one from 70 to 40 minutes ago crosses its start, and the one in 30 hours
    // begins after its end.
    const auto from = now - std::chrono::hours(1);
    const auto to = now + std::chrono::hours(24);
    EXPECT_TRUE(calendar.events(from, to).empty());
    calendar.setAuthorization(Auth::writeOnly);
    EXPECT_TRUE(calendar.events(from, to).empty());

    calendar.setAuthorization(Auth::fullAccess);
    std::vector<std::string> titles;
    for (const auto& e : calendar.events(from, to)) titles.push_back(*e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"later", "sooner", "overlaps the start"}));

    // An edited copy still carries the stored identifier, which is also what the removal uses.
    auto first = calendar.allEvents()[0];
    first.title = "edited";
    EXPECT_TRUE(calendar.replace(first));
    EXPECT_EQ(calendar.allEvents()[0].title, "edited");
    EXPECT_TRUE(calendar.remove(first.calendarItemIdentifier));
    EXPECT_FALSE(calendar.remove(first.calendarItemIdentifier));
    // Five additions, one replacement and one removal make 7; the second removal found nothing and
    // signals nothing.
    EXPECT_EQ(changes, 7);
}

TEST(SimCalendar, SavingGoesToTheDefaultCalendarAndReportsWhyItFailed) {
    rt::VirtualLoop loop;
    SimCalendar calendar(loop);
    const NewCalendarEvent draft{"Dentist", false, loop.wallNow(),
                                 loop.wallNow() + std::chrono::hours(1)};

    auto refused = calendar.save(draft);
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(refused.error.empty());

    calendar.setAuthorization(Auth::writeOnly);
    auto ok = calendar.save(draft);
    EXPECT_TRUE(ok.saved);
    ASSERT_EQ(calendar.saved().size(), 1u);
    ASSERT_EQ(calendar.allEvents().size(), 1u);
    EXPECT_EQ(calendar.allEvents()[0].calendar->identifier,
              calendar.defaultCalendarForNewEvents()->identifier);

    calendar.setSaveFailure("disk full");
    EXPECT_EQ(calendar.save(draft).error, "disk full");
    // The injected failure is cleared first, so the next refusal can only come from the missing
    // default calendar.
    calendar.setSaveFailure(std::nullopt);
    calendar.setDefaultCalendar(std::nullopt);
    EXPECT_FALSE(calendar.save(draft).saved);
    // Still the one event from the successful save: neither later failure recorded anything.
    EXPECT_EQ(calendar.saved().size(), 1u);
}

TEST(SimCalendar, ControlEventsAddMeetingsAndSetAccess) {
    rt::VirtualLoop loop;
    SimCalendar calendar(loop);
    calendarHandler(calendar, "calendarAccess")({{"status", "fullAccess"}});
    EXPECT_EQ(calendar.authorizationStatus(), Auth::fullAccess);

    auto reply = calendarHandler(calendar, "calendarEvent")({{"title", "Standup"},
                                                     {"in", 5},
                                                     {"minutes", 15},
                                                     {"url", "https://meet.example/abc"},
                                                     {"calendar", "Work"},
                                                     {"color", "#ff0000"},
                                                     {"declined", true}});
    ASSERT_EQ(calendar.allEvents().size(), 1u);
    const auto& e = calendar.allEvents()[0];
    EXPECT_EQ(reply["id"], e.calendarItemIdentifier);
    EXPECT_EQ(e.start, loop.wallNow() + std::chrono::minutes(5));
    EXPECT_EQ(e.end - e.start, std::chrono::minutes(15));
    EXPECT_EQ(e.calendar->title, "Work");
    // Two hex digits per channel are scaled to 0 ... 1, so ff becomes 1 and 00 becomes 0.
    EXPECT_EQ(e.calendar->color, (CalendarColor{1, 0, 0}));
    ASSERT_TRUE(e.attendees);
    EXPECT_EQ(e.attendees->at(1).status, ParticipantStatus::declined);

    // A refused request changes nothing.
    for (const auto& bad : {nlohmann::json{{"status", "maybe"}}, nlohmann::json{{"color", "red"}},
                            nlohmann::json{{"in", "soon"}}, nlohmann::json{{"minutes", 0}}})
        EXPECT_THROW(calendarHandler(calendar, "calendarEvent")(bad), SimControl::BadRequest) << bad;
    EXPECT_THROW(calendarHandler(calendar, "calendarAccess")({{"status", "yes"}}), SimControl::BadRequest);
    EXPECT_THROW(calendarHandler(calendar, "calendarRemove")({{"id", "nope"}}), SimControl::BadRequest);
    // Six refused requests later, the meeting added first is still the only event.
    EXPECT_EQ(calendar.allEvents().size(), 1u);

    calendarHandler(calendar, "calendarRemove")({{"id", reply["id"]}});
    EXPECT_TRUE(calendar.allEvents().empty());
}

}  // namespace
}  // namespace platform
