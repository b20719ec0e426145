#pragma once
// The calendar store of a simulated Mac: calendars and events held in memory,
// the authorization status, and the user's answer to the system's access
// question. Tests and the simulation control script it: add, edit and remove
// events, change the status as the user would in System Settings, decide how
// the question is answered, make saving fail.
//
// Behaviour beyond the interface's guarantees:
// - Events are kept in the order they were added (the store's order);
//   `events` returns the overlapping ones in that order.
// - Every change of events (`add`, `replace`, `remove`, `setEvents`, a
//   successful `save`) fires `storeChanged` synchronously. Status changes
//   fire nothing.
// - The access question: with `setAnswer(true/false)` (true at start) it is
//   answered at once, inside the request call; with `setAnswer(nullopt)` it
//   stays open until `answerPendingRequests`. Full access granted gives
//   `fullAccess`; write-only access granted gives `writeOnly` (never lowering
//   full access); a refusal gives `denied`.
// - At start there is one calendar, "Calendar", which is the default for
//   new events; the status is `notDetermined`.
// - Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class SimCalendar : public Calendar {
public:
    // `clock` places events the control events add relative to now; it must
    // outlive this.
    explicit SimCalendar(const rt::MainLoop& clock);

    // --- Authorization
    void setAuthorization(CalendarAuthorization status) { status_ = status; }
    void setAnswer(std::optional<bool> answer) { answer_ = answer; }
    void answerPendingRequests(bool granted);
    // Questions the system has shown so far (answered or not).
    int accessQuestions() const { return questions_; }

    // --- Calendars
    void addCalendar(CalendarInfo calendar);
    // None: there is no default calendar for new events.
    void setDefaultCalendar(std::optional<std::string> identifier);
    std::optional<CalendarInfo> calendar(const std::string& identifier) const;

    // --- Events
    // Adds at the end; an empty `calendarItemIdentifier` gets a fresh one.
    // Returns the event's calendar item identifier.
    std::string add(CalendarEvent event);
    // Replaces the event with the same calendar item identifier; false when
    // there is none.
    bool replace(const CalendarEvent& event);
    bool remove(const std::string& calendarItemIdentifier);
    void setEvents(std::vector<CalendarEvent> events);
    const std::vector<CalendarEvent>& allEvents() const { return events_; }

    // --- Saving
    // A failure every save reports from now on; none: saves succeed.
    void setSaveFailure(std::optional<std::string> error) { saveFailure_ = std::move(error); }
    const std::vector<NewCalendarEvent>& saved() const { return saved_; }

    // "calendarEvent" (adds an event, e.g. a meeting), "calendarRemove",
    // "calendarAccess".
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

    CalendarAuthorization authorizationStatus() const override { return status_; }
    void requestFullAccess(AccessAnswer answer) override;
    void requestWriteOnlyAccess(AccessAnswer answer) override;
    std::vector<CalendarInfo> calendars() const override { return calendars_; }
    std::vector<CalendarEvent> events(rt::WallTime from, rt::WallTime to) const override;
    std::optional<CalendarInfo> defaultCalendarForNewEvents() const override;
    CalendarSaveResult save(const NewCalendarEvent& event) override;
    rt::Publisher<rt::Unit> storeChanged() const override { return changed_.publisher(); }

private:
    struct Pending {
        bool fullAccess = false;
        AccessAnswer answer;
    };
    void request(bool fullAccess, AccessAnswer answer);
    void settle(bool fullAccess, bool granted);
    std::string freshIdentifier();

    const rt::MainLoop& clock_;
    CalendarAuthorization status_ = CalendarAuthorization::notDetermined;
    std::optional<bool> answer_ = true;
    std::vector<Pending> pending_;
    int questions_ = 0;
    std::vector<CalendarInfo> calendars_;
    std::optional<std::string> defaultCalendar_;
    std::vector<CalendarEvent> events_;
    std::optional<std::string> saveFailure_;
    std::vector<NewCalendarEvent> saved_;
    int nextIdentifier_ = 1;
    rt::Subject<rt::Unit> changed_;
};

}  // namespace platform
