#pragma once
// Locale-aware number and date formatting over ICU, plus the few
// locale-free forms the application writes (ISO 8601, round-trip doubles).
//
// Conventions:
// - A locale is an identifier such as "en_US" or "tr_TR"; the application
//   formats in exactly those two, with ICU's own data for them (so English
//   times carry ICU's narrow no-break space, U+202F, before "AM"/"PM").
// - Time zones are IANA identifiers ("Europe/Istanbul", "UTC"). An
//   identifier ICU does not know formats as UTC; `isKnownTimeZone` tells.
// - Nothing here reads the clock or the system time zone behind the
//   caller's back: the instant and the zone are always arguments
//   (`systemTimeZone()` is the one explicit read of the zone).
// - Every function is pure and may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"

namespace rt {

// ---- Numbers -------------------------------------------------------------------

// Exactly `fractionDigits` digits after the separator, rounded half to even;
// grouped unless `grouping` is false. en_US: 1,234.6; tr_TR: 1.234,6.
std::string formatNumber(double value, int fractionDigits, std::string_view locale,
                         bool grouping = true);
// en_US: 12,345; tr_TR: 12.345.
std::string formatInteger(int64_t value, std::string_view locale, bool grouping = true);
// A fraction as a percentage with up to `maxFractionDigits` digits:
// 0.42 is 42% in en_US and %42 in tr_TR.
std::string formatPercent(double fraction, std::string_view locale, int maxFractionDigits = 0);
// "." for en_US, "," for tr_TR.
std::string decimalSeparator(std::string_view locale);

// The shortest decimal text that reads back as the same double, always with
// a fraction or an exponent: 42 -> "42.0", 0.1 -> "0.1", 1e20 -> "1e+20".
// Not localised. NaN and infinities give "nan", "inf", "-inf".
std::string formatRoundTrip(double value);
// A plain decimal number in the C locale ("12.5", "-3", "1e3"); the whole
// text must be the number. Nothing otherwise.
std::optional<double> parseDouble(std::string_view text);

// ---- Dates ----------------------------------------------------------------------------

enum class DateStyle { none, shortStyle, medium, longStyle, full };

// The locale's pattern for a skeleton: "jmm" is "h:mm a" in en_US and
// "HH:mm" in tr_TR; "d MMM" is "MMM d" / "d MMM".
std::string datePatternForSkeleton(std::string_view skeleton, std::string_view locale);
std::string formatDateSkeleton(WallTime t, std::string_view skeleton, std::string_view locale,
                               std::string_view timeZone);
// An explicit pattern ("yyyy-MM-dd HH.mm.ss"); month and day names come
// from the locale.
std::string formatDatePattern(WallTime t, std::string_view pattern, std::string_view locale,
                              std::string_view timeZone);
// The locale's date and time styles; `none` leaves that part out. The short
// time style is "h:mm a" in en_US and "HH:mm" in tr_TR.
std::string formatDateStyle(WallTime t, DateStyle date, DateStyle time, std::string_view locale,
                            std::string_view timeZone);

// "2026-01-05T09:00:00Z": UTC, whole seconds (fractions cut off).
std::string formatISO8601UTC(WallTime t);

// ---- Time zones and the civil calendar -----------------------------------------------------

bool isKnownTimeZone(std::string_view timeZone);
// The machine's zone (TZ, then the system setting), e.g. "Europe/Istanbul".
std::string systemTimeZone();

// A wall-clock reading in a zone, Gregorian calendar.
struct CivilTime {
    int year = 1970;
    int month = 1;  // 1...12
    int day = 1;    // 1...31
    int hour = 0;   // 0...23
    int minute = 0;
    int second = 0;
    int weekday = 5;  // 1 = Sunday ... 7 = Saturday (output only)
    bool operator==(const CivilTime&) const = default;
};

CivilTime civilTime(WallTime t, std::string_view timeZone);
// The instant of a reading. Out-of-range fields roll over (31 February is
// 3 March; day 0 is the last day of the previous month); a reading in a
// daylight-saving gap moves forward to the first instant after the gap; a
// repeated one takes its first occurrence. `weekday` is ignored. Nothing
// when the result is outside the calendar's range or beyond what a wall time
// can hold (about 1677-09-21 to 2262-04-11 UTC).
std::optional<WallTime> wallTime(const CivilTime& c, std::string_view timeZone);

}  // namespace rt
