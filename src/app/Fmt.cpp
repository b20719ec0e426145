/*
 * Turns numbers, times, durations, sizes and speeds into interface text. The locale is read from
 * `L10n` on every call, so none is cached here. Words go through `L`, whose Turkish literals are
 * lookup keys and must match the English table exactly. The functions build on each other: `ago`
 * on `duration`, `clock` on `time`, sizes and speeds on `number`.
 */
#include "app/Fmt.h"

#include <chrono>
#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "rt/LocaleFormat.h"

namespace app {

std::string Fmt::number(double value, int digits) { return rt::formatNumber(value, digits, L10n::locale()); }

std::string Fmt::percent(int64_t percent) {
    // The formatter is handed a fraction: 45 goes in as 0.45.
    return rt::formatPercent(static_cast<double>(percent) / 100.0, L10n::locale());
}

std::string Fmt::integer(int64_t value) { return rt::formatInteger(value, L10n::locale()); }

std::string Fmt::time(rt::WallTime moment) {
    return rt::formatDateStyle(moment, rt::DateStyle::none, rt::DateStyle::shortStyle, L10n::locale(),
                               rt::systemTimeZone());
}

std::string Fmt::clock(int64_t afterMinutes, rt::WallTime now) {
    return time(now + std::chrono::minutes(afterMinutes));
}

std::string Fmt::duration(int64_t minutes) {
    // 59 gives `59 dk`, 60 gives `1 sa`, 135 gives `2 sa 15 dk`. Below -59 both parts keep the
    // sign: -90 gives `-1 sa -30 dk`.
    if (minutes >= -59 && minutes <= 59) return L("%@ dk", {std::to_string(minutes)});
    const int64_t hours = minutes / 60;  // both truncate toward zero and carry the sign
    const int64_t rest = minutes % 60;
    if (rest == 0) return L("%@ sa", {std::to_string(hours)});
    return L("%@ sa %@ dk", {std::to_string(hours), std::to_string(rest)});
}

std::string Fmt::bytes(uint64_t count) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    if (count == 0) return number(0, 0) + " MB";
    double x = static_cast<double>(count);
    int unit = 0;
    if (count >= 1000) {
        x /= 1000;
        unit = 1;
        while (unit < 4 && x >= 1000) {
            x /= 1000;
            ++unit;
        }
    }
    // The unit is chosen before rounding, so 999,999 bytes are "1,000 KB".
    const int digits = (unit >= 3 && x < 10) ? 1 : 0;
    return number(x, digits) + " " + units[unit];
}

std::string Fmt::fileBytes(int64_t count) {
    if (count == 0) return L("Sıfır KB");
    const double magnitude = std::fabs(static_cast<double>(count));
    if (magnitude < 1000) {
        return count == 1 ? L("1 bayt") : L("%@ bayt", {std::to_string(count)});
    }
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double x = static_cast<double>(count) / 1000;
    int unit = 0;
    // From 999.5 on, rounding to no decimals would show 1000, so 999,500 bytes move up and read `1
    // MB`, while 999,499 stay `999 KB`.
    while (unit < 5 && std::fabs(x) >= 999.5) {
        x /= 1000;
        ++unit;
    }
    const int digits = std::min(unit, 2);
    std::string text = number(x, digits);
    // Trailing zeros (and a bare separator) are dropped: "1 MB", not "1.0 MB".
    const std::string zero = number(0, 0);
    if (digits > 0) {
        const std::string decimals = number(0, digits);  // "0.00" or "0,00"
        // The decimal mark depends on the locale, so it is read off a formatted zero.
        // 1,500,000,000 bytes format as 1.50 and are trimmed to `1.5 GB`.
        const char separator = decimals.size() > 1 ? decimals[1] : '.';
        const size_t at = text.rfind(separator);
        if (at != std::string::npos) {
            size_t end = text.size();
            while (end > at + 1 && text[end - 1] == zero.back()) --end;
            if (end == at + 1) end = at;
            text.erase(end);
        }
    }
    return text + " " + units[unit];
}

std::string Fmt::speed(double bitsPerSecond) {
    const double m = bitsPerSecond / 1'000'000;
    // The band is picked before rounding: 2,500,000 gives `2.5 Mbps`, 25,000,000 gives `25 Mbps`.
    if (m >= 1000) return number(m / 1000, 1) + " Gbps";
    if (m >= 10) return number(m, 0) + " Mbps";
    if (m >= 1) return number(m, 1) + " Mbps";
    return number(bitsPerSecond / 1000, 0) + " kbps";
}

std::string Fmt::ago(rt::WallTime moment, rt::WallTime now) {
    const double seconds = std::chrono::duration<double>(now - moment).count();
    // Truncation turns anything under a full minute into 0, and a future moment gives zero or
    // less, so both read `şimdi` and `duration` gets at least 1.
    const auto minutes = static_cast<int64_t>(std::trunc(seconds / 60));
    if (minutes <= 0) return L("şimdi");
    return L("%@ önce", {duration(minutes)});
}

}  // namespace app
