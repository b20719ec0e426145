/*
 * Feeds typed Turkish and English phrases to the event parser and checks the title, start, all-day
 * flag and explicit flag of the draft, or that there is none. The current time, time zone and
 * calendar locale are passed in, so results do not depend on the machine running the tests. A
 * phrase normally needs both a day and a time; the leading word "etkinlik" asks for an event
 * outright and lets one of them be missing. The last tests cover the opposite direction, turning a
 * draft's start into the words shown to the user.
 */
#include "tools/EventDraft.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rt/LocaleFormat.h"

namespace {

using tools::EventCalendar;
using tools::EventDraft;

constexpr const char* istanbul = "Europe/Istanbul";

// Turns a local date and time in the given zone into a point in time. The result is dereferenced
// unchecked, so arguments must lie within the range a wall time can hold, roughly the years 1677
// to 2262.
rt::WallTime at(int y, int mo, int d, int h = 0, int mi = 0, const char* zone = istanbul) {
    rt::CivilTime c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    return *rt::wallTime(c, zone);
}

// 2026-01-05 is a Monday; 2026-01-09 a Friday.
const rt::WallTime mondayTen = at(2026, 1, 5, 10);

struct Expected {
    std::string title;
    rt::WallTime start;
    bool allDay;
    // True in the rows whose phrase starts with "etkinlik", false where the day and time alone
    // made it an event.
    bool isExplicit;
};

struct Case {
    const char* name;
    const char* text;
    // Relative words are resolved against this moment. "cuma 15:00" on Friday 9 January means the
    // same day when asked at 14:00 and the 16th when asked at 16:00. "bugün 9:00" asked at 10:00
    // stays in the past, because the phrase names the day itself.
    rt::WallTime now;
    // Empty when the phrase must not produce a draft.
    std::optional<Expected> draft;
    // Decides on which day a week starts, and so what "haftaya cuma" means on Sunday 11 January.
    // In a Turkish week that Sunday is the last day, so next week's Friday is the 16th. In an
    // en_US week it is the first day, the 16th belongs to the current week and the answer is the
    // 23rd.
    const char* calendarLocale = "tr_TR";
    // Rows with New York cover the clock changes. 2:30 on 8 March 2026 does not exist there and
    // becomes 3:00. 1:30 on 1 November happens twice, and the earlier one is expected, 05:30 UTC,
    // written as seconds since 1970 because a local time could not tell them apart.
    const char* zone = istanbul;
};

// Not explicit by default, since a day with a time is enough without the trigger word.
std::optional<Expected> timed(std::string title, rt::WallTime start, bool isExplicit = false) {
    return Expected{std::move(title), start, false, isExplicit};
}
// Explicit by default, because a day without a time becomes a draft only with the trigger word.
std::optional<Expected> allDay(std::string title, rt::WallTime start, bool isExplicit = true) {
    return Expected{std::move(title), start, true, isExplicit};
}

class EventDraftTable : public testing::TestWithParam<Case> {};

TEST_P(EventDraftTable, ParsesThePhrase) {
    const Case& c = GetParam();
    // The last argument stays Turkish for all rows, even where the calendar locale is en_US, so
    // only the calendar rules vary between rows.
    auto got = EventDraft::parse(c.text, c.now, EventCalendar{c.zone, c.calendarLocale}, "tr_TR");
    // Fatal, so got is dereferenced below only when it holds a draft. The message shows what was
    // parsed when a draft appears unexpectedly.
    ASSERT_EQ(got.has_value(), c.draft.has_value())
        << c.text << (got ? " -> " + got->title + " " + rt::formatISO8601UTC(got->start) : std::string());
    if (!c.draft) return;
    EXPECT_EQ(got->title, c.draft->title) << c.text;
    // Compared as text so that a failure prints readable dates.
    EXPECT_EQ(rt::formatISO8601UTC(got->start), rt::formatISO8601UTC(c.draft->start)) << c.text;
    EXPECT_EQ(got->allDay, c.draft->allDay) << c.text;
    EXPECT_EQ(got->isExplicit, c.draft->isExplicit) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, EventDraftTable,
    testing::Values(
        Case{"TomorrowAtTime", "yarın 15:00 diş hekimi", mondayTen, timed("Diş hekimi", at(2026, 1, 6, 15))},
        Case{"TimeWithoutDayNeedsTrigger", "diş hekimi 15:00", mondayTen, std::nullopt},
        Case{"TriggerTimeLaterToday", "etkinlik diş hekimi 15:00", mondayTen,
             timed("Diş hekimi", at(2026, 1, 5, 15), true)},
        Case{"TriggerTimePassedMovesToTomorrow", "etkinlik diş hekimi 15:00", at(2026, 1, 5, 16),
             timed("Diş hekimi", at(2026, 1, 6, 15), true)},
        Case{"TriggerDayWithoutTimeIsAllDay", "etkinlik yarın toplantı", mondayTen,
             allDay("Toplantı", at(2026, 1, 6))},
        Case{"DayWithoutTimeNeedsTrigger", "yarın toplantı", mondayTen, std::nullopt},
        Case{"NoTitleLeft", "etkinlik yarın 10:00", mondayTen, std::nullopt},
        Case{"NextWeekAloneNamesNoDay", "etkinlik haftaya toplantı", mondayTen, std::nullopt},
        Case{"FillersAloneAreNoTrigger", "yeni toplantı yarın", mondayTen, std::nullopt},
        Case{"FridayBeforeTheTimeIsToday", "cuma 15:00 sunum", at(2026, 1, 9, 14), timed("Sunum", at(2026, 1, 9, 15))},
        Case{"FridayAfterTheTimeIsNextFriday", "cuma 15:00 sunum", at(2026, 1, 9, 16),
             timed("Sunum", at(2026, 1, 16, 15))},
        Case{"TriggerFridayOnFridayIsToday", "etkinlik cuma sunum", at(2026, 1, 9, 16),
             allDay("Sunum", at(2026, 1, 9))},
        Case{"NextWeekFridayOnMonday", "haftaya cuma 10:00 sunum", mondayTen, timed("Sunum", at(2026, 1, 16, 10))},
        Case{"NextWeekFridayOnSaturdayAddsNothing", "haftaya cuma 10:00 sunum", at(2026, 1, 10, 10),
             timed("Sunum", at(2026, 1, 16, 10))},
        Case{"NextWeekOnSundayFollowsTheLocaleWeek", "haftaya cuma 10:00 sunum", at(2026, 1, 11, 10),
             timed("Sunum", at(2026, 1, 16, 10))},
        Case{"NextWeekOnSundayInAnEnglishWeek", "haftaya cuma 10:00 sunum", at(2026, 1, 11, 10),
             timed("Sunum", at(2026, 1, 23, 10)), "en_US"},
        Case{"NextFriday", "next friday 9am review", mondayTen, timed("Review", at(2026, 1, 16, 9))},
        Case{"TriggerNextWeek", "etkinlik next week planning 10:00", mondayTen,
             timed("Planning", at(2026, 1, 12, 10), true)},
        Case{"NextWeekWithoutTrigger", "next week planning 10:00", mondayTen, std::nullopt},
        Case{"SaatThreeIsAfternoon", "saat 3 kahve yarın", mondayTen, timed("Kahve", at(2026, 1, 6, 15))},
        Case{"MorningWithCaseEnding", "sabah 9'da koşu yarın", mondayTen, timed("Koşu", at(2026, 1, 6, 9))},
        Case{"EveningWithCaseEnding", "akşam 8'de sinema yarın", mondayTen, timed("Sinema", at(2026, 1, 6, 20))},
        Case{"TypographicApostrophe", "akşam 8’de sinema yarın", mondayTen, timed("Sinema", at(2026, 1, 6, 20))},
        Case{"SeparatePm", "3 pm dentist tomorrow", mondayTen, timed("Dentist", at(2026, 1, 6, 15))},
        Case{"BareNumberIsNoTime", "etkinlik toplantı 5 yarın", mondayTen, allDay("Toplantı 5", at(2026, 1, 6))},
        Case{"TwelvePm", "yarın 12pm x", mondayTen, timed("X", at(2026, 1, 6, 12))},
        Case{"TwelveAm", "yarın 12am x", mondayTen, timed("X", at(2026, 1, 6, 0))},
        Case{"TwentyFourIsMidnight", "yarın 24:00 x", mondayTen, timed("X", at(2026, 1, 6, 0))},
        Case{"TwentyFiveIsNoTime", "yarın 25:00 x", mondayTen, std::nullopt},
        Case{"BadMinutesStayInTitle", "etkinlik yarın 10:75 x", mondayTen, allDay("10:75 x", at(2026, 1, 6))},
        Case{"DayMonthYear", "5 mayıs 2027 15:00 konser", mondayTen, timed("Konser", at(2027, 5, 5, 15))},
        Case{"MonthThenDayWithComma", "may 5, 15:00 concert", mondayTen, timed("Concert", at(2026, 5, 5, 15))},
        Case{"PassedDayIsNextYear", "5 mayıs 15:00 x", at(2026, 6, 1, 10), timed("X", at(2027, 5, 5, 15))},
        Case{"ThisDayStaysThisYear", "5 ocak 15:00 x", mondayTen, timed("X", at(2026, 1, 5, 15))},
        Case{"MonthWithCaseEnding", "5 ocakta 15:00 x", at(2026, 2, 1, 10), timed("X", at(2027, 1, 5, 15))},
        Case{"AbbreviationOnlyExact", "etkinlik 3 marx gezi", mondayTen, std::nullopt},
        Case{"MonthWithoutDayStaysInTitle", "etkinlik mart gezisi yarın", mondayTen,
             allDay("Mart gezisi", at(2026, 1, 6))},
        Case{"DottedDate", "5.6 14:00 x", mondayTen, timed("X", at(2026, 6, 5, 14))},
        Case{"DottedDateWithYear", "05.06.2028 14:00 x", mondayTen, timed("X", at(2028, 6, 5, 14))},
        Case{"DayPastMonthEndRollsOver", "31.02 10:00 x", mondayTen, timed("X", at(2026, 3, 3, 10))},
        // A wall time holds the years 1677 to 2262 (to 2262-04-12 02:47 in
        // Istanbul, a Saturday); a date past that is no draft.
        Case{"DateBeyondTheClockIsNoDraft", "etkinlik 1.1.8888 15:00 toplantı", mondayTen, std::nullopt},
        Case{"DayAfterTheClocksLastIsNoDraft", "etkinlik 13.04.2262 toplantı", mondayTen, std::nullopt},
        Case{"TheClocksLastDayIsADraft", "etkinlik 12.04.2262 toplantı", mondayTen,
             allDay("Toplantı", at(2262, 4, 12))},
        Case{"TomorrowBeyondTheClockIsNoDraft", "yarın 15:00 x", at(2262, 4, 11, 10), std::nullopt},
        Case{"WeekdayBeyondTheClockIsNoDraft", "pazartesi 15:00 x", at(2262, 4, 11, 10), std::nullopt},
        Case{"TodayInThePastStays", "bugün 9:00 x", mondayTen, timed("X", at(2026, 1, 5, 9))},
        Case{"TrailingStopWordDropped", "yarın 15:00 toplantı de", mondayTen, timed("Toplantı", at(2026, 1, 6, 15))},
        Case{"InnerStopWordKept", "yarın 15:00 ali de gelsin", mondayTen, timed("Ali de gelsin", at(2026, 1, 6, 15))},
        Case{"CapitalFridayIsDotless", "FRIDAY 15:00 x", mondayTen, std::nullopt},
        Case{"WeekdayWithSuffix", "cuma'ya 10:00 x", mondayTen, timed("X", at(2026, 1, 9, 10))},
        Case{"WeekdayWithAttachedEnding", "pazartesiye 10:00 x", mondayTen, timed("X", at(2026, 1, 12, 10))},
        Case{"LongerNameWins", "cumartesi 10:00 x", mondayTen, timed("X", at(2026, 1, 10, 10))},
        Case{"DayCompanionConsumed", "cuma günü 10:00 x", mondayTen, timed("X", at(2026, 1, 9, 10))},
        Case{"WeekdayOverridesDate", "yarın cuma 10:00 x", mondayTen, timed("X", at(2026, 1, 9, 10))},
        Case{"TonightIsEvening", "dinner tonight at 8", mondayTen, timed("Dinner", at(2026, 1, 5, 20))},
        Case{"AtLeadWordConsumed", "meeting tomorrow at 3pm", mondayTen, timed("Meeting", at(2026, 1, 6, 15))},
        Case{"TomorrowNoon", "yarın öğlen x", mondayTen, timed("X", at(2026, 1, 6, 12))},
        Case{"TriggerNoon", "etkinlik öğle yemeği", mondayTen, timed("Yemeği", at(2026, 1, 5, 12), true)},
        Case{"NoWords", "   ", mondayTen, std::nullopt},
        Case{"TitleUpperCasedTurkish", "etkinlik istanbul gezisi yarın", mondayTen,
             allDay("İstanbul gezisi", at(2026, 1, 6))},
        Case{"SkippedHourMovesForward", "yarın 2:30am x", at(2026, 3, 7, 10, 0, "America/New_York"),
             timed("X", at(2026, 3, 8, 3, 0, "America/New_York")), "en_US", "America/New_York"},
        Case{"RepeatedHourTakesTheFirst", "yarın 1:30am x", at(2026, 10, 31, 10, 0, "America/New_York"),
             timed("X", rt::WallTime(std::chrono::seconds(1793511000))), "en_US", "America/New_York"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The reference time is Monday 5 January, so the 6th gets the locale's word for tomorrow, while
// the 20th, fifteen days ahead, is written as a date. The drafts are all-day, so no time follows.
TEST(EventDraftWhen, UsesTheLocalesWordsForNearDays) {
    EventDraft tomorrow{"X", at(2026, 1, 6), true, false};
    EXPECT_EQ(tomorrow.when("en_US", istanbul, mondayTen), "Tomorrow");
    EXPECT_EQ(tomorrow.when("tr_TR", istanbul, mondayTen), "Yarın");
    EventDraft later{"X", at(2026, 1, 20), true, false};
    EXPECT_EQ(later.when("en_US", istanbul, mondayTen), "Jan 20, 2026");
}

TEST(EventDraftWhen, TimedDraftsAddTheShortTime) {
    EventDraft tomorrow{"X", at(2026, 1, 6, 15), false, false};
    EXPECT_EQ(tomorrow.when("tr_TR", istanbul, mondayTen), "Yarın 15:00");
    const std::string english = tomorrow.when("en_US", istanbul, mondayTen);
    // Only the beginning and the clock digits are required in English, which leaves the joining
    // text and the form of the PM marker to the locale data.
    EXPECT_TRUE(english.starts_with("Tomorrow")) << english;
    EXPECT_NE(english.find("3:00"), std::string::npos) << english;
}

}  // namespace
