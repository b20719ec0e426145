/*
 * Turns a macOS settings address into the argument list of a Linux settings program and starts it.
 * open reads the session's desktop list and hands it to command with a path finder. command strips
 * the scheme, picks the table row that carries the remaining id, and walks the desktop names until
 * one has a page whose program is found. The table is constant and nothing else is remembered
 * between calls, so each call sees the environment and the installed programs as they are then.
 */
#include "platform/desktop/session/DesktopSettingsPanes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/desktop/power/DesktopPowerSettings.h"
#include "rt/Process.h"

namespace platform {

namespace {

using PaneArgv = std::vector<std::string>;

// One pane's page on each desktop; empty: the desktop has none.
struct PanePages {
    // What follows the scheme in an address, compared whole and with case. One row may answer to
    // several ids, as the notifications row also does for Focus.
    std::vector<const char*> ids;
    // Each list holds the bare program name first, then its arguments. The rows below fill these
    // members by position, so a new desktop, or a change of this order, has to be carried through
    // each row.
    PaneArgv gnome, kde, xfce, cinnamon, mate, lxqt;
};

// The table is built on the first call and kept for the life of the process, so pointers into its
// rows stay valid after the call that found them.
const std::vector<PanePages>& paneTable() {
    // These lists are copied into several cells of the table, so they must be declared before it.
    static const PaneArgv networkEditor{"nm-connection-editor"};
    static const PaneArgv blueman{"blueman-manager"};
    static const PaneArgv printers{"system-config-printer"};
    static const PaneArgv notificationsXfce{"xfce4-notifyd-config"};
    // Each row gives the ids, then the GNOME, KDE, Xfce, Cinnamon, MATE and LXQt lists. Empty
    // braces mean that the desktop has no such page; a list with only a program, such as
    // systemsettings in the general row, opens that program without naming a page.
    static const std::vector<PanePages> table{
        {{"com.apple.wifi-settings-extension"},
         {"gnome-control-center", "wifi"}, {"systemsettings", "kcm_networkmanagement"},
         networkEditor, {"cinnamon-settings", "network"}, networkEditor, networkEditor},
        {{"com.apple.Network-Settings.extension",
          "com.apple.NetworkExtensionSettingsUI.NESettingsUIExtension"},
         {"gnome-control-center", "network"}, {"systemsettings", "kcm_networkmanagement"},
         networkEditor, {"cinnamon-settings", "network"}, networkEditor, networkEditor},
        {{"com.apple.BluetoothSettings"},
         {"gnome-control-center", "bluetooth"}, {"systemsettings", "kcm_bluetooth"}, blueman,
         {"cinnamon-settings", "bluetooth"}, blueman, blueman},
        // Do Not Disturb lives with the notifications.
        {{"com.apple.Notifications-Settings.extension", "com.apple.Focus-Settings.extension"},
         {"gnome-control-center", "notifications"}, {"systemsettings", "kcm_notifications"},
         notificationsXfce, {"cinnamon-settings", "notifications"},
         {"mate-notification-properties"}, {"lxqt-config-notificationd"}},
        {{"com.apple.Sound-Settings.extension"},
         {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol"},
         {"cinnamon-settings", "sound"}, {"mate-volume-control"}, {"pavucontrol-qt"}},
        {{"com.apple.systempreferences.GeneralSettings"},
         {"gnome-control-center", "info-overview"}, {"systemsettings"}, {"xfce4-settings-manager"},
         {"cinnamon-settings", "info"}, {"mate-control-center"}, {"lxqt-config"}},
        {{"com.apple.Appearance-Settings.extension"},
         {"gnome-control-center", "background"}, {"systemsettings", "kcm_lookandfeel"},
         {"xfce4-appearance-settings"}, {"cinnamon-settings", "themes"},
         {"mate-appearance-properties"}, {"lxqt-config-appearance"}},
        {{"com.apple.Accessibility-Settings.extension"},
         {"gnome-control-center", "universal-access"}, {"systemsettings", "kcm_access"},
         {"xfce4-accessibility-settings"}, {"cinnamon-settings", "accessibility"},
         {"mate-at-properties"}, {}},
        {{"com.apple.Spotlight-Settings.extension"},
         {"gnome-control-center", "search"}, {"systemsettings", "kcm_baloofile"}, {}, {}, {}, {}},
        {{"com.apple.Desktop-Settings.extension"},
         {"gnome-control-center", "multitasking"}, {"systemsettings", "kcm_kwin_virtualdesktops"},
         {"xfdesktop-settings"}, {"cinnamon-settings", "desktop"}, {}, {}},
        {{"com.apple.Displays-Settings.extension"},
         {"gnome-control-center", "display"}, {"systemsettings", "kcm_kscreen"},
         {"xfce4-display-settings"}, {"cinnamon-settings", "display"},
         {"mate-display-properties"}, {"lxqt-config-monitor"}},
        {{"com.apple.Wallpaper-Settings.extension"},
         {"gnome-control-center", "background"}, {}, {"xfdesktop-settings"},
         {"cinnamon-settings", "backgrounds"},
         {"mate-appearance-properties", "--show-page=background"}, {}},
        {{"com.apple.Battery-Settings.extension"},
         {"gnome-control-center", "power"}, {"systemsettings", "kcm_powerdevilprofilesconfig"},
         {"xfce4-power-manager-settings"}, {"cinnamon-settings", "power"},
         {"mate-power-preferences"}, {"lxqt-config-powermanagement"}},
        {{"com.apple.Lock-Screen-Settings.extension"},
         {"gnome-control-center", "screen"}, {"systemsettings", "kcm_screenlocker"},
         {"xfce4-screensaver-preferences"}, {"cinnamon-settings", "screensaver"},
         {"mate-screensaver-preferences"}, {}},
        {{"com.apple.Users-Groups-Settings.extension", "com.apple.Touch-ID-Settings.extension"},
         {"gnome-control-center", "user-accounts"}, {"systemsettings", "kcm_users"}, {},
         {"cinnamon-settings", "user"}, {}, {}},
        {{"com.apple.Internet-Accounts-Settings.extension"},
         {"gnome-control-center", "online-accounts"}, {"systemsettings", "kcm_kaccounts"}, {},
         {"cinnamon-settings", "online-accounts"}, {}, {}},
        {{"com.apple.Keyboard-Settings.extension"},
         {"gnome-control-center", "keyboard"}, {"systemsettings", "kcm_keyboard"},
         {"xfce4-keyboard-settings"}, {"cinnamon-settings", "keyboard"},
         {"mate-keyboard-properties"}, {"lxqt-config-input"}},
        {{"com.apple.Trackpad-Settings.extension"},
         {"gnome-control-center", "mouse"}, {"systemsettings", "kcm_touchpad"},
         {"xfce4-mouse-settings"}, {"cinnamon-settings", "mouse"}, {"mate-mouse-properties"},
         {"lxqt-config-input"}},
        {{"com.apple.Mouse-Settings.extension"},
         {"gnome-control-center", "mouse"}, {"systemsettings", "kcm_mouse"},
         {"xfce4-mouse-settings"}, {"cinnamon-settings", "mouse"}, {"mate-mouse-properties"},
         {"lxqt-config-input"}},
        {{"com.apple.Print-Scan-Settings.extension"},
         {"gnome-control-center", "printers"}, {"systemsettings", "kcm_printer_manager"}, printers,
         {"cinnamon-settings", "printers"}, printers, printers},
        {{"com.apple.LoginItems-Settings.extension"},
         {}, {"systemsettings", "kcm_autostart"}, {"xfce4-session-settings"},
         {"cinnamon-settings", "startup"}, {"mate-session-properties"}, {"lxqt-config-session"}},
        {{"com.apple.Localization-Settings.extension"},
         {"gnome-control-center", "region"}, {"systemsettings", "kcm_regionandlang"}, {},
         {"cinnamon-settings", "language"}, {}, {"lxqt-config-locale"}},
        {{"com.apple.Date-Time-Settings.extension"},
         {"gnome-control-center", "datetime"}, {"systemsettings", "kcm_clock"}, {},
         {"cinnamon-settings", "calendar"}, {}, {}},
        {{"com.apple.Sharing-Settings.extension"},
         {"gnome-control-center", "sharing"}, {}, {}, {}, {}, {}},
        // The permissions Linux itself keeps: the camera, the microphone and
        // the location (GNOME's privacy pages).
        {{"com.apple.preference.security?Privacy_Camera"},
         {"gnome-control-center", "camera"}, {}, {}, {}, {}, {}},
        {{"com.apple.preference.security?Privacy_Microphone"},
         {"gnome-control-center", "microphone"}, {}, {}, {}, {}, {}},
        {{"com.apple.preference.security?Privacy_LocationServices"},
         {"gnome-control-center", "location"}, {}, {}, {}, {}, {}},
    };
    return table;
}

// Expects the desktop name in lower case. A null result means an unknown desktop, while a pointer
// to an empty list means a known desktop without this page; command passes over both.
const PaneArgv* forDesktop(const PanePages& pane, const std::string& desktop) {
    // Unity is given the GNOME pages.
    if (desktop == "gnome" || desktop == "unity") return &pane.gnome;
    if (desktop == "kde") return &pane.kde;
    if (desktop == "xfce") return &pane.xfce;
    if (desktop == "x-cinnamon" || desktop == "cinnamon") return &pane.cinnamon;
    if (desktop == "mate") return &pane.mate;
    if (desktop == "lxqt") return &pane.lxqt;
    return nullptr;
}

}  // namespace

// Looks up the row first and the desktop second, so an id outside the table ends the search before
// a desktop name is read. It starts nothing itself: the finder alone decides whether a program
// counts as installed.
std::optional<std::vector<std::string>> DesktopSettingsPanes::command(std::string_view url,
                                                                      std::string_view currentDesktop,
                                                                      const Finder& find) {
    // This check must come before the scheme is cut off, because substr throws when the text is
    // shorter than the position it is given.
    if (!isPaneAddress(url)) return std::nullopt;
    const std::string_view id = url.substr(scheme.size());
    const PanePages* pane = nullptr;
    // The loop runs on after a hit, so the last matching row would win. Each id stands in one row
    // only, and it has to stay that way for the order of rows not to matter.
    for (const auto& p : paneTable())
        if (std::find(p.ids.begin(), p.ids.end(), id) != p.ids.end()) pane = &p;
    if (!pane) return std::nullopt;
    size_t start = 0;
    // With "ubuntu:GNOME" the first pass takes positions 0 to 6 and yields "ubuntu", the second
    // starts at 7 and yields "gnome". An empty list gives one pass with an empty name, which
    // matches no desktop.
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        std::string name(currentDesktop.substr(start, end - start));
        // Desktop names are matched without regard to case. The unsigned char parameter matters,
        // since tolower is undefined for negative char values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Moved on before the checks below, because their continue would otherwise repeat the same
        // name forever.
        start = end + 1;
        const PaneArgv* argv = forDesktop(*pane, name);
        if (!argv || argv->empty()) continue;
        // When the program is not found the loop goes on, so a later desktop in the list can still
        // supply the pane.
        if (auto path = find(argv->front())) {
            auto command = *argv;
            // Only the program name is replaced by its full path; the page arguments stay as the
            // table has them. The change is made on a copy because the table is shared by later
            // calls.
            command.front() = *path;
            return command;
        }
    }
    return std::nullopt;
}

// A true result says that the program was launched, not that it showed the page.
bool DesktopSettingsPanes::open(std::string_view url) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable becomes an empty list, since a string view must not be made from a null
    // pointer. No desktop matches then, and the call returns false.
    auto argv = command(url, desktop ? desktop : "", DesktopPowerSettings::findInPath);
    if (!argv) return false;
    rt::Command command;
    command.executable = argv->front();
    // command returns only lists with at least the program in them, so front and begin() + 1 are
    // valid here.
    command.arguments.assign(argv->begin() + 1, argv->end());
    // The program outlives this call and nobody reads what it prints, so both its output streams
    // are discarded.
    command.stdoutMode = rt::Stdio::null;
    command.stderrMode = rt::Stdio::null;
    return rt::startDetached(command).launched;
}

}  // namespace platform
