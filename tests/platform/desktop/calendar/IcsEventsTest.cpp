/*
 * Checks the reading and writing of iCalendar text by itself, with no calendar folder or loop. The
 * text goes through IcsEvents::read with a time range, and mostly the resulting events are reduced
 * to title, times and all-day flag and compared in order of start. The cases cover zones,
 * exceptions, floating times, endless rules and zone rules that would stall libical; some also
 * collect the notes that read leaves about its cuts. Writing is checked by reading the written
 * text back. Where local time matters, a LocalZone has to be set up before the text is read or
 * written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "platform/desktop/calendar/IcsEvents.h"
#include "rt/Files.h"

namespace platform {
namespace {

const std::filesystem::path kIcsFixtures = VELKA_PLATFORM_FIXTURES;

// Parses "2026-01-05T08:30:00Z".
rt::WallTime utc(const char* text) {
    // Zeroed first because strptime sets only the fields named in the format. timegm then takes
    // them as UTC, where mktime would apply whatever zone LocalZone has set.
    struct tm tm {};
    ::strptime(text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

// Floating times and dates are the machine's own: a zone without summer
// time makes them plain to write down.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so it must be put back for later tests. If it was unset it
    // is unset again, since an empty TZ would mean UTC and not the machine's own zone.
    ~LocalZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// The part of an event that the tests compare. The defaulted equality lets matchers compare whole
// values, and the stream operator prints the start in seconds since 1970 when they differ.
struct Occurrence {
    std::string title;
    rt::WallTime start;
    rt::WallTime end;
    bool allDay = false;
    bool operator==(const Occurrence&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Occurrence& o) {
        const auto t = std::chrono::system_clock::to_time_t(o.start);
        return out << o.title << " @" << t << (o.allDay ? " all-day" : "");
    }
};

// Sorts by start, so tests do not depend on the order in which read returns events. A missing
// title becomes an empty one.
std::vector<Occurrence> occurrences(const std::vector<CalendarEvent>& events) {
    std::vector<Occurrence> out;
    for (const auto& e : events) out.push_back({e.title.value_or(""), e.start, e.end, e.allDay});
    std::sort(out.begin(), out.end(),
              [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    return out;
}

const CalendarInfo kCalendar{"vdir:/c/work", "Work", {1, 0, 0}};

// A missing fixture fails the test here, but the caller goes on with an empty text.
std::string fixture(const char* name) {
    auto text = rt::readFile(kIcsFixtures / "ics" / name);
    EXPECT_TRUE(text) << name;
    return text.value_or("");
}

TEST(IcsEvents, AWeeklyMeetingKeepsItsZoneAcrossSummerTimeLessItsExceptions) {
    const auto text = fixture("weekly.ics");
    const auto january =
        IcsEvents::read(text, kCalendar, utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"));
    // 5 January follows the rule, 12 January is left out, 19 January is moved to 10:00 UTC under
    // another title, and 26 January follows the rule again.
    EXPECT_THAT(occurrences(january),
                testing::ElementsAre(
                    Occurrence{"Standup", utc("2026-01-05T08:30:00Z"), utc("2026-01-05T09:00:00Z")},
                    Occurrence{"Standup (moved)", utc("2026-01-19T10:00:00Z"),
                               utc("2026-01-19T10:30:00Z")},
                    Occurrence{"Standup", utc("2026-01-26T08:30:00Z"),
                               utc("2026-01-26T09:00:00Z")}));
    for (const auto& e : january) {
        // The moved occurrence shares the UID of its series, so all three have the same
        // identifiers. The item identifier is the calendar's own, a slash and the UID.
        EXPECT_EQ(e.eventIdentifier, "standup@example.com");
        EXPECT_EQ(e.calendarItemIdentifier, "vdir:/c/work/standup@example.com");
        EXPECT_EQ(e.calendar, kCalendar);
    }
    EXPECT_EQ(january.front().location, "https://us02web.zoom.us/j/87654321?pwd=abc");
    // In summer the same 09:30 is an hour earlier in UTC.
    const auto june =
        IcsEvents::read(text, kCalendar, utc("2026-06-01T00:00:00Z"), utc("2026-06-02T00:00:00Z"));
    EXPECT_THAT(occurrences(june),
                testing::ElementsAre(Occurrence{"Standup", utc("2026-06-01T07:30:00Z"),
                                                utc("2026-06-01T08:00:00Z")}));
}

TEST(IcsEvents, ReadsEachKindOfEventOfTheRange) {
    // Must be set before read, which resolves dates and floating times in the local zone.
    LocalZone tokyo("Asia/Tokyo");
    const auto events = IcsEvents::read(fixture("mixed.ics"), kCalendar,
                                        utc("2026-01-01T00:00:00Z"), utc("2026-02-01T00:00:00Z"));
    // The holiday is 7 January in Tokyo, midnight to midnight, so it starts at 15:00 UTC the day
    // before. The floating event at 10:00 becomes 01:00 UTC. A cancelled event is still returned,
    // and only its status tells.
    EXPECT_THAT(
        occurrences(events),
        testing::ElementsAre(
            Occurrence{"For ages", utc("2026-01-01T07:00:00Z"), utc("2026-01-01T07:15:00Z")},
            Occurrence{"For ages", utc("2026-01-02T07:00:00Z"), utc("2026-01-02T07:15:00Z")},
            Occurrence{"For ages", utc("2026-01-03T07:00:00Z"), utc("2026-01-03T07:15:00Z")},
            Occurrence{"Design review", utc("2026-01-05T15:00:00Z"), utc("2026-01-05T15:30:00Z")},
            // Local dates and floating times: Tokyo is 9 hours ahead.
            Occurrence{"Holiday", utc("2026-01-06T15:00:00Z"), utc("2026-01-07T15:00:00Z"), true},
            Occurrence{"Floating", utc("2026-01-08T01:00:00Z"), utc("2026-01-08T01:45:00Z")},
            Occurrence{"Called off", utc("2026-01-09T12:00:00Z"), utc("2026-01-09T13:00:00Z")},
            Occurrence{"New York", utc("2026-01-10T14:00:00Z"), utc("2026-01-10T15:00:00Z")},
            Occurrence{"Thrice", utc("2026-01-11T08:00:00Z"), utc("2026-01-11T08:30:00Z")},
            Occurrence{"Thrice", utc("2026-01-12T08:00:00Z"), utc("2026-01-12T08:30:00Z")},
            Occurrence{"Thrice", utc("2026-01-13T08:00:00Z"), utc("2026-01-13T08:30:00Z")}));
    auto review = std::find_if(events.begin(), events.end(),
                               [](const auto& e) { return e.title == "Design review"; });
    ASSERT_NE(review, events.end());
    EXPECT_EQ(review->url, "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(review->location, "Room 1");
    EXPECT_EQ(review->notes, "Agenda, then questions.\nBackup: https://zoom.us/j/123");
    EXPECT_EQ(review->status, CalendarEventStatus::confirmed);
    ASSERT_TRUE(review->attendees);
    EXPECT_EQ(*review->attendees,
              (std::vector<CalendarAttendee>{{"Ana", false, ParticipantStatus::accepted},
                                             {"Me", false, ParticipantStatus::declined}}));
    auto cancelled = std::find_if(events.begin(), events.end(),
                                  [](const auto& e) { return e.title == "Called off"; });
    ASSERT_NE(cancelled, events.end());
    EXPECT_EQ(cancelled->status, CalendarEventStatus::canceled);
    // An event without attendees has no list at all, as opposed to an empty one.
    EXPECT_EQ(cancelled->attendees, std::nullopt);
}

TEST(IcsEvents, HostileTextGivesBoundedOrNoEvents) {
    const auto from = utc("2026-01-01T00:00:00Z");
    const auto to = utc("2027-01-01T00:00:00Z");
    EXPECT_TRUE(IcsEvents::read("", kCalendar, from, to).empty());
    EXPECT_TRUE(IcsEvents::read("not a calendar\r\n", kCalendar, from, to).empty());
    // The length is given because the text has a NUL in it, where a plain C string would end: 15
    // characters, the NUL and 12 more make 28.
    EXPECT_TRUE(IcsEvents::read(std::string("BEGIN:VCALENDAR\0BEGIN:VEVENT", 28), kCalendar, from,
                                to)
                    .empty());
    // A rule that never ends, every second.
    const std::string endless =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20250101T000000Z\r\n"
        "RRULE:FREQ=SECONDLY\r\nSUMMARY:Flood\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Uncut, the range of one year would hold 31,536,000 occurrences.
    EXPECT_LE(IcsEvents::read(endless, kCalendar, from, to).size(), IcsEvents::maxEvents);
    // Dates far outside what a calendar holds.
    const std::string far =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:y\r\nDTSTART:99991231T235959Z\r\n"
        "DTEND:00010101T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The end lies before the start, and neither falls in the range.
    EXPECT_TRUE(IcsEvents::read(far, kCalendar, from, to).empty());
}

// Over the limit the next occurrences are kept, in whatever order the text
// lists its events (a server hands them over by their names, not by time):
// single events latest first, then an hourly rule from half an hour on.
TEST(IcsEvents, OverTheLimitTheNextOccurrencesAreKeptWhateverTheTextsOrder) {
    const auto now = utc("2026-03-02T12:00:00Z");
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Writes a time in iCalendar's UTC form: 12:30 on 2 March becomes `20260302T123000Z`.
    auto at = [](rt::WallTime t) {
        const time_t seconds = std::chrono::system_clock::to_time_t(t);
        struct tm tm {};
        ::gmtime_r(&seconds, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
        return std::string(buffer);
    };
    // Counting down puts the event 40 hours ahead first. A reader that stopped at six in the order
    // of the text would keep hours 40 to 35 and never reach the hourly rule.
    for (int hour = 40; hour >= 1; --hour) {
        const auto start = now + std::chrono::hours(hour);
        text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(hour) + "\r\nDTSTART:" + at(start) + "\r\nDTEND:" +
                at(start + std::chrono::minutes(10)) + "\r\nSUMMARY:Single\r\nEND:VEVENT\r\n";
    }
    text += "BEGIN:VEVENT\r\nUID:r\r\nDTSTART:" + at(now + std::chrono::minutes(30)) + "\r\nDTEND:" +
            at(now + std::chrono::minutes(40)) + "\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:Hourly\r\nEND:VEVENT\r\n";
    text += "END:VCALENDAR\r\n";
    // Run once with a moment to keep events from and once without. The range starts at that same
    // moment, so both runs must keep the same six.
    for (const std::optional<rt::WallTime> moment : {std::optional(now), std::optional<rt::WallTime>()}) {
        std::vector<std::string> cuts;
        const auto kept = occurrences(
            IcsEvents::read(text, kCalendar, now, now + std::chrono::hours(48), &cuts, {6, 1000, moment}));
        ASSERT_EQ(kept.size(), 6u);
        // 12:30, 13:00, 13:30, 14:00, 14:30, 15:00.
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].start, now + std::chrono::minutes(30) * (i + 1)) << kept[i];
            // Even places hold the hourly rule's half hours and odd ones the single events: i = 3
            // is 14:00, a Single.
            EXPECT_EQ(kept[i].title, i % 2 ? "Single" : "Hourly") << kept[i];
        }
        // The range holds 40 single and 48 hourly occurrences, so 82 are dropped, yet one line
        // reports it.
        EXPECT_EQ(cuts, std::vector<std::string>{"occurrences stopped at the limit"});
    }
}

// Each rule below would make libical list billions of zone changes from
// 1601 on; the event in plain UTC beside them must still come out, at once.
struct ZoneRule {
    const char* name;
    const char* rule;
    // Makes googletest show the name of the case instead of the struct's bytes.
    friend void PrintTo(const ZoneRule& r, std::ostream* out) { *out << r.name; }
};

class HostileZone : public testing::TestWithParam<ZoneRule> {};

TEST_P(HostileZone, IsTamedBeforeAnyTimeIsReadInIt) {
    std::string text = fixture("zone-every-second.ics");
    const std::string every = "RRULE:FREQ=SECONDLY\n";
    // If the fixture lost this exact line, find would return npos and replace would throw, so the
    // test cannot pass with a rule that was never swapped in.
    text.replace(text.find(every), every.size(), std::string(GetParam().rule) + "\n");
    std::vector<std::string> cuts;
    const auto events = IcsEvents::read(text, kCalendar, utc("2026-01-04T00:00:00Z"),
                                        utc("2026-01-06T00:00:00Z"), &cuts);
    const auto found = occurrences(events);
    EXPECT_THAT(found, testing::Contains(Occurrence{"Review", utc("2026-01-05T14:00:00Z"),
                                                    utc("2026-01-05T15:00:00Z")}));
    // Besides `Review` exactly one more event comes out, so the fixture's other event is neither
    // lost nor multiplied.
    EXPECT_EQ(found.size(), 2u);
    EXPECT_THAT(cuts, testing::Contains(testing::HasSubstr("not yearly")));
}

// The last two rules say YEARLY but fire far more often: three days, ten minutes and sixteen
// seconds combine to 480 times a year, and every Sunday to 52 or 53. Looking at FREQ alone would
// let both through.
INSTANTIATE_TEST_SUITE_P(
    IcsEvents, HostileZone,
    testing::Values(ZoneRule{"EverySecond", "RRULE:FREQ=SECONDLY"},
                    ZoneRule{"FourTimesADay", "RRULE:FREQ=DAILY;BYHOUR=0,6,12,18"},
                    ZoneRule{"YearlyAtEverySecond",
                             "RRULE:FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1,2,3;BYMINUTE=0,1,2,3,4,5,"
                             "6,7,8,9;BYSECOND=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
                    ZoneRule{"YearlyEverySundayOfTheYear", "RRULE:FREQ=YEARLY;BYDAY=SU"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IcsEvents, AWrittenEventReadsBack) {
    LocalZone tokyo("Asia/Tokyo");
    const auto now = utc("2026-01-05T09:00:00Z");
    // Comma, semicolon and backslash have to be escaped in iCalendar text, and the title must come
    // back exactly as given.
    const NewCalendarEvent timed{"Lunch, with \"friends\"; 1\\2", false, utc("2026-01-06T03:00:00Z"),
                                 utc("2026-01-06T04:00:00Z")};
    const auto text = IcsEvents::write(timed, "uid-1", now);
    EXPECT_THAT(text, testing::HasSubstr("UID:uid-1"));
    auto back = IcsEvents::read(text, kCalendar, now, now + std::chrono::hours(48));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].title, timed.title);
    EXPECT_EQ(back[0].start, timed.start);
    EXPECT_EQ(back[0].end, timed.end);
    EXPECT_FALSE(back[0].allDay);

    // An all-day event given as the local day's start and end.
    const NewCalendarEvent day{"Trip", true, utc("2026-01-06T15:00:00Z"),
                               utc("2026-01-06T15:00:00Z")};
    back = IcsEvents::read(IcsEvents::write(day, "uid-2", now), kCalendar, now,
                           now + std::chrono::hours(72));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].allDay);
    // Start and end were given as the same instant, midnight of 7 January in Tokyo. The event
    // reads back as one full day, ending at the next local midnight, 24 hours later.
    EXPECT_EQ(back[0].start, utc("2026-01-06T15:00:00Z"));
    EXPECT_EQ(back[0].end, utc("2026-01-07T15:00:00Z"));
}

}  // namespace
}  // namespace platform
