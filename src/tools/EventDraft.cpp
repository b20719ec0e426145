/*
 * Turns a typed phrase into a calendar event and writes an event's start as text for display.
 * `parse` splits the phrase into words and lets rules mark the ones they read; unmarked words
 * become the title. The scan only gathers raw readings (date, weekday, hour, half of the day, next
 * week), and the later steps combine them once the last word is seen, so a period may come before
 * or after its hour. `Calendar` does the date arithmetic in the caller's time zone, while `when`
 * works from a finished draft and takes words and patterns from ICU.
 */
#include "tools/EventDraft.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include "rt/LocaleFormat.h"
#include "tools/SearchText.h"

namespace tools {
namespace {

namespace st = searchtext;

// --- Word tables ------------------------------------------------------------

constexpr std::array<std::string_view, 5> triggers = {"etkinlik", "takvim", "takvime", "event", "calendar"};
// Fillers count only in a leading run that also holds a trigger: "yeni etkinlik ekle" is dropped
// whole, while a phrase that merely begins with "yeni" keeps the word for its title.
constexpr std::array<std::string_view, 6> triggerFillers = {"ekle", "add", "new", "yeni", "oluştur", "create"};

// A word and its number: 1 (Sunday) to 7 (Saturday) in the weekday table, 1 to 12 in the month
// table. The weekday numbers must agree with `CivilTime::weekday`, since `nextWeekday` subtracts
// one from the other.
struct Named {
    std::string_view word;
    int value;
};

// Longer Turkish names precede their prefixes ("pazartesi" before "pazar").
constexpr std::array<Named, 14> weekdays = {{
    {"pazartesi", 2}, {"cumartesi", 7}, {"çarşamba", 4}, {"perşembe", 5}, {"pazar", 1}, {"salı", 3}, {"cuma", 6},
    {"wednesday", 4}, {"thursday", 5}, {"saturday", 7}, {"tuesday", 3}, {"monday", 2}, {"friday", 6}, {"sunday", 1},
}};

constexpr std::array<Named, 36> months = {{
    {"ocak", 1},     {"şubat", 2},     {"mart", 3},     {"nisan", 4},      {"mayıs", 5},     {"haziran", 6},
    {"temmuz", 7},   {"ağustos", 8},   {"eylül", 9},    {"ekim", 10},      {"kasım", 11},    {"aralık", 12},
    {"january", 1},  {"february", 2},  {"march", 3},    {"april", 4},      {"may", 5},       {"june", 6},
    {"july", 7},     {"august", 8},    {"september", 9}, {"october", 10},  {"november", 11}, {"december", 12},
    {"jan", 1},      {"feb", 2},       {"mar", 3},      {"apr", 4},        {"jun", 6},       {"jul", 7},
    {"aug", 8},      {"sep", 9},       {"sept", 9},     {"oct", 10},       {"nov", 11},      {"dec", 12},
}};

// "tonight" also implies pm, which the scan handles apart from this list.
constexpr std::array<std::string_view, 3> todayWords = {"bugün", "today", "tonight"};
constexpr std::array<std::string_view, 2> tomorrowWords = {"yarın", "tomorrow"};
constexpr std::array<std::string_view, 3> noonWords = {"öğlen", "öğle", "noon"};
constexpr std::array<std::string_view, 2> eveningWords = {"akşam", "evening"};
constexpr std::array<std::string_view, 2> morningWords = {"sabah", "morning"};
// Read only directly after a weekday ("cuma günü"); elsewhere these words stay in the title.
constexpr std::array<std::string_view, 2> dayCompanions = {"günü", "gunu"};
// One of these directly before a bare number makes it a time, and is then consumed together with
// it.
constexpr std::array<std::string_view, 3> timeLeads = {"saat", "at", "@"};
// Trimmed from the two ends of the title only; between other title words they stay.
constexpr std::array<std::string_view, 7> titleStops = {"at", "on", "de", "da", "için", "for", "saat"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view w) {
    for (auto x : list) {
        if (x == w) return true;
    }
    return false;
}

// `t` equals `w`, or begins with it and has at most three characters more
// (a case ending: "cumaya", "ocakta").
bool prefixMatch(std::string_view t, std::string_view w) {
    if (t == w) return true;
    if (!t.starts_with(w)) return false;
    // Counted in characters, not bytes, because letters such as "ş" take two bytes in UTF-8.
    // "cumaya" has 6 against a limit of 4 + 3 and is Friday; "pazarlama" has 9 against 5 + 3 and
    // is not Sunday.
    return st::characterCount(t) <= st::characterCount(w) + 3;
}

// Looks for the plain apostrophe and for the typographic one (U+2019), given here as its three
// UTF-8 bytes.
bool hasApostrophe(std::string_view w) {
    return w.find('\'') != std::string_view::npos || w.find("\xE2\x80\x99") != std::string_view::npos;
}

// The number in `text` if it lies in `lo`...`hi`, both included. The range is checked before the
// cast, so the narrowing to int cannot change the value.
std::optional<int> integerIn(std::string_view text, int lo, int hi) {
    auto n = st::parseInteger(text);
    if (!n || *n < lo || *n > hi) return std::nullopt;
    return static_cast<int>(*n);
}

// --- Calendar arithmetic ------------------------------------------------------

using rt::WallTime;

// The weekday a week begins with in the locale (1 = Sunday).
int firstWeekday(const std::string& locale) {
    // Creating an ICU calendar for each lookup is avoided by remembering the answer per locale;
    // the map is per thread, so it needs no lock. The Sunday used when ICU fails is remembered as
    // well.
    thread_local std::map<std::string, int> known;
    auto it = known.find(locale);
    if (it != known.end()) return it->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(icu::Locale(locale.c_str()), status));
    int first = (U_SUCCESS(status) && c) ? static_cast<int>(c->getFirstDayOfWeek()) : 1;
    known.emplace(locale, first);
    return first;
}

// Civil-calendar arithmetic in one zone: days added keep the wall-clock time,
// out-of-range days roll over, a time in a daylight-saving gap moves to the
// first instant after it and a repeated one takes its first occurrence.
class Calendar {
public:
    explicit Calendar(const EventCalendar& spec) : spec_(spec) {}

    rt::CivilTime civil(WallTime t) const { return rt::civilTime(t, spec_.timeZone); }

    // Nothing when the reading lies beyond what the clock can hold.
    std::optional<WallTime> fromComponents(int year, int month, int day, int hour = 0, int minute = 0) const {
        rt::CivilTime c;
        c.year = year;
        c.month = month;
        c.day = day;
        c.hour = hour;
        c.minute = minute;
        return rt::wallTime(c, spec_.timeZone);
    }

    // Falls back to `t` itself when midnight cannot be expressed, so callers get a value in every
    // case.
    WallTime startOfDay(WallTime t) const {
        auto c = civil(t);
        return fromComponents(c.year, c.month, c.day).value_or(t);
    }

    // Keeps only the civil date of `day` and replaces its time.
    std::optional<WallTime> settingTime(WallTime day, int hour, int minute) const {
        auto c = civil(day);
        return fromComponents(c.year, c.month, c.day, hour, minute);
    }

    // Moves the civil day number rather than adding 24-hour spans, so 15:00 stays 15:00 across a
    // clock change. 31 January plus 1 is passed on as day 32 and rolls over to 1 February.
    std::optional<WallTime> addDays(WallTime t, int days) const {
        auto c = civil(t);
        c.day += days;
        return rt::wallTime(c, spec_.timeZone);
    }

    int weekday(WallTime t) const { return civil(t).weekday; }
    int year(WallTime t) const { return civil(t).year; }

    // The end of the calendar week that holds `t`.
    std::optional<WallTime> weekEnd(WallTime t) const {
        // Days since the week began. With Monday (2) first, Wednesday (4) gives 2 and Sunday (1)
        // gives (1 - 2 + 7) % 7 = 6. The result of the method is the start of the following week,
        // so callers must compare with "before", not "up to".
        int back = (weekday(t) - firstWeekday(spec_.locale) + 7) % 7;
        auto start = addDays(startOfDay(t), -back);
        if (!start) return std::nullopt;
        return addDays(startOfDay(*start), 7);
    }

private:
    // Held by reference: the `EventCalendar` must outlive this object, which `parse` ensures by
    // keeping it as a local.
    const EventCalendar& spec_;
};

// A given year is used as it stands, even if the date is past. Without one, a date before today
// moves to next year: on 10 March 2025, "5 ocak" first gives 5 January 2025 and then 5 January
// 2026. `today` must be the start of the day, or today's own date would count as past.
std::optional<WallTime> dateFrom(std::optional<int> year, int month, int day, WallTime today, const Calendar& cal) {
    bool yearGiven = year.has_value();
    int y = yearGiven ? *year : cal.year(today);
    auto d = cal.fromComponents(y, month, day);
    if (!d) return std::nullopt;
    if (!yearGiven && *d < today) {
        // If next year's date cannot be expressed, this year's is returned.
        if (auto later = cal.fromComponents(y + 1, month, day)) return later;
    }
    return d;
}

std::optional<WallTime> nextWeekday(int weekday, WallTime after, const Calendar& cal, bool includingToday) {
    int w = cal.weekday(after);
    // C++ keeps the sign in `%`, hence the added 7: from Wednesday (4) to Monday (2) is -2, which
    // becomes 5 days ahead. A result of 0 means the same weekday, and `includingToday` then
    // chooses between today and a week from now.
    int d = ((weekday - w) % 7 + 7) % 7;
    if (d == 0) d = includingToday ? 0 : 7;
    return cal.addDays(after, d);
}

// A date pattern's quoted literal text as plain text ("{1} 'at' {0}").
icu::UnicodeString unquote(const icu::UnicodeString& pattern) {
    // A single quote only delimits literal text and is dropped; two in a row stand for one real
    // apostrophe. So "'o''clock'" becomes "o'clock".
    icu::UnicodeString out;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        UChar c = pattern.charAt(i);
        if (c != u'\'') {
            out.append(c);
        } else if (i + 1 < pattern.length() && pattern.charAt(i + 1) == u'\'') {
            out.append(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

// Gives nothing for empty text, for a phrase that fails acceptance, for one without title words,
// and for a day the clock cannot hold. "yarın 15:00 diş hekimi" sets the date from the first word
// and the hour from the second, and leaves "Diş hekimi" as title.
std::optional<EventDraft> EventDraft::parse(std::string_view text, rt::WallTime now, const EventCalendar& calendar,
                                            const std::string& titleLocale) {
    // 1. Words as typed and lower-cased with the Turkish rules.
    std::vector<std::string> words = st::splitWhitespace(text);
    if (words.empty()) return std::nullopt;
    std::vector<std::string> lower;
    lower.reserve(words.size());
    for (const auto& w : words) lower.push_back(st::lowerTurkish(w));
    const size_t n = words.size();
    // Shares its index with `words` and `lower`. A rule that reads a word must set its mark,
    // otherwise the word also shows up in the title.
    std::vector<bool> consumed(n, false);

    // 2. A leading run of trigger words and fillers.
    bool trigger = false;
    size_t run = 0;
    while (run < n && (in(triggers, lower[run]) || in(triggerFillers, lower[run]))) {
        trigger = trigger || in(triggers, lower[run]);
        ++run;
    }
    // Without a trigger in the run nothing is consumed, so the fillers remain ordinary words.
    if (run > 0 && trigger) std::fill(consumed.begin(), consumed.begin() + static_cast<long>(run), true);

    // 3. Today is worked out only when a rule needs it: most queries are not
    // events at all.
    const Calendar cal(calendar);
    std::optional<WallTime> todayValue;
    const WallTime nowValue = now;
    auto today = [&]() -> std::optional<WallTime> {
        if (!todayValue) todayValue = cal.startOfDay(nowValue);
        return todayValue;
    };

    // Raw readings of the scan. A later word of the same kind overwrites an earlier one, and
    // `hour` keeps the number as typed until step 7 applies `period`.
    std::optional<WallTime> date;
    std::optional<int> weekday;
    std::optional<int> hour;
    std::optional<std::string> period;
    int minute = 0;
    bool nextWeek = false;

    // Groups: day, month and an optional four-digit year. It is matched against the word without
    // its apostrophe suffix, so "15.05'te" is read too.
    static const st::WholeMatch datePattern(R"(^(\d{1,2})\.(\d{1,2})(?:\.(\d{4}))?$)");
    // Groups: hour, minute and an attached am or pm. Unlike the date pattern it gets the word with
    // its suffix, because the apostrophe in "8'de" is itself a sign that the number is a time.
    static const st::WholeMatch timePattern(
        "^(\\d{1,2})(?::(\\d{2}))?(am|pm)?(?:['\xE2\x80\x99](?:te|ta|de|da|e|a|ye|ya))?$");

    // 4. The scan.
    for (size_t i = 0; i < n; ++i) {
        // Skips the trigger run and words that an earlier rule took by looking ahead.
        if (consumed[i]) continue;
        const std::string t = st::stripApostropheSuffix(lower[i]);

        if (in(todayWords, t)) {
            auto d = today();
            if (!d) return std::nullopt;
            date = d;
            consumed[i] = true;
            // Does not override a period already read, so in "8am tonight" the am stays.
            if (t == "tonight" && !period) period = "pm";
            continue;
        }
        if (in(tomorrowWords, t)) {
            auto d = today();
            if (!d) return std::nullopt;
            date = cal.addDays(*d, 1);
            if (!date) return std::nullopt;  // a day the clock cannot hold is no draft
            consumed[i] = true;
            continue;
        }
        if (t == "haftaya") {
            // Only a flag: what it means depends on whether a weekday or a date is also found,
            // which step 8 settles.
            nextWeek = true;
            consumed[i] = true;
            continue;
        }
        if (in(noonWords, t)) {
            hour = 12;
            consumed[i] = true;
            continue;
        }
        if (in(eveningWords, t)) {
            period = "pm";
            consumed[i] = true;
            continue;
        }
        if (in(morningWords, t)) {
            period = "am";
            consumed[i] = true;
            continue;
        }
        // A separate "pm" counts only right after a consumed word and once an hour is known. In "3
        // pm" the number was accepted because the time rule saw "pm" coming.
        if ((t == "am" || t == "pm") && i > 0 && consumed[i - 1] && hour) {
            period = t;
            consumed[i] = true;
            continue;
        }
        if (t == "next" && i + 1 < n) {
            const std::string u = st::stripApostropheSuffix(lower[i + 1]);
            if (u == "week") {
                consumed[i] = consumed[i + 1] = true;
                nextWeek = true;
            } else {
                // Before a weekday only "next" is consumed; the weekday itself is left for the
                // loop's next pass. Before other words "next" stays unmarked and can be part of
                // the title.
                for (const auto& w : weekdays) {
                    if (u == w.word) {
                        consumed[i] = true;
                        nextWeek = true;
                        break;
                    }
                }
            }
            continue;
        }

        bool matched = false;
        for (const auto& w : weekdays) {
            if (!prefixMatch(t, w.word)) continue;
            weekday = w.value;
            consumed[i] = true;
            if (i + 1 < n && in(dayCompanions, st::stripApostropheSuffix(lower[i + 1]))) consumed[i + 1] = true;
            matched = true;
            break;
        }
        if (matched) continue;

        for (const auto& m : months) {
            // Names of three letters must match exactly. With endings allowed, "mark" would be
            // read as "mar" and "nova" as "nov".
            if (!(t == m.word || (st::characterCount(m.word) > 3 && prefixMatch(t, m.word)))) continue;
            matched = true;  // the first month row that fits decides, with or without a day
            std::optional<int> day;
            // The number before the month is tried first ("15 mayıs"), but not if another rule
            // took it: in "saat 3 mayıs 5" the 3 is already the hour, so the day is 5.
            if (i > 0 && !consumed[i - 1]) {
                day = integerIn(st::stripApostropheSuffix(lower[i - 1]), 1, 31);
                if (day) consumed[i - 1] = true;
            }
            if (!day) {
                // A month without a day is no date. The word stays unmarked, so "may" can still be
                // part of a title.
                if (i + 1 >= n) break;
                std::string after = st::stripApostropheSuffix(lower[i + 1]);
                // Strips commas on both sides, so the "5," of "may 5, 2026" is read as 5.
                size_t first = after.find_first_not_of(',');
                size_t last = after.find_last_not_of(',');
                after = first == std::string::npos ? std::string() : after.substr(first, last - first + 1);
                day = integerIn(after, 1, 31);
                if (!day) break;
                consumed[i + 1] = true;
            }
            consumed[i] = true;
            std::optional<int> year;
            // Two places are tried because the day may stand on either side of the month: in "15
            // mayıs 2026" the year is the next word, in "may 15, 2026" the one after the consumed
            // day. The range 2000 to 2100 keeps other numbers from being read as years.
            for (size_t p : {i + 1, i + 2}) {
                if (p >= n || consumed[p]) continue;
                year = integerIn(st::stripApostropheSuffix(lower[p]), 2000, 2100);
                if (year) {
                    consumed[p] = true;
                    break;
                }
            }
            auto d = today();
            if (!d) return std::nullopt;
            date = dateFrom(year, m.value, *day, *d, cal);
            if (!date) return std::nullopt;
            break;
        }
        if (matched) continue;

        if (auto g = datePattern.match(t)) {
            auto day = (*g)[0] ? integerIn(*(*g)[0], 1, 31) : std::nullopt;
            auto month = (*g)[1] ? integerIn(*(*g)[1], 1, 12) : std::nullopt;
            // When a number is out of range the word falls through to the time rule, which knows
            // no dot: "3.14" has no month 14 and ends up in the title.
            if (day && month) {
                std::optional<int> year;
                if ((*g)[2]) {
                    if (auto y = st::parseInteger(*(*g)[2])) year = static_cast<int>(*y);
                }
                auto d = today();
                if (!d) return std::nullopt;
                date = dateFrom(year, *month, *day, *d, cal);
                if (!date) return std::nullopt;
                consumed[i] = true;
                continue;
            }
        }

        if (auto g = timePattern.match(lower[i])) {
            // 24 is let through here and becomes 0 in step 7.
            auto h = (*g)[0] ? integerIn(*(*g)[0], 0, 24) : std::nullopt;
            if (!h) continue;
            const bool leadCue = i > 0 && in(timeLeads, lower[i - 1]);
            // A bare number is too weak to be a time, or the 3 in "3 elma" would be one. It needs
            // minutes, an attached or following am or pm, an apostrophe, or a lead word such as
            // "saat" before it.
            const bool cue = (*g)[1] || (*g)[2] || hasApostrophe(lower[i]) || leadCue ||
                             (i + 1 < n && (lower[i + 1] == "am" || lower[i + 1] == "pm"));
            if (!cue) continue;
            int m = 0;
            if ((*g)[1]) {
                if (auto parsed = st::parseInteger(*(*g)[1])) m = static_cast<int>(*parsed);
            }
            // "12:75" is not a time; the word is left for the title.
            if (m > 59) continue;
            minute = m;
            // Only an attached am or pm replaces the period, so in "akşam 8'de" the pm from
            // "akşam" survives.
            if ((*g)[2]) period = *(*g)[2];
            hour = *h;
            consumed[i] = true;
            // Trimming at the ends would not reach a lead word in the middle: "dentist at 3pm
            // downtown" has to become "Dentist downtown".
            if (leadCue) consumed[i - 1] = true;
        }
    }

    // 5. Acceptance.
    if (!date.has_value() && !weekday && !hour) return std::nullopt;
    // Without a trigger both a day and a time are needed, which keeps ordinary searches from
    // turning into events: "yarın toplantı" is refused, "etkinlik yarın toplantı" becomes an
    // all-day draft.
    if (!trigger && !((date.has_value() || weekday) && hour)) return std::nullopt;

    // 6. Title.
    std::vector<size_t> rest;
    for (size_t i = 0; i < n; ++i) {
        if (!consumed[i]) rest.push_back(i);
    }
    size_t front = 0;
    size_t back = rest.size();
    while (front < back && in(titleStops, lower[rest[front]])) ++front;
    while (back > front && in(titleStops, lower[rest[back - 1]])) --back;
    // An event needs a name: "yarın 15:00" alone gives no draft.
    if (front == back) return std::nullopt;
    std::string title;
    for (size_t k = front; k < back; ++k) {
        if (!title.empty()) title += ' ';
        // Taken from the words as typed, so capitals inside the title are kept.
        title += words[rest[k]];
    }
    title = st::upperFirst(title, titleLocale.c_str());

    auto todayDate = today();
    if (!todayDate) return std::nullopt;

    // 7. Hour of day: an unqualified 1...7 is afternoon ("saat 3" is 15:00).
    std::optional<int> h = hour;
    if (h) {
        if (!period) {
            if (*h >= 1 && *h <= 7) *h += 12;
        } else if (*period == "pm") {
            // 8 pm becomes 20, while 12 pm and an hour such as 15 stay as they are. The branch
            // below turns 12 am into 0.
            if (*h < 12) *h += 12;
        } else if (*h == 12) {
            *h = 0;
        }
        *h %= 24;
    }

    // 8. Day.
    // Each step may run past what the clock can hold; that is no draft.
    std::optional<WallTime> day = date.value_or(*todayDate);
    if (!weekday) {
        // Next week without a weekday means seven days from today; a date that was named is kept
        // unchanged.
        if (nextWeek && !date.has_value()) day = cal.addDays(*todayDate, 7);
    } else {
        bool includingToday = true;
        // Today's own weekday counts only while the time is still ahead. On a Friday at 10:00,
        // "cuma 15:00" is today and "cuma 09:00" is in seven days. Without an hour today counts as
        // well.
        if (h) includingToday = cal.settingTime(*todayDate, *h, minute).value_or(*todayDate) > nowValue;
        day = nextWeekday(*weekday, *todayDate, cal, includingToday);
        if (nextWeek && day) {
            // Adds a week only if the day found still lies in the current week. On a Wednesday
            // with weeks from Monday, "haftaya cuma" goes from 2 to 9 days ahead, while "haftaya
            // pazartesi" is 5 days ahead, already in next week, and stays.
            if (auto end = cal.weekEnd(*todayDate); end && *day < *end) day = cal.addDays(*day, 7);
        }
    }
    if (!day) return std::nullopt;

    // 9. Result.
    EventDraft draft;
    draft.title = std::move(title);
    draft.isExplicit = trigger;
    if (!h) {
        draft.start = *day;
        draft.allDay = true;
        return draft;
    }
    auto start = cal.settingTime(*day, *h, minute);
    // Only a time without any day may roll over: at 16:00, "etkinlik 15:00 toplantı" means
    // tomorrow at 15:00. With a named date the past time is kept.
    if (start && !date.has_value() && !weekday && *start <= nowValue) start = cal.addDays(*start, 1);
    if (!start) return std::nullopt;
    draft.start = *start;
    draft.allDay = false;
    return draft;
}

// Builds the date part and the time part separately, then joins them with the locale's own
// pattern. An ICU failure on the way is not reported; a plainer form takes the place of the part
// concerned.
std::string EventDraft::when(const std::string& locale, const std::string& timeZone, rt::WallTime now) const {
    const rt::CivilTime a = rt::civilTime(start, timeZone);
    const rt::CivilTime b = rt::civilTime(now, timeZone);
    // Whole days between the two calendar dates (leap years included).
    auto dayNumber = [](const rt::CivilTime& c) {
        // Years are counted from March, so the leap day comes last and January and February belong
        // to the year before. 29 February 2024 gives day 8765 of its 400-year era and 1 March 2024
        // gives 8766, one apart as they should be.
        int y = c.year - (c.month <= 2 ? 1 : 0);
        // Subtracting 399 makes the division round down for negative years too: -1 falls in era
        // -1, not 0.
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        // Days before the month, counted from March as 0: April gives (153 + 2) / 5 = 31 and May
        // (306 + 2) / 5 = 61.
        int doy = (153 * (c.month + (c.month > 2 ? -3 : 9)) + 2) / 5 + c.day - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return static_cast<long long>(era) * 146097 + doe;
    };
    // Compares calendar dates, not elapsed time: from 23:50 to 00:10 is one day. Both dates must
    // be read in the same zone.
    const long long dayDiff = dayNumber(a) - dayNumber(b);

    icu::Locale loc(locale.c_str());
    std::string datePart;
    if (dayDiff >= -2 && dayDiff <= 2) {
        // The locale's own words ("Today", "Yarın"); a locale without a word
        // for the day after tomorrow shows the date there.
        static constexpr UDateDirection directions[] = {UDAT_DIRECTION_LAST_2, UDAT_DIRECTION_LAST,
                                                        UDAT_DIRECTION_THIS, UDAT_DIRECTION_NEXT,
                                                        UDAT_DIRECTION_NEXT_2};
        UErrorCode status = U_ZERO_ERROR;
        icu::RelativeDateTimeFormatter relative(loc, nullptr, UDAT_STYLE_LONG,
                                                UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
        icu::UnicodeString word;
        if (U_SUCCESS(status)) relative.format(directions[dayDiff + 2], UDAT_ABSOLUTE_DAY, word, status);
        if (U_SUCCESS(status)) word.toUTF8String(datePart);
    }
    // Also reached when ICU failed or had no word for the day, since `datePart` is then still
    // empty.
    if (datePart.empty()) datePart = rt::formatDateStyle(start, rt::DateStyle::medium, rt::DateStyle::none, locale, timeZone);
    if (allDay) return datePart;

    const std::string timePart = rt::formatDateStyle(start, rt::DateStyle::none, rt::DateStyle::shortStyle, locale, timeZone);
    // {1} stands for the date and {0} for the time. This comma form remains if the locale's
    // pattern cannot be had.
    icu::UnicodeString glue("{1}, {0}");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_SUCCESS(status) && generator) {
        icu::UnicodeString g = generator->getDateTimeFormat();
        // Quotes must go before the parts are filled in, or an apostrophe in the date or time text
        // would be dropped as well.
        if (!g.isEmpty()) glue = unquote(g);
    }
    glue.findAndReplace("{1}", icu::UnicodeString::fromUTF8(datePart));
    glue.findAndReplace("{0}", icu::UnicodeString::fromUTF8(timePart));
    std::string out;
    glue.toUTF8String(out);
    return out;
}

}  // namespace tools
