#pragma once
// The running desktop's power settings, opened in place of the system's
// battery pane: the settings program of a known desktop (GNOME, KDE Plasma,
// Xfce, Cinnamon, MATE, LXQt), found by XDG_CURRENT_DESKTOP and started
// detached without a shell. Other desktops have none.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopPowerSettings {
    DesktopPowerSettings() = delete;

    // The program and its arguments for a XDG_CURRENT_DESKTOP value (a
    // colon-separated list, first match wins); `find` gives the full path
    // of an installed program. None where no desktop is known or its program
    // is missing.
    static std::optional<std::vector<std::string>> command(
        std::string_view currentDesktop,
        const std::function<std::optional<std::string>(const std::string&)>& find);
    // The program's path in PATH, if it is there and executable.
    static std::optional<std::string> findInPath(const std::string& program);
    // Starts the program for this session; false when there is none or it
    // does not start.
    static bool open();
};

}  // namespace platform
