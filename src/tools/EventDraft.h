#pragma once
// Calendar events written in plain Turkish or English in the search field:
// "yarın 15:00 diş hekimi", "etkinlik cuma akşam 8'de sinema",
// "dentist tomorrow at 3pm".
//
// A phrase needs a day and a time, or a leading calendar trigger word
// ("etkinlik", "takvim", "takvime", "event", "calendar") and at least one of
// them. Words may come in any order; the words no rule reads form the title.
// A missing day means today, a missing time makes the event all-day, and a
// time already past today moves to tomorrow only when no day was named.
#include <optional>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"

namespace tools {

// The calendar to compute in: the time zone (an IANA id) and the locale
// whose week rules apply ("en_US" weeks begin on Sunday, "tr_TR" on Monday).
struct EventCalendar {
    std::string timeZone;
    std::string locale;
};

struct EventDraft {
    std::string title;
    // The start instant; for an all-day draft midnight of the day in the
    // calendar's time zone.
    rt::WallTime start;
    bool allDay = false;
    // The phrase began with a calendar trigger word (`explicit` is a C++
    // keyword); the search ranks such drafts high.
    bool isExplicit = false;

    bool operator==(const EventDraft&) const = default;

    // The draft the text describes, or nothing. `titleLocale` is the
    // application's locale, used to upper-case the title's first letter.
    static std::optional<EventDraft> parse(std::string_view text, rt::WallTime now, const EventCalendar& calendar,
                                           const std::string& titleLocale);

    // The start as rows and cards show it: medium date (the locale's words
    // for yesterday, today and tomorrow in its place, counted from `now` in
    // `timeZone`) and short time, no time for an all-day draft.
    std::string when(const std::string& locale, const std::string& timeZone, rt::WallTime now) const;
};

}  // namespace tools
