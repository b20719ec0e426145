/*
 * Turns iCalendar text into the occurrences that overlap a time range, and one new event into
 * iCalendar text, both through libical under one lock. Reading parses the text, tames the time
 * zones of a calendar, notes which moments its override events replace, then expands its events
 * into a collector that the whole text shares. That order matters: libical expands a zone at the
 * first time read in it, and a series must know its overrides before it is stepped. The collector
 * holds the event and step limits, so one busy calendar uses up what the next one in the same text
 * may spend.
 */
#include "platform/desktop/calendar/IcsEvents.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "rt/Text.h"

namespace platform {

namespace {

// Texts go to views that show a line or a few; notes are searched for a
// meeting link, which sits near their start.
constexpr size_t kTextBytes = 16 * 1024;
// An event longer than this is not one a person keeps.
constexpr auto kLongestEvent = std::chrono::hours(24 * 366);

// Guards libical, which keeps state for the whole process, such as its error settings, its
// built-in zones and the buffers behind the strings it returns. Both `read` and `write` hold this
// from their first libical call to their last.
std::mutex& icalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Frees the whole tree under the component, so the raw child and property pointers used below are
// valid only while the root's `Component` lives.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// A null stays "none", which callers can tell from an empty text. The cut counts bytes and may
// split a character, so the UTF-8 repair has to come after it.
std::optional<std::string> text(const char* raw) {
    if (!raw) return std::nullopt;
    std::string_view view(raw);
    if (view.size() > kTextBytes) view = view.substr(0, kTextBytes);
    return rt::toValidUtf8(view);
}

// Reads the fields as the computer's own clock time. A date has no time of day, so its hour,
// minute and second stay zero and it stands for local midnight.
std::optional<time_t> localTime(const icaltimetype& t) {
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    if (!t.is_date) {
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
    }
    // -1 lets `mktime` decide whether summer time applies on that date; a fixed 0 would put summer
    // times an hour off in zones that have it.
    tm.tm_isdst = -1;
    const time_t result = ::mktime(&tm);
    if (result == time_t(-1)) return std::nullopt;
    return result;
}

// The moment a time stands for; none for a null, invalid or far-off time.
std::optional<rt::WallTime> wall(const icaltimetype& t) {
    // libical gives a null time for a property that is absent, so callers can pass what they got
    // without checking it first.
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    if (t.year < 1900 || t.year > 2200 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    // Dates and times without a zone follow the computer's zone, so an all-day event begins at
    // local midnight wherever it is read. Only a time with a zone is converted through that zone.
    std::optional<time_t> seconds;
    if (t.is_date || !t.zone)
        seconds = localTime(t);
    else
        seconds = icaltime_as_timet_with_zone(t, t.zone);
    if (!seconds) return std::nullopt;
    return std::chrono::system_clock::from_time_t(*seconds);
}

// `t` with the zone its property's TZID names, where libical left it
// floating: the text's own VTIMEZONE first, then the system's database.
icaltimetype zoned(icaltimetype t, icalproperty* property, icalcomponent* root) {
    if (t.zone || t.is_date || !property) return t;
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!tzid) return t;
    const char* name = icalparameter_get_tzid(tzid);
    if (!name || !*name) return t;
    icaltimezone* zone = root ? icalcomponent_get_timezone(root, name) : nullptr;
    if (!zone) zone = icaltimezone_get_builtin_timezone(name);
    // A name that neither source knows leaves the time floating, and `wall` then reads it as local
    // time rather than dropping the event.
    if (zone) t.zone = zone;
    return t;
}

// An event without a STATUS, or with one meant for tasks or journals, ends up as `none`.
CalendarEventStatus statusOf(icalproperty_status status) {
    switch (status) {
        case ICAL_STATUS_CONFIRMED:
            return CalendarEventStatus::confirmed;
        case ICAL_STATUS_TENTATIVE:
            return CalendarEventStatus::tentative;
        case ICAL_STATUS_CANCELLED:
            return CalendarEventStatus::canceled;
        default:
            return CalendarEventStatus::none;
    }
}

// Answers with no counterpart here become `unknown`. An attendee without a PARTSTAT doesn't come
// through here and keeps the default of `CalendarAttendee`.
ParticipantStatus participantOf(icalparameter_partstat status) {
    switch (status) {
        case ICAL_PARTSTAT_NEEDSACTION:
            return ParticipantStatus::pending;
        case ICAL_PARTSTAT_ACCEPTED:
            return ParticipantStatus::accepted;
        case ICAL_PARTSTAT_DECLINED:
            return ParticipantStatus::declined;
        case ICAL_PARTSTAT_TENTATIVE:
            return ParticipantStatus::tentative;
        case ICAL_PARTSTAT_DELEGATED:
            return ParticipantStatus::delegated;
        case ICAL_PARTSTAT_COMPLETED:
            return ParticipantStatus::completed;
        case ICAL_PARTSTAT_INPROCESS:
            return ParticipantStatus::inProcess;
        default:
            return ParticipantStatus::unknown;
    }
}

// What every occurrence of the event shares.
CalendarEvent shared(icalcomponent* event, const CalendarInfo& calendar) {
    // Built once per event and copied for each occurrence, with the start, end and all-day flag
    // filled in by `Expansion::add`. Text work is therefore not repeated for a series of hundreds.
    CalendarEvent e;
    const auto uid = text(icalcomponent_get_uid(event));
    e.eventIdentifier = uid;
    // Prefixing the calendar keeps the same UID in two calendars apart: "work" and "abc" give
    // "work/abc". Without a UID the part after the slash is empty, so such events of one calendar
    // share this identifier.
    e.calendarItemIdentifier = calendar.identifier + "/" + uid.value_or("");
    e.title = text(icalcomponent_get_summary(event));
    e.location = text(icalcomponent_get_location(event));
    e.notes = text(icalcomponent_get_description(event));
    if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY))
        e.url = text(icalproperty_get_url(url));
    e.status = statusOf(icalcomponent_get_status(event));
    e.calendar = calendar;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        // The list is created at the first ATTENDEE, so an event without one has no list rather
        // than an empty one.
        if (!e.attendees) e.attendees.emplace();
        // The list is copied into each occurrence, so its length multiplies with the series;
        // attendees after the first 500 are left out.
        if (e.attendees->size() >= 500) break;
        CalendarAttendee attendee;
        if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
            attendee.name = text(icalparameter_get_cn(cn));
        if (icalparameter* ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
            attendee.status = participantOf(icalparameter_get_partstat(ps));
        e.attendees->push_back(std::move(attendee));
    }
    return e;
}

// libical's rule arrays have a fixed size and mark the end of their values with
// `ICAL_RECURRENCE_ARRAY_MAX`. A BYMONTH=3 is stored as 3 and then the mark, which counts as 1.
// The size check covers an array filled to its end without a mark.
size_t listed(const short* list, size_t size) {
    size_t n = 0;
    while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

// Whether `rule` is one a time zone keeps: once a year, at one moment of
// one month (a nth weekday or a run of days), so that expanding it costs a
// few changes a year. Anything finer makes libical list every change from
// the zone's first onset on, which a few bytes can make billions.
bool zoneLike(const icalrecurrencetype& rule) {
    if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval < 1) return false;
    const size_t months = listed(rule.by_month, ICAL_BY_MONTH_SIZE);
    const size_t days = listed(rule.by_day, ICAL_BY_DAY_SIZE);
    const size_t monthDays = listed(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (listed(rule.by_second, ICAL_BY_SECOND_SIZE) > 1 ||
        listed(rule.by_minute, ICAL_BY_MINUTE_SIZE) > 1 ||
        listed(rule.by_hour, ICAL_BY_HOUR_SIZE) > 1 || months > 1 ||
        listed(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) > 0 ||
        listed(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) > 0 ||
        listed(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) > 1 || days > 7 || monthDays > 7)
        return false;
    // "BYMONTH=3;BYDAY=-1SU" has one month and one weekday and passes. "BYDAY=SU" alone has no
    // month, would mean each Sunday of the year, and fails. A yearly rule with neither days nor a
    // month passes too, since it just repeats the onset's own date.
    return months == 1 || (days == 0 && monthDays == 0);
}

// Collects the children before visiting them, because libical keeps its place in the list inside
// the parent. `each` may thus remove and free the child it is given, as `tameZones` does.
template <class Each>
void eachComponent(icalcomponent* parent, icalcomponent_kind kind, Each&& each) {
    std::vector<icalcomponent*> children;
    for (icalcomponent* c = icalcomponent_get_first_component(parent, kind); c;
         c = icalcomponent_get_next_component(parent, kind))
        children.push_back(c);
    for (auto* c : children) each(c);
}

// A list taken up front for the same reason: the properties can be dropped while walking it. The
// pointers still belong to the component.
std::vector<icalproperty*> propertiesOf(icalcomponent* component, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(component, kind); p;
         p = icalcomponent_get_next_property(component, kind))
        out.push_back(p);
    return out;
}

// Removing only detaches the property and hands it to the caller, so it must be freed here. The
// pointer is dead afterwards and has to leave any list that is used again.
void drop(icalcomponent* component, icalproperty* property) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
}

// Caps and rewrites the zones of `vcalendar` before libical expands any of
// them (it does so lazily, at the first time read in a zone).
void tameZones(icalcomponent* vcalendar, int fromYear, std::vector<std::string>& cuts) {
    constexpr size_t kDatesPerObservance = 1000;
    // Changes before this year only decide the offset at its start, which
    // the rules' own onsets in it settle again.
    const int earliest = fromYear - 2;
    // Totals over the whole calendar, so that each kind of cut gives one line in `cuts` however
    // many zones it touched.
    size_t zones = 0, finer = 0, extra = 0, dates = 0;
    eachComponent(vcalendar, ICAL_VTIMEZONE_COMPONENT, [&](icalcomponent* zone) {
        if (++zones > IcsEvents::maxZones) {
            icalcomponent_remove_component(vcalendar, zone);
            icalcomponent_free(zone);
            return;
        }
        size_t observances = 0;
        eachComponent(zone, ICAL_ANY_COMPONENT, [&](icalcomponent* observance) {
            const auto kind = icalcomponent_isa(observance);
            // Only the standard and daylight parts carry onsets and rules. Other children are
            // passed over and don't count towards the limit.
            if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) return;
            if (++observances > IcsEvents::maxObservances) {
                ++extra;
                icalcomponent_remove_component(zone, observance);
                icalcomponent_free(observance);
                return;
            }
            auto rules = propertiesOf(observance, ICAL_RRULE_PROPERTY);
            // `rules` afterwards holds only the rules that stay, which the check for a single rule
            // below relies on; the dropped ones are already freed.
            std::erase_if(rules, [&](icalproperty* rule) {
                if (zoneLike(icalproperty_get_rrule(rule))) return false;
                ++finer;
                drop(observance, rule);
                return true;
            });
            auto rdates = propertiesOf(observance, ICAL_RDATE_PROPERTY);
            // The first 1000 in the text's order stay, whatever their dates.
            for (size_t i = kDatesPerObservance; i < rdates.size(); ++i) {
                ++dates;
                drop(observance, rdates[i]);
            }
            icalproperty* start = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
            // The onset is moved only for a single remaining rule: several would share this one
            // start, and without a rule the start is itself the only change it names.
            if (rules.size() != 1 || !start) return;
            const icalrecurrencetype rule = icalproperty_get_rrule(rules.front());
            icaltimetype onset = icalproperty_get_dtstart(start);
            // A counted rule or one that ends before the range keeps its
            // start: moving it would move or lengthen the rule itself.
            if (rule.count != 0 || onset.year >= earliest || (onset.month == 2 && onset.day == 29) ||
                (!icaltime_is_null_time(rule.until) && rule.until.year < fromYear + 1))
                return;
            // Moves the onset by whole intervals so the rule keeps hitting the same years. With
            // `earliest` 2022, a yearly rule from 1970 moves 52 years to 2022; one of every 2
            // years from 1971 moves 51 / 2 * 2 = 50 years to 2021, still an odd year. February 29
            // was excluded above because the new year may not have that day.
            onset.year += (earliest - onset.year) / rule.interval * rule.interval;
            icalproperty_set_dtstart(start, onset);
        });
    });
    if (zones > IcsEvents::maxZones)
        cuts.push_back(std::to_string(zones - IcsEvents::maxZones) + " time zones over " +
                       std::to_string(IcsEvents::maxZones) + " left out");
    if (extra) cuts.push_back(std::to_string(extra) + " time-zone observances over " +
                              std::to_string(IcsEvents::maxObservances) + " a zone left out");
    if (finer) cuts.push_back(std::to_string(finer) +
                              " time-zone rules that are not yearly set aside");
    if (dates) cuts.push_back(std::to_string(dates) + " time-zone dates over " +
                              std::to_string(kDatesPerObservance) + " an observance left out");
}

// The occurrences kept from one text, within its limits: those on or ahead
// of `now` until `max` are held (then the expansion stops), and of those
// that ended, the latest that still fit beside them.
struct Collector {
    explicit Collector(IcsEvents::Limits l) : limits(l) {}

    IcsEvents::Limits limits;
    std::vector<CalendarEvent> ahead;
    std::vector<CalendarEvent> ended;
    // Steps spent by all rules of the text together; `Expansion::expand` counts them up and stops
    // at `limits.maxSteps`.
    size_t steps = 0;
    bool stepsCut = false;
    bool eventsCut = false;

    // Whether an occurrence that is on or next and starts at `start` could
    // no longer be kept: as many as the limit, all starting before it, are.
    bool beyond(rt::WallTime start) const { return aheadBound && start >= *aheadBound; }
    // Without a `now` everything counts as ahead. With `now` at 12:00, a meeting from 11:30 to
    // 12:30 is ahead, one from 11:00 to 12:00 has ended, and an instant event at 12:00 is still
    // ahead.
    void add(CalendarEvent e) {
        if (!limits.now || e.end > *limits.now || e.start >= *limits.now) {
            if (beyond(e.start)) return;
            ahead.push_back(std::move(e));
            // Trimming waits until the list is twice the limit, so a sort is paid for by many
            // additions instead of running at each one. The `max` with 1 keeps the threshold above
            // zero when the limit is 0.
            if (ahead.size() >= 2 * std::max<size_t>(limits.maxEvents, 1)) keepEarliestAhead();
            return;
        }
        ended.push_back(std::move(e));
        if (ended.size() >= 2 * std::max<size_t>(limits.maxEvents, 1)) keepLatestEnded(limits.maxEvents);
    }
    // Call once, after the last `add`, since it moves the lists out. What is ahead comes first and
    // what ended gets the room left: with a limit of 3, two ahead and four ended, only the one
    // that ended last is added. The result is not sorted as a whole.
    std::vector<CalendarEvent> take() {
        keepEarliestAhead();
        auto out = std::move(ahead);
        keepLatestEnded(limits.maxEvents - std::min(limits.maxEvents, out.size()));
        out.insert(out.end(), std::make_move_iterator(ended.begin()),
                   std::make_move_iterator(ended.end()));
        return out;
    }

private:
    // None until the first trim, then the start of the last one kept. It only moves earlier,
    // because `add` refuses anything at or after it. Once set, the occurrences ahead fill the
    // limit by themselves, so nothing that ended would find room either.
    std::optional<rt::WallTime> aheadBound;

    // Events come in the text's order, which need not be the time's: the
    // earliest are kept, whatever came first.
    void keepEarliestAhead() {
        if (ahead.size() <= limits.maxEvents) return;
        eventsCut = true;
        std::sort(ahead.begin(), ahead.end(),
                  [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
        ahead.resize(limits.maxEvents);
        // With a limit of 0 the bound is the earliest possible time, so `beyond` holds for every
        // start and rules stop stepping at once.
        aheadBound = limits.maxEvents ? ahead.back().start : rt::WallTime::min();
    }
    // Occurrences come out of several rules and passes, not in order.
    void keepLatestEnded(size_t room) {
        // Returning before the sort leaves `eventsCut` alone: the flag means that something was
        // really dropped.
        if (ended.size() <= room) return;
        eventsCut = true;
        std::sort(ended.begin(), ended.end(),
                  [](const CalendarEvent& a, const CalendarEvent& b) { return a.end > b.end; });
        ended.resize(room);
    }
};

// Expands the events of one calendar into the shared collector. `collectOverrides` has to see all
// of them before the first `expand`, because an override may stand after its series in the text.
class Expansion {
public:
    Expansion(icalcomponent* root, const CalendarInfo& calendar, rt::WallTime from,
              rt::WallTime to, Collector& out)
        : root_(root), calendar_(calendar), from_(from), to_(to), out_(out) {}

    void collectOverrides(icalcomponent* event) {
        // Events without a RECURRENCE-ID are series or single events and replace nothing.
        auto recurrence = icalcomponent_get_recurrenceid(event);
        if (icaltime_is_null_time(recurrence)) return;
        recurrence = zoned(recurrence,
                           icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY),
                           root_);
        const char* uid = icalcomponent_get_uid(event);
        // Kept as a moment rather than as written, so an override given in UTC still matches an
        // occurrence computed in the series' own zone. Events without a UID share the empty key.
        if (auto at = wall(recurrence)) overridden_[uid ? uid : ""].insert(*at);
    }

    void expand(icalcomponent* event) {
        icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!startProperty) return;
        const icaltimetype dtstart = zoned(icalcomponent_get_dtstart(event), startProperty, root_);
        const auto start = wall(dtstart);
        if (!start) return;
        const bool allDay = dtstart.is_date;
        auto end = wall(zoned(icalcomponent_get_dtend(event),
                              icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY), root_));
        // An event with no usable end lasts a day if it is all-day and no time otherwise: a date
        // of March 10 ends at midnight on March 11. The second check catches a next day that
        // `wall` refuses, such as one past the last year it accepts.
        if (!end || *end < *start) {
            if (allDay) {
                icaltimetype next = dtstart;
                icaltime_adjust(&next, 1, 0, 0, 0);
                end = wall(next);
            }
            if (!end || *end < *start) end = start;
        }
        // The cap also bounds how far before the range the stepping below has to begin.
        const auto length = std::min<rt::WallTime::duration>(*end - *start, kLongestEvent);
        const CalendarEvent base = shared(event, calendar_);
        const std::string uid = base.eventIdentifier.value_or("");

        // An override is one occurrence at its own start, which may differ from the moment it
        // replaces. Any rule it carries is not expanded.
        if (!icaltime_is_null_time(icalcomponent_get_recurrenceid(event))) {
            add(base, *start, length, allDay);
            return;
        }
        icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        icalproperty* rdate = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
        if (!rrule && !rdate) {
            add(base, *start, length, allDay);
            return;
        }
        // Moments the series must not show: its EXDATEs and those an override replaces. Without
        // the latter, a moved meeting would appear at both its old and its new time.
        std::set<rt::WallTime> skipped;
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            if (auto at = wall(zoned(icalproperty_get_exdate(p), p, root_))) skipped.insert(*at);
        }
        if (auto found = overridden_.find(uid); found != overridden_.end())
            skipped.insert(found->second.begin(), found->second.end());
        // The two passes over a rule, several rules and the RDATEs can all give the same moment;
        // it is added once.
        std::set<rt::WallTime> seen;
        auto occurrence = [&](rt::WallTime at) {
            if (skipped.count(at) || !seen.insert(at).second) return;
            add(base, at, length, allDay);
        };
        // With only RDATEs, the start is an occurrence that no property repeats. With a rule it is
        // left to what the rule yields.
        if (!rrule) occurrence(*start);
        // Steps `recur` from near `begin` (a rule without a count may start
        // there instead of at its first occurrence, years before) until
        // `until`.
        auto step = [&](const icalrecurrencetype& recur, rt::WallTime begin, rt::WallTime until) {
            icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
            if (!it) return;
            // An occurrence that starts up to `length` before `begin` can still reach into the
            // range, and one more day gives slack for zone offsets. For `begin` at June 1, 00:00
            // and a one-hour event, stepping starts at May 30, 23:00. A counted rule must run from
            // its first occurrence, or its count would begin too late.
            const auto near = std::chrono::system_clock::to_time_t(begin - length) - 86400;
            if (recur.count == 0 && *start < begin - length)
                (void)icalrecur_iterator_set_start(
                    it, icaltime_from_timet_with_zone(near, allDay, dtstart.zone));
            for (size_t steps = 0;; ++steps) {
                // Two limits apply: one for this pass over the rule and one for the whole text.
                // Steps to occurrences before the range or to skipped ones count as well, since
                // they cost the same.
                if (steps >= IcsEvents::maxSteps || out_.steps >= out_.limits.maxSteps) {
                    out_.stepsCut = true;
                    break;
                }
                ++out_.steps;
                icaltimetype next = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(next)) break;
                // A time without a zone would be read as local time by `wall`, shifting a series
                // kept in another zone.
                if (!next.is_date && !next.zone) next.zone = dtstart.zone;
                const auto at = wall(next);
                // Occurrences of one rule come in rising order, so the first one too late ends the
                // pass; this also ends rules that have no end of their own.
                if (!at || *at >= until || out_.beyond(*at)) break;
                occurrence(*at);
            }
            icalrecur_iterator_free(it);
        };
        for (; rrule; rrule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype recur = icalproperty_get_rrule(rrule);
            const auto& now = out_.limits.now;
            // What is on and next is worth the steps first; what ended only
            // with the steps left.
            if (recur.count == 0 && now && *now > from_ && *now < to_) {
                // The first pass covers what is on or next, the second what ended before `now`.
                // For a one-hour event at noon the second stops before starts at 11:00; an
                // occurrence at exactly 11:00 comes from the first pass, which begins more than an
                // hour early. A counted rule goes in one pass, as it can't skip ahead.
                step(recur, *now, to_);
                step(recur, from_, *now - length);
            } else {
                step(recur, from_, to_);
            }
        }
        for (; rdate; rdate = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
            // An RDATE may be a period instead of a time. Only the period's start is used, and the
            // occurrence gets the event's own length.
            const icaltimetype t =
                icaltime_is_null_time(value.time) ? value.period.start : value.time;
            if (auto at = wall(zoned(t, rdate, root_))) occurrence(*at);
        }
    }

private:
    void add(const CalendarEvent& base, rt::WallTime start, rt::WallTime::duration length,
             bool allDay) {
        // For a range from 10:00, a meeting from 9:00 to 10:00 is out, while an instant event at
        // 10:00 is in. Rules are stepped from before the range, so this check is what drops the
        // early ones.
        const auto end = start + length;
        // Overlapping: starts before the range ends, ends after it starts
        // (an instant event at the range's start counts).
        if (!(start < to_ && (end > from_ || (length.count() == 0 && start >= from_)))) return;
        CalendarEvent e = base;
        e.start = start;
        e.end = end;
        e.allDay = allDay;
        out_.add(std::move(e));
    }

    icalcomponent* root_;
    // A reference, as is the collector below: both must outlive the expansion.
    const CalendarInfo& calendar_;
    rt::WallTime from_;
    rt::WallTime to_;
    Collector& out_;
    // By UID, the moments that overrides replace. It lasts for one VCALENDAR, so an override
    // doesn't reach a series in another one of the same text.
    std::map<std::string, std::set<rt::WallTime>> overridden_;
};

// Gives the UTC form with a trailing "Z": 1709649000 becomes "20240305T143000Z".
std::string icalUtc(rt::WallTime at) {
    const time_t t = std::chrono::system_clock::to_time_t(at);
    struct tm tm {};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// The day is taken in the computer's zone, matching how `wall` reads a date back. With year, month
// and day at fixed width, comparing two such strings compares the dates.
std::string icalLocalDate(rt::WallTime at) {
    const time_t t = std::chrono::system_clock::to_time_t(at);
    struct tm tm {};
    ::localtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y%m%d", &tm);
    return buffer;
}

}  // namespace

std::vector<CalendarEvent> IcsEvents::read(std::string_view input, const CalendarInfo& calendar,
                                           rt::WallTime from, rt::WallTime to,
                                           std::vector<std::string>* cuts, Limits limits) {
    // Stands in for a null `cuts`, so the code below can add lines without checking.
    std::vector<std::string> ignored;
    if (!cuts) cuts = &ignored;
    if (input.size() > maxTextBytes) input = input.substr(0, maxTextBytes);
    // libical reads up to a NUL.
    const std::string text(input.substr(0, input.find('\0')));
    // Taken before the tree is parsed, and so released after it is freed: locals go in reverse
    // order.
    std::lock_guard lock(icalMutex());
    // Keeps libical from aborting the process on an error in malformed text; the parser's result
    // is checked instead.
    icalerror_set_errors_are_fatal(0);
    Component root(icalparser_parse_string(text.c_str()));
    if (!root) return {};
    // libical wraps several top-level components in a root of its own, so the calendars are either
    // that root's children or the root itself. At most 64 are read, and the tree keeps owning
    // them.
    std::vector<icalcomponent*> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root.get());
    } else {
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             c && calendars.size() < 64;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    const time_t fromSeconds = std::chrono::system_clock::to_time_t(from);
    struct tm fromTm {};
    ::gmtime_r(&fromSeconds, &fromTm);
    // A caller's limits can only lower the fixed ceilings, not raise them.
    limits.maxEvents = std::min(limits.maxEvents, maxEvents);
    limits.maxSteps = std::min(limits.maxSteps, maxTextSteps);
    Collector collector{limits};
    for (icalcomponent* vcalendar : calendars) {
        tameZones(vcalendar, fromTm.tm_year + 1900, *cuts);
        Expansion expansion(vcalendar, calendar, from, to, collector);
        // The list is taken first so that both passes go over the same events, in the same order.
        std::vector<icalcomponent*> events;
        for (icalcomponent* e = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
             e; e = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
            events.push_back(e);
        for (auto* e : events) expansion.collectOverrides(e);
        for (auto* e : events) expansion.expand(e);
    }
    auto out = collector.take();
    if (collector.stepsCut)
        cuts->push_back("recurrences stopped at the step limit");
    if (collector.eventsCut)
        cuts->push_back("occurrences stopped at the limit");
    return out;
}

// Writes one calendar with one event, using the start, end, all-day flag and title. The caller
// chooses the UID and supplies the time stamp.
std::string IcsEvents::write(const NewCalendarEvent& event, const std::string& uid,
                             rt::WallTime now) {
    std::lock_guard lock(icalMutex());
    Component calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Velka Notch//EN"));
    // A raw pointer until it is added to the calendar near the end, which then frees it along with
    // its properties.
    icalcomponent* vevent = icalcomponent_new_vevent();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(
        vevent, icalproperty_new_dtstamp(icaltime_from_string(icalUtc(now).c_str())));
    if (event.allDay) {
        // An all-day event is written as dates, and DTEND names the first day after it. Start and
        // end both on March 10 would cover nothing, so the end becomes March 11; an end at
        // midnight on March 11 already gives that date and stays.
        const std::string first = icalLocalDate(event.start);
        std::string last = icalLocalDate(event.end);
        if (last <= first) {
            icaltimetype next = icaltime_from_string(first.c_str());
            icaltime_adjust(&next, 1, 0, 0, 0);
            last = icaltime_as_ical_string(next);
        }
        icalcomponent_add_property(vevent,
                                   icalproperty_new_dtstart(icaltime_from_string(first.c_str())));
        icalcomponent_add_property(vevent,
                                   icalproperty_new_dtend(icaltime_from_string(last.c_str())));
    } else {
        // Times go out in UTC, so the item needs no VTIMEZONE. An end before the start is raised
        // to the start, which makes the event an instant.
        icalcomponent_add_property(
            vevent, icalproperty_new_dtstart(icaltime_from_string(icalUtc(event.start).c_str())));
        icalcomponent_add_property(
            vevent, icalproperty_new_dtend(icaltime_from_string(
                        icalUtc(std::max(event.end, event.start)).c_str())));
    }
    const std::string title = rt::toValidUtf8(event.title);
    icalcomponent_add_property(vevent, icalproperty_new_summary(title.c_str()));
    icalcomponent_add_component(calendar.get(), vevent);
    // The text lies in a buffer that libical reuses; it is copied into the returned string while
    // the lock is still held.
    return icalcomponent_as_ical_string(calendar.get());
}

}  // namespace platform
