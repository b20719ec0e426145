/*
 * Formats numbers and dates through ICU, and converts between instants and civil readings in a
 * zone; round-trip doubles, number parsing and ISO 8601 are done without ICU. Text enters as
 * UTF-8, becomes ICU strings, locales and zones through the small helpers at the top, and leaves
 * as UTF-8 again. A skeleton is first resolved to a pattern, and that pattern then selects a
 * formatter. Patterns and their generators sit in process-wide maps behind a mutex, while built
 * formatters are held per thread. ICU failures surface as a fallback value, an empty string or an
 * empty optional, according to the function.
 */
#include "rt/LocaleFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace rt {

namespace {

icu::UnicodeString icuString(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::Locale formatLocale(std::string_view id) {
    // The view need not end in a NUL, which the C-string constructor relies on, hence the
    // temporary string.
    return icu::Locale(std::string(id).c_str());
}

// Dates are always Gregorian, whatever calendar a locale prefers.
icu::Locale gregorian(std::string_view id) {
    icu::Locale loc = id.empty() ? icu::Locale::getRoot() : formatLocale(id);
    UErrorCode status = U_ZERO_ERROR;
    loc.setKeywordValue("calendar", "gregorian", status);
    return loc;
}

// ICU answers an unrecognised identifier with its "unknown" zone, which is replaced here by a GMT
// clone. The result is owned, because callers release it into ICU objects that adopt it.
std::unique_ptr<icu::TimeZone> zoneOf(std::string_view id) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icuString(id)));
    if (!tz || *tz == icu::TimeZone::getUnknown()) tz.reset(icu::TimeZone::getGMT()->clone());
    return tz;
}

UDate toUDate(WallTime t) {
    // Floor rather than truncation keeps instants before 1970 in order: -1 ns becomes -1 ms, not
    // 0.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return static_cast<UDate>(ms);
}

// The instant of an ICU date when the clock can hold it. A wall time counts
// nanoseconds in 64 bits (the years 1677 to 2262), and the calendar reaches
// far beyond: converting such a date would overflow.
std::optional<WallTime> fromUDate(UDate d) {
    // The largest nanosecond count floors to 9223372036854 ms, which a double holds exactly. Using
    // the same bound on both sides means the multiplication back to nanoseconds fits for either
    // sign.
    constexpr auto limit = static_cast<double>(
        std::chrono::floor<std::chrono::milliseconds>(WallTime::duration::max()).count());
    if (!(d >= -limit && d <= limit)) return std::nullopt;  // NaN too
    return WallTime{} + std::chrono::duration_cast<WallTime::duration>(
                            std::chrono::milliseconds(static_cast<int64_t>(std::llround(d))));
}

std::string formatWith(icu::DateFormat& f, WallTime t, std::string_view timeZone) {
    // The zone is set on each call because a cached formatter still carries the one from its
    // previous use. The formatter takes ownership of the released pointer.
    f.adoptTimeZone(zoneOf(timeZone).release());
    icu::UnicodeString out;
    f.format(toUDate(t), out);
    return utf8(out);
}

std::string formatNumberWith(const icu::number::LocalizedNumberFormatter& f, double value) {
    UErrorCode status = U_ZERO_ERROR;
    // Both ICU calls share one status, and the second does nothing once the first has failed, so a
    // single check afterwards covers the chain.
    icu::UnicodeString out = f.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? utf8(out) : std::string();
}

}  // namespace

// ---- Numbers ----------------------------------------------------------------------

std::string formatNumber(double value, int fractionDigits, std::string_view locale, bool grouping) {
    using namespace icu::number;
    // A negative digit count is treated as zero. Half-even rounding sends exact ties to the even
    // neighbour: with no fraction digits, 2.5 gives 2 and 3.5 gives 4.
    auto f = NumberFormatter::withLocale(formatLocale(locale))
                 .precision(Precision::fixedFraction(std::max(0, fractionDigits)))
                 .roundingMode(UNUM_ROUND_HALFEVEN)
                 .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    return formatNumberWith(f, value);
}

std::string formatInteger(int64_t value, std::string_view locale, bool grouping) {
    using namespace icu::number;
    auto f = NumberFormatter::withLocale(formatLocale(locale))
                 .precision(Precision::integer())
                 .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    UErrorCode status = U_ZERO_ERROR;
    // The integer goes to ICU as it is; passing through a double would lose digits above 2^53. On
    // failure the caller still gets the plain ungrouped digits.
    icu::UnicodeString out = f.formatInt(value, status).toString(status);
    return U_SUCCESS(status) ? utf8(out) : std::to_string(value);
}

std::string formatPercent(double fraction, std::string_view locale, int maxFractionDigits) {
    using namespace icu::number;
    // The percent unit only supplies the sign, so the scale has to multiply by 100. The limit is a
    // maximum and adds no zeros: 0.42 with two digits allowed stays 42%. Rounding follows scaling,
    // so 0.125 with no digits becomes 12.5 and then 12%.
    auto f = NumberFormatter::withLocale(formatLocale(locale))
                 .unit(icu::NoUnit::percent())
                 .scale(Scale::powerOfTen(2))
                 .precision(Precision::maxFraction(std::max(0, maxFractionDigits)))
                 .roundingMode(UNUM_ROUND_HALFEVEN);
    return formatNumberWith(f, fraction);
}

std::string decimalSeparator(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(formatLocale(locale), status);
    if (U_FAILURE(status)) return ".";
    std::string s = utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    return s.empty() ? "." : s;
}

std::string formatRoundTrip(double value) {
    // NaN and the infinities must leave before the suffix step below, which would turn "inf" into
    // "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // value.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "nan";
    std::string s(buf, end);
    // An exponent already marks the text as floating point, so "1e+20" is left alone and only bare
    // digits gain ".0".
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::optional<double> parseDouble(std::string_view text) {
    std::string_view body = text;
    // from_chars does not accept a leading plus, so one is removed here. The minus check then
    // stops "+-3" from being read as -3.
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body.front() == '-') return std::nullopt;
    }
    if (body.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Requiring the parse to end at the last character rejects "12px", and the error code rejects
    // values out of range such as "1e999".
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

// ---- Dates ----------------------------------------------------------------------------

std::string datePatternForSkeleton(std::string_view skeleton, std::string_view locale) {
    // Pattern generators are costly to build and not safe to share between
    // threads; their answers are cached under one lock.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    static std::map<std::pair<std::string, std::string>, std::string> patterns;
    // Held for the whole call, since the lookup, the generator's creation and its use all touch
    // shared state.
    std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(locale), std::string(skeleton));
    if (auto hit = patterns.find(key); hit != patterns.end()) return hit->second;
    // Inserts an empty slot on first use of a locale. The reference lets the code below fill that
    // slot in place.
    auto& gen = generators[key.first];
    UErrorCode status = U_ZERO_ERROR;
    if (!gen) {
        gen.reset(icu::DateTimePatternGenerator::createInstance(gregorian(locale), status));
        if (U_FAILURE(status)) {
            gen.reset();
            // Nothing is added to the pattern cache on this path and the slot stays empty, so a
            // later call tries to build the generator again.
            return std::string(skeleton);
        }
    }
    icu::UnicodeString pattern = gen->getBestPattern(icuString(skeleton), status);
    std::string result = U_SUCCESS(status) ? utf8(pattern) : std::string(skeleton);
    patterns.emplace(std::move(key), result);
    return result;
}

std::string formatDateSkeleton(WallTime t, std::string_view skeleton, std::string_view locale,
                               std::string_view timeZone) {
    return formatDatePattern(t, datePatternForSkeleton(skeleton, locale), locale, timeZone);
}

std::string formatDatePattern(WallTime t, std::string_view pattern, std::string_view locale,
                              std::string_view timeZone) {
    // Building a formatter parses locale data; each thread keeps its own.
    thread_local std::map<std::pair<std::string, std::string>,
                          std::unique_ptr<icu::SimpleDateFormat>>
        cache;
    // The zone is not part of the key: formatWith sets it before formatting, so one formatter
    // serves every zone.
    auto key = std::make_pair(std::string(pattern), std::string(locale));
    auto it = cache.find(key);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto f =
            std::make_unique<icu::SimpleDateFormat>(icuString(pattern), gregorian(locale), status);
        // A formatter that failed to build is not cached, so the next call with this pattern and
        // locale tries again.
        if (U_FAILURE(status)) return {};
        it = cache.emplace(std::move(key), std::move(f)).first;
    }
    return formatWith(*it->second, t, timeZone);
}

std::string formatDateStyle(WallTime t, DateStyle date, DateStyle time, std::string_view locale,
                            std::string_view timeZone) {
    auto style = [](DateStyle s) {
        switch (s) {
            case DateStyle::none:
                return icu::DateFormat::kNone;
            case DateStyle::shortStyle:
                return icu::DateFormat::kShort;
            case DateStyle::medium:
                return icu::DateFormat::kMedium;
            case DateStyle::longStyle:
                return icu::DateFormat::kLong;
            case DateStyle::full:
                return icu::DateFormat::kFull;
        }
        return icu::DateFormat::kNone;
    };
    if (date == DateStyle::none && time == DateStyle::none) return {};
    std::unique_ptr<icu::DateFormat> f(
        icu::DateFormat::createDateTimeInstance(style(date), style(time), gregorian(locale)));
    if (!f) return {};
    return formatWith(*f, t, timeZone);
}

std::string formatISO8601UTC(WallTime t) {
    const int64_t secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    // Division rounded down, so that the remainder stays within 0 to 86399. For secs = -1, days is
    // -1 and rem is 86399, which is 23:59:59 on 1969-12-31.
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // An era is 400 years, or 146097 days, and the adjustment for negative values makes this
    // division round down too. For 1970-01-01 the shifted count is 719468, giving era 4 and day
    // 135080 within it.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Year within the era, 0 to 399, after taking out the leap days. Continuing the example,
    // (135080 - 92 + 3 - 0) / 365 = 369, and the next line gives day 306 of that year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the end of the year. Day 306 gives mp =
    // 10, so d = 1 and m = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year: 369 + 1600 + 1 = 1970.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // Zeros are added before the sign, so the width counts digits only: -5 at width 4 is "-0005".
    auto digits = [](int64_t v, int width) {
        std::string s = std::to_string(v < 0 ? -v : v);
        if (static_cast<int>(s.size()) < width)
            s.insert(0, static_cast<size_t>(width) - s.size(), '0');
        return v < 0 ? "-" + s : s;
    };
    return digits(y, 4) + "-" + digits(m, 2) + "-" + digits(d, 2) + "T" + digits(rem / 3600, 2) +
           ":" + digits(rem / 60 % 60, 2) + ":" + digits(rem % 60, 2) + "Z";
}

// ---- Time zones and the civil calendar ------------------------------------------------

bool isKnownTimeZone(std::string_view timeZone) {
    // Asks ICU directly instead of using zoneOf, whose GMT substitute would make an unknown
    // identifier look known.
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icuString(timeZone)));
    return tz && *tz != icu::TimeZone::getUnknown();
}

std::string systemTimeZone() {
    // Detects the zone from the host rather than returning ICU's current default zone.
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::detectHostTimeZone());
    if (!tz || *tz == icu::TimeZone::getUnknown()) return "UTC";
    icu::UnicodeString id;
    tz->getID(id);
    return utf8(id);
}

namespace {
std::unique_ptr<icu::Calendar> calendarIn(std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone. Its locale is fixed, so civil readings do not vary with the
    // locale used for display.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
        zoneOf(timeZone).release(), gregorian("en_US_POSIX"), status));
    if (U_FAILURE(status)) return nullptr;
    return cal;
}
}  // namespace

CivilTime civilTime(WallTime t, std::string_view timeZone) {
    CivilTime c;
    auto cal = calendarIn(timeZone);
    // Without a calendar the caller gets the struct's defaults, 1970-01-01 00:00:00, a Thursday.
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(t), status);
    c.year = cal->get(UCAL_EXTENDED_YEAR, status);
    // ICU numbers months from 0, hence the shift here and its reverse in wallTime. Weekdays need
    // none, since ICU also counts Sunday as 1.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

std::optional<WallTime> wallTime(const CivilTime& c, std::string_view timeZone) {
    auto cal = calendarIn(timeZone);
    if (!cal) return std::nullopt;
    // A new calendar holds the current time; clearing it keeps leftover fields from influencing
    // the result.
    cal->clear();
    // Lenient mode is what lets out-of-range fields roll over, and the skipped-time option below
    // depends on it. In New York, 02:30 on the spring change day then resolves to 03:00 daylight
    // time.
    cal->setLenient(true);
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal->set(UCAL_EXTENDED_YEAR, c.year);
    cal->set(UCAL_MONTH, c.month - 1);
    cal->set(UCAL_DATE, c.day);
    cal->set(UCAL_HOUR_OF_DAY, c.hour);
    cal->set(UCAL_MINUTE, c.minute);
    cal->set(UCAL_SECOND, c.second);
    cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    // Setting fields only records them; the instant is computed here, so this is where a failure
    // shows up.
    UDate d = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(d);
}

}  // namespace rt
