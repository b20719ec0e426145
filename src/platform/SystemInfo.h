#pragma once
// What the application asks about the machine and its own process: the
// operating-system version, the hardware model, the host name, the user's
// preferred languages, environment variables and its process id.
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    auto operator<=>(const OperatingSystemVersion&) const = default;

    // "26", "14.2" or "15.0.1"; none for anything else.
    static std::optional<OperatingSystemVersion> parse(std::string_view text);
    // "14.2.0".
    std::string text() const;
};

// Whose conventions the desktop follows where a Mac and a Linux desktop
// differ: how shortcuts name their keys ("⌥Space" or "Alt+Space"), and
// which combinations the desktop keeps for itself.
enum class DesktopConventions { mac, linuxDesktop };

class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    virtual DesktopConventions conventions() const { return DesktopConventions::mac; }

    virtual OperatingSystemVersion operatingSystemVersion() const = 0;
    bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const {
        return operatingSystemVersion() >= version;
    }
    // The model identifier ("hw.model"); empty when it cannot be read.
    virtual std::string hardwareModel() const = 0;
    virtual std::string hostName() const = 0;
    // Language tags, most preferred first ("tr-TR", "en"); may be empty.
    virtual std::vector<std::string> preferredLanguages() const = 0;
    virtual std::optional<std::string> environment(std::string_view name) const = 0;
    virtual int processIdentifier() const = 0;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The preferred languages that a POSIX locale environment names, as language
// tags: the entries of LANGUAGE (a colon-separated list), then the locale of
// LC_ALL, LC_MESSAGES or LANG, whichever is set first. Codeset and modifier
// are dropped and "_" becomes "-" ("tr_TR.UTF-8" gives "tr-TR"); repeats are
// left out. "C" and "POSIX" name no language, and under them LANGUAGE is
// ignored, as message catalogues ignore it.
std::vector<std::string> preferredLanguagesFromLocale(const EnvironmentLookup& environment);

}  // namespace platform
