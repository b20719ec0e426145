/*
 * Checks number, date, time-zone and calendar formatting against literal expected text, chiefly
 * for en_US and tr_TR, whose separators, percent sign and field order differ. Most tests walk a
 * table of rows, passing locale and zone explicitly so that the host's settings don't decide the
 * result. Date and calendar tests share one fixed instant and vary the zone around it; nothing is
 * mutated between tests, so their order is free. The localized texts follow ICU's locale data, and
 * different data can change them without any change in the code under test.
 */
#include "rt/LocaleFormat.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// 2026-01-05T15:07:00Z, a Monday; 18:07 in Istanbul (UTC+3 all year).
const rt::WallTime kMonday = rt::WallTime{} + std::chrono::seconds(1767625620);

// Takes seconds since 1970-01-01T00:00:00Z and relies on a default WallTime being that epoch,
// which the "epoch" row below confirms.
rt::WallTime utc(int64_t seconds) {
    return rt::WallTime{} + std::chrono::seconds(seconds);
}

// ICU's English day period is preceded by a narrow no-break space.
const std::string nnbsp = "\u202F";

// The digit count is both minimum and maximum: 7 with one digit becomes "7.0", and 1234.56 becomes
// "1,234.6". The tie rows use values that binary floating point holds exactly, so they are true
// halves: 0.125 goes down to 0.12 and 0.375 up to 0.38, both ending in an even digit. A value such
// as 0.135 is not exact and would prove nothing about ties.
TEST(LocaleNumbers, FixedFractionDigits) {
    struct Case {
        const char* name;
        double value;
        int digits;
        bool grouping;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {"grouped with one digit", 1234.56, 1, true, "1,234.6", "1.234,6"},
        {"whole number gets its zero", 7, 1, true, "7.0", "7,0"},
        {"ties go to even (down)", 0.125, 2, true, "0.12", "0,12"},
        {"ties go to even (up)", 0.375, 2, true, "0.38", "0,38"},
        {"half to even, whole", 2.5, 0, true, "2", "2"},
        {"half to even, whole, up", 3.5, 0, true, "4", "4"},
        {"rounding carries into grouping", 999.999, 0, true, "1,000", "1.000"},
        {"a value below 10 rounding to 10", 9.96, 1, true, "10.0", "10,0"},
        {"millions", 1e6, 0, true, "1,000,000", "1.000.000"},
        {"grouping off", 1234.5, 1, false, "1234.5", "1234,5"},
        {"negative", -1234.5, 2, true, "-1,234.50", "-1.234,50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rt::formatNumber(c.value, c.digits, "en_US", c.grouping), c.en);
        EXPECT_EQ(rt::formatNumber(c.value, c.digits, "tr_TR", c.grouping), c.tr);
    }
}

TEST(LocaleNumbers, Integers) {
    struct Case {
        int64_t value;
        bool grouping;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {0, true, "0", "0"},
        {999, true, "999", "999"},
        {1000, true, "1,000", "1.000"},
        {12345, true, "12,345", "12.345"},
        {-1234567, true, "-1,234,567", "-1.234.567"},
        {12345, false, "12345", "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rt::formatInteger(c.value, "en_US", c.grouping), c.en);
        EXPECT_EQ(rt::formatInteger(c.value, "tr_TR", c.grouping), c.tr);
    }
}

// The input is a fraction, scaled by 100 before rounding and grouping: 12.5 gives "1,250%". With
// no digits allowed, 0.425 becomes 42.5 and goes to the even 42, not 43.
TEST(LocaleNumbers, PercentSignSidesDifferByLocale) {
    struct Case {
        double fraction;
        int maxDigits;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {0.42, 0, "42%", "%42"},      {0, 0, "0%", "%0"},       {1, 0, "100%", "%100"},
        {0.425, 1, "42.5%", "%42,5"}, {0.425, 0, "42%", "%42"}, {12.5, 0, "1,250%", "%1.250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(rt::formatPercent(c.fraction, "en_US", c.maxDigits), c.en);
        EXPECT_EQ(rt::formatPercent(c.fraction, "tr_TR", c.maxDigits), c.tr);
    }
}

TEST(LocaleNumbers, DecimalSeparator) {
    EXPECT_EQ(rt::decimalSeparator("en_US"), ".");
    EXPECT_EQ(rt::decimalSeparator("tr_TR"), ",");
}

TEST(LocaleFreeNumbers, RoundTripText) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {42, "42.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {123.456, "123.456"},
        {1e20, "1e+20"},
        {1.5e-7, "1.5e-07"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    // Comparing text rather than values is what makes the special rows work: NaN is unequal even
    // to itself, and -0.0 equals 0.0, so a lost sign would go unnoticed.
    for (const auto& c : cases) EXPECT_EQ(rt::formatRoundTrip(c.value), c.text) << c.value;
    const double third = 1.0 / 3.0;
    // One third has no finite decimal form, so the text must carry enough digits to select the
    // same double again. The comparison is exact on purpose; a tolerance would hide a dropped
    // digit.
    EXPECT_EQ(rt::parseDouble(rt::formatRoundTrip(third)), third);
}

// The whole text must be a number: a space on either side, a second sign or a lone sign is
// refused. The decimal mark is a point whatever the locale, so "1,5" gives no value instead of 1
// or 1.5. The "0" row keeps a parsed zero distinct from a failure.
TEST(LocaleFreeNumbers, Parsing) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12.5", 12.5},       {"-3", -3.0},          {"+2", 2.0},           {"1e3", 1000.0},
        {"0", 0.0},           {"", std::nullopt},    {"1,5", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"+-1", std::nullopt}, {"abc", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::parseDouble(c.text), c.value) << '"' << c.text << '"';
}

// A skeleton names the wanted fields, and the locale settles order and separators: "d MMM" turns
// into "MMM d" in English. The letter j asks for the locale's own hour cycle, while HH keeps 24
// hours even in en_US.
TEST(LocaleDates, Skeletons) {
    struct Case {
        const char* skeleton;
        const char* locale;
        // Owning strings, because rows are built by concatenating nnbsp; a pointer into such a
        // temporary would dangle once the table is initialized.
        std::string pattern;
        std::string text;
    };
    const Case cases[] = {
        {"jmm", "en_US", "h:mm" + nnbsp + "a", "6:07" + nnbsp + "PM"},
        {"jmm", "tr_TR", "HH:mm", "18:07"},
        {"jm", "en_US", "h:mm" + nnbsp + "a", "6:07" + nnbsp + "PM"},
        {"jm", "tr_TR", "HH:mm", "18:07"},
        {"d MMM", "en_US", "MMM d", "Jan 5"},
        {"d MMM", "tr_TR", "d MMM", "5 Oca"},
        {"EEEE", "en_US", "cccc", "Monday"},
        {"EEEE", "tr_TR", "cccc", "Pazartesi"},
        {"HH:mm", "en_US", "HH:mm", "18:07"},
        {"EEE HH:mm", "tr_TR", "EEE HH:mm", "Pzt 18:07"},
        {"EEE h:mm a", "en_US", "EEE h:mm" + nnbsp + "a", "Mon 6:07" + nnbsp + "PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skeleton) + " " + c.locale);
        // Pattern and text are checked apart, so a failure shows whether the pattern choice or the
        // formatting changed.
        EXPECT_EQ(rt::datePatternForSkeleton(c.skeleton, c.locale), c.pattern);
        EXPECT_EQ(rt::formatDateSkeleton(kMonday, c.skeleton, c.locale, "Europe/Istanbul"), c.text);
    }
}

// From 15:07 UTC, New York in January is five hours behind (10:07) and Kolkata five and a half
// ahead (20:37). Kiritimati is fourteen ahead, which gives 05:07 on the 6th.
TEST(LocaleDates, TheZoneDecidesTheWallClock) {
    EXPECT_EQ(rt::formatDateSkeleton(kMonday, "jmm", "en_US", "America/New_York"),
              "10:07" + nnbsp + "AM");
    EXPECT_EQ(rt::formatDateSkeleton(kMonday, "jmm", "en_US", "Asia/Kolkata"),
              "8:37" + nnbsp + "PM");
    EXPECT_EQ(rt::formatDateSkeleton(kMonday, "HH:mm", "tr_TR", "UTC"), "15:07");
    // Across midnight the day changes too.
    EXPECT_EQ(rt::formatDateSkeleton(kMonday, "d MMM", "tr_TR", "Pacific/Kiritimati"), "6 Oca");
}

TEST(LocaleDates, PatternsAndStyles) {
    // Unlike a skeleton, a pattern is taken literally: field order and punctuation stay as
    // written, and the locale supplies just the names.
    EXPECT_EQ(rt::formatDatePattern(kMonday, "yyyy-MM-dd HH.mm.ss", "en_US", "Europe/Istanbul"),
              "2026-01-05 18.07.00");
    EXPECT_EQ(rt::formatDatePattern(kMonday, "EEEE d MMMM", "tr_TR", "Europe/Istanbul"),
              "Pazartesi 5 Ocak");

    EXPECT_EQ(rt::formatDateStyle(kMonday, rt::DateStyle::none, rt::DateStyle::shortStyle, "en_US",
                                  "UTC"),
              "3:07" + nnbsp + "PM");
    EXPECT_EQ(rt::formatDateStyle(kMonday, rt::DateStyle::none, rt::DateStyle::shortStyle, "tr_TR",
                                  "UTC"),
              "15:07");
    EXPECT_EQ(rt::formatDateStyle(kMonday, rt::DateStyle::medium, rt::DateStyle::shortStyle,
                                  "en_US", "UTC"),
              "Jan 5, 2026, 3:07" + nnbsp + "PM");
    EXPECT_EQ(rt::formatDateStyle(kMonday, rt::DateStyle::medium, rt::DateStyle::shortStyle,
                                  "tr_TR", "UTC"),
              "5 Oca 2026 15:07");
    EXPECT_EQ(
        rt::formatDateStyle(kMonday, rt::DateStyle::medium, rt::DateStyle::none, "tr_TR", "UTC"),
        "5 Oca 2026");
    // With both parts switched off the result is empty, not some default format.
    EXPECT_EQ(
        rt::formatDateStyle(kMonday, rt::DateStyle::none, rt::DateStyle::none, "en_US", "UTC"), "");
}

// Instants are floored to the second, not truncated toward zero. One millisecond before the epoch
// must read 23:59:59 in 1969; truncation would give 1970-01-01T00:00:00Z.
TEST(LocaleDates, ISO8601InUtcWithWholeSeconds) {
    struct Case {
        const char* name;
        rt::WallTime t;
        const char* text;
    };
    const Case cases[] = {
        {"epoch", utc(0), "1970-01-01T00:00:00Z"},
        {"test start", utc(1767603600), "2026-01-05T09:00:00Z"},
        {"fractions are cut off", utc(1767603600) + 999ms, "2026-01-05T09:00:00Z"},
        {"leap day", utc(1709208000), "2024-02-29T12:00:00Z"},
        {"before the epoch", utc(-1), "1969-12-31T23:59:59Z"},
        {"before the epoch with a fraction", utc(0) - 1ms, "1969-12-31T23:59:59Z"},
        {"end of a century year", utc(4107542399), "2100-02-28T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::formatISO8601UTC(c.t), c.text) << c.name;
}

TEST(LocaleTimeZones, KnownAndUnknown) {
    EXPECT_TRUE(rt::isKnownTimeZone("Europe/Istanbul"));
    EXPECT_TRUE(rt::isKnownTimeZone("UTC"));
    EXPECT_FALSE(rt::isKnownTimeZone("Mars/Olympus"));
    // An unknown zone doesn't fail the call, so a caller that must tell it from real UTC has to
    // ask isKnownTimeZone first.
    EXPECT_EQ(rt::formatDatePattern(kMonday, "HH:mm", "en_US", "Mars/Olympus"), "15:07")
        << "formats as UTC";
    // The host's zone varies, so the test asks merely that the reported name is one the library
    // accepts.
    EXPECT_TRUE(rt::isKnownTimeZone(rt::systemTimeZone()));
}

TEST(LocaleCalendar, CivilTimeInAZone) {
    // The last field is the weekday counted from Sunday as 1, so Monday is 2 and, past midnight in
    // Kiritimati, Tuesday is 3. The extra parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(rt::civilTime(kMonday, "Europe/Istanbul"), (rt::CivilTime{2026, 1, 5, 18, 7, 0, 2}));
    EXPECT_EQ(rt::civilTime(kMonday, "America/Los_Angeles"),
              (rt::CivilTime{2026, 1, 5, 7, 7, 0, 2}));
    EXPECT_EQ(rt::civilTime(kMonday, "Pacific/Kiritimati"),
              (rt::CivilTime{2026, 1, 6, 5, 7, 0, 3}));
}

TEST(LocaleCalendar, WallTimeFromReadings) {
    struct Case {
        const char* name;
        // Rows leave the weekday at its default; the expected instant follows from the other
        // fields. Out-of-range months and days carry over: day 35 of January is 4 February. In the
        // New York spring gap, 02:30 yields 07:00Z, which is 03:00 local, the first instant after
        // the gap and not 03:30.
        rt::CivilTime reading;
        const char* zone;
        // Null means that no instant is expected: a reading outside the clock's range must come
        // back empty rather than wrap to a wrong date.
        const char* utcText;
    };
    const Case cases[] = {
        {"plain", {2026, 1, 5, 18, 7, 0}, "Europe/Istanbul", "2026-01-05T15:07:00Z"},
        {"31 February rolls into March",
         {2026, 2, 31, 0, 0, 0},
         "Europe/Istanbul",
         "2026-03-02T21:00:00Z"},
        {"month 13 is next January", {2026, 13, 1, 12, 0, 0}, "UTC", "2027-01-01T12:00:00Z"},
        {"day 0 is the previous month's last",
         {2026, 3, 0, 12, 0, 0},
         "UTC",
         "2026-02-28T12:00:00Z"},
        {"seven days on", {2026, 1, 5 + 30, 9, 0, 0}, "UTC", "2026-02-04T09:00:00Z"},
        {"a time in the spring gap moves forward",
         {2026, 3, 8, 2, 30, 0},
         "America/New_York",
         "2026-03-08T07:00:00Z"},
        {"a repeated time takes its first occurrence",
         {2026, 11, 1, 1, 30, 0},
         "America/New_York",
         "2026-11-01T05:30:00Z"},
        // A wall time counts nanoseconds in 64 bits: 1677-09-21 to 2262-04-11.
        {"the clock's last day", {2262, 4, 11, 23, 0, 0}, "UTC", "2262-04-11T23:00:00Z"},
        {"past the clock's last instant", {2262, 4, 11, 23, 59, 0}, "UTC", nullptr},
        {"far future", {8888, 1, 1, 0, 0, 0}, "UTC", nullptr},
        {"a day count far past the end", {2026, 1, 2'000'000'000, 0, 0, 0}, "UTC", nullptr},
        {"the clock's first day", {1677, 9, 22, 0, 0, 0}, "UTC", "1677-09-22T00:00:00Z"},
        {"before the clock's first instant", {1677, 9, 21, 0, 0, 0}, "UTC", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = rt::wallTime(c.reading, c.zone);
        // A mismatch here ends the whole test, including later rows and the round trip below.
        ASSERT_EQ(t.has_value(), c.utcText != nullptr);
        if (t) {
            EXPECT_EQ(rt::formatISO8601UTC(*t), c.utcText);
        }
    }
    // A reading taken from an instant gives that instant back.
    auto back = rt::wallTime(rt::civilTime(kMonday, "Asia/Kolkata"), "Asia/Kolkata");
    // An empty result fails too, since an empty optional equals no instant. Kolkata keeps one
    // offset all year, so the reading is unambiguous; one from the later pass of a repeated hour
    // would return the earlier instant instead.
    EXPECT_EQ(back, kMonday);
}

}  // namespace
