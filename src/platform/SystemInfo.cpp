/*
 * Turns text into version numbers and language tags without reading the system itself: the
 * environment comes in through the caller's lookup. For languages, the locale variables decide
 * first whether there is a list at all, and LANGUAGE then supplies its front entries.
 */
#include "platform/SystemInfo.h"

#include <algorithm>
#include <charconv>

namespace platform {

std::optional<OperatingSystemVersion> OperatingSystemVersion::parse(std::string_view text) {
    int parts[3] = {0, 0, 0};
    size_t count = 0;
    while (true) {
        // Checked before each number, so an empty text, a trailing dot as in "14.", a fourth part
        // and a minus sign, which from_chars would accept, are all refused.
        if (count == 3 || text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[count]);
        // A number too large for int ends here.
        if (ec != std::errc()) return std::nullopt;
        ++count;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        if (text.empty()) break;
        if (text[0] != '.') return std::nullopt;
        text.remove_prefix(1);
    }
    return OperatingSystemVersion{parts[0], parts[1], parts[2]};
}

std::string OperatingSystemVersion::text() const {
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." +
           std::to_string(patchVersion);
}

namespace {

std::optional<std::string> languageTag(std::string_view locale) {
    // The cut comes before the test, so "C.UTF-8" becomes "C" and names no language.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

std::vector<std::string> preferredLanguagesFromLocale(const EnvironmentLookup& environment) {
    std::optional<std::string> locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = environment(name);
        // A variable set to nothing counts as unset, and the next one is asked.
        if (value && !value->empty()) {
            locale = value;
            break;
        }
    }
    auto localeTag = locale ? languageTag(*locale) : std::nullopt;
    if (!localeTag) return {};

    std::vector<std::string> languages;
    auto add = [&](std::optional<std::string> tag) {
        if (tag && std::find(languages.begin(), languages.end(), *tag) == languages.end())
            languages.push_back(std::move(*tag));
    };
    if (auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            add(languageTag(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // Added last: LANGUAGE "de:en" with LANG "de_DE.UTF-8" gives de, en, de-DE.
    add(localeTag);
    return languages;
}

}  // namespace platform
