/*
 * Turns a date into a short text by trying the nearest description first: now, minutes or hours
 * ago, yesterday with a time, then day and month. The two later forms go through locale patterns
 * held in a shared, locked cache.
 */
#include "hub/HubRelativeTime.h"

#include <chrono>
#include <map>
#include <mutex>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "rt/LocaleFormat.h"

namespace hub {

namespace {

// Resolving a template to the locale's pattern is the costly part, so each
// pattern is made once per locale and template.
std::string pattern(std::string_view skeleton) {
    static std::mutex mutex;
    static std::map<std::string, std::string> patterns;
    // The locale is read on every call and is part of the key, so a changed interface language
    // gets its own patterns without clearing the map.
    const std::string locale = app::L10n::locale();
    std::string key = locale + "|" + std::string(skeleton);
    std::lock_guard lock(mutex);
    auto found = patterns.find(key);
    if (found == patterns.end())
        found =
            patterns.emplace(std::move(key), rt::datePatternForSkeleton(skeleton, locale)).first;
    return found->second;
}

// Compares calendar days in `zone`, not a span of 24 hours. Building the previous day at noon
// keeps clock changes around midnight from moving it to another date.
bool isYesterday(rt::WallTime date, rt::WallTime now, std::string_view zone) {
    rt::CivilTime today = rt::civilTime(now, zone);
    rt::CivilTime before{today.year, today.month, today.day - 1, 12, 0, 0};
    const auto noon = rt::wallTime(before, zone);
    if (!noon) return false;
    const rt::CivilTime y = rt::civilTime(*noon, zone);
    const rt::CivilTime d = rt::civilTime(date, zone);
    return d.year == y.year && d.month == y.month && d.day == y.day;
}

}  // namespace

std::string HubRelativeTime::text(rt::WallTime date, rt::WallTime now) {
    return text(date, now, rt::systemTimeZone());
}

std::string HubRelativeTime::text(rt::WallTime date, rt::WallTime now, std::string_view zone) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - date).count();
    // A date in the future gives a negative or zero count and also reads as "now".
    if (minutes < 1) return app::L("şimdi");
    // 719 minutes is 11 h 59 min. From 720 on the calendar decides: at 21:00, an entry from 08:00
    // the same day is 780 minutes old and not yesterday's, so it shows day and month.
    if (minutes <= 719) return app::L("%@ önce", {app::Fmt::duration(minutes)});
    const std::string locale = app::L10n::locale();
    if (isYesterday(date, now, zone))
        return app::L("dün %@", {rt::formatDatePattern(date, pattern("jm"), locale, zone)});
    return rt::formatDatePattern(date, pattern("d MMM"), locale, zone);
}

}  // namespace hub
