/*
 * Opens the power settings of the running desktop by starting that desktop's own settings program.
 * `open` reads XDG_CURRENT_DESKTOP, `command` matches it against a fixed table and resolves the
 * program through the lookup it is given, here `findInPath`, and the result is started detached.
 * When no listed desktop has an installed program, nothing is started and `open` returns false.
 */
#include "platform/desktop/DesktopPowerSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "rt/Process.h"

namespace platform {

namespace {

struct Known {
    const char* desktop;  // lower case
    // The first element is a bare program name, replaced by the path found; the rest are its
    // arguments.
    std::vector<std::string> command;
};

const std::vector<Known>& known() {
    static const std::vector<Known> table{
        {"gnome", {"gnome-control-center", "power"}},
        {"unity", {"gnome-control-center", "power"}},
        {"kde", {"systemsettings", "kcm_powerdevilprofilesconfig"}},
        {"xfce", {"xfce4-power-manager-settings"}},
        {"x-cinnamon", {"cinnamon-settings", "power"}},
        {"cinnamon", {"cinnamon-settings", "power"}},
        {"mate", {"mate-power-preferences"}},
        {"lxqt", {"lxqt-config-powermanagement"}},
    };
    return table;
}

}  // namespace

// Names are tried in the order listed: with "ubuntu:GNOME", "ubuntu" matches no row, then "GNOME"
// is lowered to "gnome" and does. A match whose program is not found lets the search go on.
std::optional<std::vector<std::string>> DesktopPowerSettings::command(
    std::string_view currentDesktop,
    const std::function<std::optional<std::string>(const std::string&)>& find) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        std::string name(currentDesktop.substr(start, end - start));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        for (const auto& entry : known()) {
            if (name != entry.desktop) continue;
            if (auto path = find(entry.command.front())) {
                auto command = entry.command;
                command.front() = *path;
                return command;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> DesktopPowerSettings::findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // `<=` also admits an empty last entry; `start = end + 1` then passes the size and ends the
    // loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        const std::string dir(dirs.substr(start, end - start));
        if (!dir.empty()) {
            const std::string candidate = (std::filesystem::path(dir) / program).string();
            std::error_code ec;
            // Folders can pass X_OK too, hence the regular file test.
            if (std::filesystem::is_regular_file(candidate, ec) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool DesktopPowerSettings::open() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    auto argv = command(desktop ? desktop : "", findInPath);
    if (!argv) return false;
    rt::Command command;
    command.executable = argv->front();
    command.arguments.assign(argv->begin() + 1, argv->end());
    command.stdoutMode = rt::Stdio::null;
    command.stderrMode = rt::Stdio::null;
    return rt::startDetached(command).launched;
}

}  // namespace platform
