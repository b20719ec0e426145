#include "app/Fmt.h"

#include <chrono>
#include <cmath>

#include "app/L10n.h"
#include "rt/LocaleFormat.h"

namespace app {

std::string Fmt::number(double value, int digits) { return rt::formatNumber(value, digits, L10n::locale()); }

std::string Fmt::percent(int64_t percent) {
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

std::string Fmt::speed(double bitsPerSecond) {
    const double m = bitsPerSecond / 1'000'000;
    if (m >= 1000) return number(m / 1000, 1) + " Gbps";
    if (m >= 10) return number(m, 0) + " Mbps";
    if (m >= 1) return number(m, 1) + " Mbps";
    return number(bitsPerSecond / 1000, 0) + " kbps";
}

std::string Fmt::ago(rt::WallTime moment, rt::WallTime now) {
    const double seconds = std::chrono::duration<double>(now - moment).count();
    const auto minutes = static_cast<int64_t>(std::trunc(seconds / 60));
    if (minutes <= 0) return L("şimdi");
    return L("%@ önce", {duration(minutes)});
}

}  // namespace app
