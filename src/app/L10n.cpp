#include "app/L10n.h"

#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "app/English.h"
#include "app/Services.h"
#include "app/StatusStyle.h"

namespace app {

namespace {

std::atomic<AppLanguage> chosen{AppLanguage::system};
std::atomic<bool> onLinuxDesktop{false};

std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void L10n::load() {
    const Services& s = services();
    if (auto env = s.system->environment("VELKA_LANG")) {
        if (*env == "en") {
            chosen = AppLanguage::english;
            return;
        }
        if (*env == "tr") {
            chosen = AppLanguage::turkish;
            return;
        }
    }
    // Chosen afresh, so a second call (only tests make one) starts from the
    // same place as the first.
    chosen = AppLanguage::system;
    auto data = s.defaults->standard().data("statusStyle");
    if (!data) return;
    try {
        const StatusStyle style =
            StatusStyle::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        chosen = style.language;
    } catch (const CodingError&) {
        // An unreadable record leaves the language to the system.
    }
}

AppLanguage L10n::language() { return chosen.load(); }

AppLanguage L10n::resolve(AppLanguage language, std::string_view firstPreferredLanguage) {
    switch (language) {
        case AppLanguage::english: return AppLanguage::english;
        case AppLanguage::turkish: return AppLanguage::turkish;
        case AppLanguage::system: break;
    }
    return asciiLowercased(firstPreferredLanguage).starts_with("tr") ? AppLanguage::turkish : AppLanguage::english;
}

AppLanguage L10n::effective() {
    const AppLanguage language = chosen.load();
    if (language != AppLanguage::system) return language;
    const auto preferred = services().system->preferredLanguages();
    return resolve(language, preferred.empty() ? std::string_view() : std::string_view(preferred.front()));
}

std::string L10n::locale() { return isEnglish() ? "en_US" : "tr_TR"; }

void L10n::setLinuxDesktop(bool on) { onLinuxDesktop = on; }
bool L10n::linuxDesktop() { return onLinuxDesktop.load(); }

std::string L(std::string_view key) {
    if (L10n::linuxDesktop())
        if (const auto* row = English::linuxForm(key))
            return std::string(L10n::isEnglish() ? row->linuxEnglish : row->linuxTurkish);
    if (!L10n::isEnglish()) return std::string(key);
    if (const std::string* english = English::lookup(key)) return *english;
    return std::string(key);
}

std::string L(std::string_view key, std::initializer_list<std::string_view> arguments) {
    return fillTemplate(L(key), arguments);
}

std::string fillTemplate(std::string_view text, std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> args(arguments);
    std::string out;
    out.reserve(text.size() + 16);

    if (text.find("%1$@") != std::string_view::npos) {
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '%') {
                size_t j = i + 1;
                size_t n = 0;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && n < 1000) {
                    n = n * 10 + static_cast<size_t>(text[j] - '0');
                    ++j;
                }
                if (j > i + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@' && n >= 1 &&
                    n <= args.size()) {
                    out += args[n - 1];
                    i = j + 2;
                    continue;
                }
            }
            out += text[i++];
        }
        return out;
    }

    size_t from = 0;
    for (std::string_view arg : args) {
        const size_t at = text.find("%@", from);
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        out += arg;
        from = at + 2;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace app
