#pragma once
// The user's calendar store: its calendars, the events of a time range with
// their attendees, status, link, notes and location, the permission to read
// or write them and the request for it, and saving a new event to the
// default calendar.
//
// Guarantees:
// - `events` lists every event of every calendar that overlaps the range
//   (starts before its end and ends after its start), all-day and cancelled
//   ones included, in the store's own order, which is not sorted. Without
//   full access it lists nothing.
// - An access request shows the system's question only while the status is
//   not determined (or, for full access, write-only); otherwise it is
//   answered from the status at once. The answer may come on any thread and
//   may come before the request call returns: callers hop to the main loop
//   themselves. After the answer, `authorizationStatus()` tells the result.
// - `storeChanged` fires on the main thread after the store's contents
//   changed (an event added, removed or edited, by this application or
//   another).
// - Everything else is main-thread only and answers at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

enum class CalendarAuthorization { notDetermined, restricted, denied, fullAccess, writeOnly };

// A calendar's colour, components 0...1.
struct CalendarColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const CalendarColor&) const = default;
};

struct CalendarInfo {
    std::string identifier;
    std::string title;
    CalendarColor color;
    bool operator==(const CalendarInfo&) const = default;
};

enum class CalendarEventStatus { none, confirmed, tentative, canceled };

enum class ParticipantStatus {
    unknown,
    pending,
    accepted,
    declined,
    tentative,
    delegated,
    completed,
    inProcess
};

struct CalendarAttendee {
    std::optional<std::string> name;
    bool isCurrentUser = false;
    ParticipantStatus status = ParticipantStatus::unknown;
    bool operator==(const CalendarAttendee&) const = default;
};

struct CalendarEvent {
    // Shared by every occurrence of a recurring event; missing for events
    // the store has not given one yet.
    std::optional<std::string> eventIdentifier;
    std::string calendarItemIdentifier;
    std::optional<std::string> title;
    rt::WallTime start;
    rt::WallTime end;
    bool allDay = false;
    CalendarEventStatus status = CalendarEventStatus::none;
    // As stored: neither trimmed nor checked.
    std::optional<std::string> location;
    // The absolute text of the event's link.
    std::optional<std::string> url;
    std::optional<std::string> notes;
    // None for an event without a calendar.
    std::optional<CalendarInfo> calendar;
    // None when the event has no attendee list at all.
    std::optional<std::vector<CalendarAttendee>> attendees;
    bool operator==(const CalendarEvent&) const = default;
};

// A new event as the application writes it: no location, alarm, notes or
// recurrence.
struct NewCalendarEvent {
    std::string title;
    bool allDay = false;
    rt::WallTime start;
    rt::WallTime end;
    bool operator==(const NewCalendarEvent&) const = default;
};

struct CalendarSaveResult {
    bool saved = false;
    // The store's description of what went wrong, when not saved.
    std::string error;
};

class Calendar {
public:
    using AccessAnswer = std::function<void(bool granted)>;

    virtual ~Calendar() = default;

    virtual CalendarAuthorization authorizationStatus() const = 0;
    virtual void requestFullAccess(AccessAnswer answer) = 0;
    virtual void requestWriteOnlyAccess(AccessAnswer answer) = 0;

    virtual std::vector<CalendarInfo> calendars() const = 0;
    virtual std::vector<CalendarEvent> events(rt::WallTime from, rt::WallTime to) const = 0;

    // The calendar new events go to; none when there is none (or no access).
    virtual std::optional<CalendarInfo> defaultCalendarForNewEvents() const = 0;
    // Saves the event in the default calendar and commits at once. Needs
    // full or write-only access.
    virtual CalendarSaveResult save(const NewCalendarEvent& event) = 0;

    virtual rt::Publisher<rt::Unit> storeChanged() const = 0;
};

}  // namespace platform
