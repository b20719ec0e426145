/*
 * Binds one fixed pane identifier to DesktopSettingsPanes, so looking up the settings program and
 * starting it concern the same pane. The PATH search stands apart and has the shape `command`
 * expects of its `find`.
 */
#include "platform/desktop/power/DesktopPowerSettings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/desktop/session/DesktopSettingsPanes.h"

namespace platform {

namespace {

constexpr std::string_view kBatteryPane = "x-apple.systempreferences:com.apple.Battery-Settings.extension";

}  // namespace

std::optional<std::vector<std::string>> DesktopPowerSettings::command(
    std::string_view currentDesktop,
    const std::function<std::optional<std::string>(const std::string&)>& find) {
    return DesktopSettingsPanes::command(kBatteryPane, currentDesktop, find);
}

std::optional<std::string> DesktopPowerSettings::findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Only an unset PATH gets the fallback; one set to "" yields a single empty entry and so no
    // result.
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        const std::string dir(dirs.substr(start, end - start));
        // A shell reads an empty entry as the current directory; here it is skipped.
        if (!dir.empty()) {
            const std::string candidate = (std::filesystem::path(dir) / program).string();
            std::error_code ec;
            // Directories can pass the X_OK test too, hence the regular-file check first.
            if (std::filesystem::is_regular_file(candidate, ec) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool DesktopPowerSettings::open() {
    return DesktopSettingsPanes::open(kBatteryPane);
}

}  // namespace platform
