/*
 * Parses two kinds of X property text without changing or keeping the input. The resource text is
 * walked line by line for one exact key, and the class text is split at its zero bytes. Malformed
 * input gives an empty result or empty names rather than an error.
 */
#include "platform/desktop/x11/X11Resources.h"

#include <charconv>
#include <cmath>
#include <string>

#include "rt/Text.h"

namespace platform {

namespace {

std::string_view blanksTrimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Trailing carriage returns go too, so a line ended by "\r\n" still parses as a number.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<double> xftResolution(std::string_view resources) {
    std::optional<double> found;
    size_t start = 0;
    while (start < resources.size()) {
        size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        const std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (blanksTrimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        // The last setting wins, as the resource database keeps it.
        const std::string_view text = blanksTrimmed(line.substr(colon + 1)).substr(0, 64);
        double value = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const bool number = error == std::errc() && stop == text.data() + text.size() && std::isfinite(value);
        // The whole text must be the number: "96" gives 96, while "96dpi" stops after two
        // characters and gives none. A later unusable setting also clears an earlier good one.
        found = number && value >= 24 && value <= 960 ? std::optional<double>(value) : std::nullopt;
    }
    return found;
}

WindowClassNames windowClassNames(std::string_view text) {
    WindowClassNames names;
    const size_t zero = text.find('\0');
    names.instance = rt::toValidUtf8(text.substr(0, zero));
    // Without a zero byte the whole text is the instance and the class stays empty.
    if (zero == std::string_view::npos) return names;
    std::string_view rest = text.substr(zero + 1);
    rest = rest.substr(0, rest.find('\0'));
    names.className = rt::toValidUtf8(rest);
    return names;
}

}  // namespace platform
