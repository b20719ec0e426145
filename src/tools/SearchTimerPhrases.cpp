#include <cmath>

#include "app/L10n.h"
#include "tools/SearchModel.h"
#include "tools/SearchText.h"

namespace tools {

std::optional<double> SearchModel::timerSeconds(std::string_view text) {
    // Turkish lower-casing: "ZAMANLAYICI" is found, "TIMER" (-> "tımer") is not.
    const std::string s = searchtext::lowerTurkish(text);
    static const searchtext::WholeMatch pattern(
        "^(?:zamanlay[ıi]c[ıi]|timer)?\\s*(\\d{1,3})\\s*"
        "(dk|dakika|min|minute|minutes|m|sn|saniye|s|sec|seconds|saat|sa|h|hour|hours)?$");
    auto groups = pattern.match(s);
    if (!groups || !(*groups)[0]) return std::nullopt;
    auto n = searchtext::parseDouble(*(*groups)[0]);
    if (!n || !(*n > 0)) return std::nullopt;
    const bool keyword = s.starts_with("zamanlay") || s.starts_with("timer");
    const auto& unit = (*groups)[1];
    if (!unit) {
        if (!keyword) return std::nullopt;
        return 60 * *n;
    }
    static constexpr std::string_view seconds[] = {"sn", "saniye", "s", "sec", "seconds"};
    static constexpr std::string_view hours[] = {"saat", "sa", "h", "hour", "hours"};
    for (auto u : seconds) {
        if (*unit == u) return *n;
    }
    for (auto u : hours) {
        if (*unit == u) return 3600 * std::min(*n, 24.0);
    }
    return 60 * *n;
}

std::string SearchModel::duration(double seconds) {
    // Whole numbers in plain digits; values no timer phrase yields (not
    // finite, beyond 64 bits) would be undefined to convert and show as 0.
    auto whole = [](double v) {
        return std::to_string(std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<long long>(v) : 0LL);
    };
    if (seconds < 60) return app::L("%@ sn", {whole(seconds)});
    if (std::fmod(seconds, 3600) != 0) return app::L("%@ dk", {whole(std::floor(seconds / 60))});
    return app::L("%@ saat", {whole(seconds / 3600)});
}

}  // namespace tools
