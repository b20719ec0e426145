#pragma once
// iCalendar text (RFC 5545) read into calendar events through libical, and
// a new event written as iCalendar text.
//
// Reading:
// - Every VEVENT occurrence that overlaps [from, to) is listed: recurring
//   events expanded by their RRULE and RDATE, less their EXDATE, with the
//   occurrences a RECURRENCE-ID override replaces taken from the override.
// - Times keep their zone: UTC, a TZID the text defines (VTIMEZONE) or the
//   system's zone database knows; floating times and all-day dates are the
//   machine's local time.
// - Occurrences share the event's UID as `eventIdentifier`; the calendar
//   item identifier is the calendar's identifier, "/", and the UID.
// - Hostile text is bounded: the text is cut at `maxTextBytes`, each rule
//   is stepped at most `maxSteps` times and all of a text's rules at most
//   `maxTextSteps`, and at most `maxEvents` occurrences come out of one
//   text. Time-zone definitions are tamed before any time is read in them:
//   an observance whose rule is not a yearly one a zone keeps loses the
//   rule (its onset stays), a yearly one starts two years before the range
//   instead of centuries back, and a text keeps at most `maxZones` zones of
//   `maxObservances` observances each. Text that does not parse gives none.
//   Each cap that cut something adds one line to `cuts`.
// Any thread; libical's own state is used from one thread at a time (a lock
// inside).
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Calendar.h"

namespace platform {

struct IcsEventLimits {
    // At most this many (and never more than `IcsEvents::maxEvents`).
    size_t maxEvents = std::numeric_limits<size_t>::max();
    // Rule steps for the whole text (never more than `IcsEvents::maxTextSteps`).
    size_t maxSteps = std::numeric_limits<size_t>::max();
    // With a moment, a cut keeps the occurrences on or after it first (the
    // earliest), then those that ended (the latest), and stops expanding
    // once the first are enough; without one it keeps the earliest.
    std::optional<rt::WallTime> now;
};

struct IcsEvents {
    static constexpr size_t maxTextBytes = 16u << 20;
    static constexpr size_t maxSteps = 20000;
    static constexpr size_t maxTextSteps = 200000;
    static constexpr size_t maxEvents = 5000;
    static constexpr size_t maxZones = 16;
    static constexpr size_t maxObservances = 16;

    using Limits = IcsEventLimits;
    static std::vector<CalendarEvent> read(std::string_view text, const CalendarInfo& calendar,
                                           rt::WallTime from, rt::WallTime to,
                                           std::vector<std::string>* cuts = nullptr,
                                           Limits limits = {});

    // A VCALENDAR holding the one event, with `uid` and stamped `now`:
    // all-day events as local dates (the end exclusive, at least one day
    // after the start), others in UTC.
    static std::string write(const NewCalendarEvent& event, const std::string& uid,
                             rt::WallTime now);
};

}  // namespace platform
