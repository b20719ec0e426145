#pragma once
// The system's settings panes ("x-apple.systempreferences:" addresses) as
// the running desktop's own settings: the settings program of a known
// desktop (GNOME, KDE Plasma, Xfce, Cinnamon, MATE, LXQt), found by
// XDG_CURRENT_DESKTOP (a colon-separated list, first match wins) and
// started detached without a shell, on the page that holds the same
// settings. A pane a desktop has nothing like (the Mac's own services, its
// permissions that Linux does not ask for) is absent there, as is every
// pane on an unknown desktop and where the program is not installed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopSettingsPanes {
    DesktopSettingsPanes() = delete;

    static constexpr std::string_view scheme = "x-apple.systempreferences:";
    using Finder = std::function<std::optional<std::string>(const std::string&)>;

    static bool isPaneAddress(std::string_view url) { return url.starts_with(scheme); }
    // The program (full path by `find`) and its arguments; none where the
    // pane is absent.
    static std::optional<std::vector<std::string>> command(std::string_view url,
                                                           std::string_view currentDesktop,
                                                           const Finder& find);
    // Starts the pane's program for this session; false when it is absent or
    // does not start.
    static bool open(std::string_view url);
};

}  // namespace platform
