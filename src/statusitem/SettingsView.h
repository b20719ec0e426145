#pragma once
// The settings form: every setting of the application in one grouped form,
// each control writing its field of the settings record at once (the store
// saves it and every observer follows); there is no apply step.
//
// The form holds no state of its own but the notification apps' list: it is
// rebuilt from the record and the monitors it is handed whenever one of them
// publishes, so a change made elsewhere shows at once. Monitors left null
// (the preview's form) leave their rows out or their buttons doing nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "devices/BatteryReader.h"
#include "platform/Workspace.h"
#include "statusitem/LaunchAtLogin.h"
#include "ui/core/View.h"

namespace focus {
class CalendarMonitor;
class FocusMonitor;
class FocusShortcutInstaller;
}  // namespace focus
namespace notifications {
class NotificationMonitor;
}
namespace tools {
class ClipboardStore;
}
namespace watchers {
class NetworkUsageMonitor;
}

namespace statusitem {

class Updater;

// The menu-bar item as it looks now, drawn three times (on battery, charging,
// plugged in) on a light and a dark menu bar.
struct StatusPreview {
    enum class PreviewState { battery, charging, pluggedIn };
    app::StatusStyle style;
    devices::BatterySnapshot snapshot;

    // The live snapshot turned into one of the three states, at the live
    // charge.
    static devices::BatterySnapshot sample(const devices::BatterySnapshot& live, PreviewState state);
    ui::View body() const;
};

// The apps that have posted notifications, newest first, for the mute
// switches; empty until loaded, loaded again each time the row comes on
// screen.
struct NotificationAppsModel {
    struct App {
        std::string bundleID;
        std::string name;
        // None for an app that is no longer installed.
        std::optional<platform::Icon> icon;
    };
    std::vector<App> apps;
    // Stores `muted`'s change: the set of lower-cased identifiers, sorted.
    static std::vector<std::string> muting(const std::vector<std::string>& muted, const std::string& bundleID,
                                           bool on);
};

// What the permission rows ask of the system and what their buttons do.
// The defaults answer "granted" and do nothing, so a form built without
// them (the preview's) shows no permission row.
struct SettingsPermissions {
    // Whether this process may drive other applications.
    std::function<bool()> accessibilityTrusted = [] { return true; };
    // The system prompt, the guide and its poll (nothing while trusted).
    std::function<void()> requestAccessibility = [] {};
    std::function<void()> openCalendarPrivacy = [] {};
    // The Full Disk Access guide, then the system's pane.
    std::function<void()> openFullDiskAccess = [] {};
    // Restarts without reopening the settings.
    std::function<void()> restart = [] {};
    std::function<void()> openClipboardPrivacy = [] {};
    // The screenshot folder while it needs the user's approval (a protected
    // place, not approved yet, and no Full Disk Access); none otherwise.
    std::function<std::optional<std::filesystem::path>()> screenshotFolderToApprove = [] {
        return std::optional<std::filesystem::path>();
    };
    // The folder the screenshots are watched in where the system asks no
    // approval for it (a Linux desktop), as the person knows it ("~/…");
    // none where approval is asked, or screenshots are not watched.
    std::function<std::optional<std::string>()> screenshotFolderWatched = [] {
        return std::optional<std::string>();
    };
};

struct SettingsView {
    app::SettingsStore& store;
    const rt::Published<devices::BatterySnapshot>& battery;
    LaunchAtLoginModel& login;
    focus::CalendarMonitor* calendar = nullptr;
    focus::FocusMonitor* focus = nullptr;
    focus::FocusShortcutInstaller* installer = nullptr;
    // Hiding the system's banners reads them through the accessibility
    // interface; a desktop whose notification service the application takes
    // over asks for nothing.
    bool bannersNeedAccessibility = true;
    notifications::NotificationMonitor* notifications = nullptr;
    tools::ClipboardStore* clipboard = nullptr;
    watchers::NetworkUsageMonitor* network = nullptr;
    // The update host: its rows show only while its updater object runs.
    Updater* updater = nullptr;
    SettingsPermissions permissions;
    std::function<void()> showIsland = [] {};
    // Plays a sound by name (the timer-sound choice lets the user hear it).
    std::function<void(const std::string&)> playSound = [](const std::string&) {};
    // The timer's sound choices: the sounds this machine plays.
    std::vector<std::string> soundChoices = alertSounds();
    // Restarts with the settings open (after a language change).
    std::function<void()> relaunch = [] {};
    // The identifiers of the apps in the notification database, newest
    // first.
    std::function<std::vector<std::string>()> knownNotificationApps;
    // An app's name and icon by its identifier (the identifier itself and
    // no icon when this is missing).
    std::function<NotificationAppsModel::App(const std::string&)> appInfo;
    // Whether the chosen clipboard (search) shortcut's keys are held by
    // another application, so it could not be registered.
    std::function<bool()> clipboardShortcutTaken = [] { return false; };
    std::function<bool()> searchShortcutTaken = [] { return false; };
    // Whether the desktop keeps system-wide keys to itself, so the shortcuts
    // reach the application only while one of its X windows is in front
    // (the user binds its commands to keys instead).
    std::function<bool()> desktopKeepsKeys = [] { return false; };
    // Whether the application's own screen recordings can leave the island
    // out (the capture composes windows on this display).
    std::function<bool()> recordingsLeaveIslandOut = [] { return true; };
    // The agents' section, when there is one (it lives with the agents).
    std::function<ui::View()> agentSection;
    // More state the form reads (the agents' section's model): the window
    // draws again when one of these fires.
    std::vector<rt::Publisher<rt::Unit>> alsoObserved;
    // Asks the host to draw the form again (after the apps' list loaded).
    std::function<void()> redraw = [] {};
    std::shared_ptr<NotificationAppsModel> notificationApps = std::make_shared<NotificationAppsModel>();

    ui::View body() const;

    // The sections one by one, for tests and snapshots.
    ui::View previewSection() const;
    ui::View batterySection() const;
    ui::View percentSection() const;
    ui::View colorsSection() const;
    ui::View fontSection() const;
    ui::View extrasSection() const;
    ui::View islandSection() const;
    ui::View clipboardSection() const;
    ui::View searchSection() const;
    // What the form says beside a shortcut another application holds.
    static ui::View shortcutTakenRow(const std::string& label, const std::string& id);
    // Where the desktop keeps the keys: the command to bind instead.
    static ui::View desktopKeysRow(const std::string& command, const std::string& id);
    ui::View dataSection() const;
    ui::View generalSection() const;
    std::vector<ui::View> sections() const;

    // Value texts of the slider rows.
    static std::string scaleText(double scale);
    static std::string offsetText(double offset);
    static std::string pointsText(double size);
    static std::string secondsText(double seconds);

    // The font families offered: the system's families without the hidden
    // ones (names starting with a dot), sorted case-insensitively with runs of
    // digits by value, once.
    static const std::vector<std::string>& fontFamilies();
    static std::vector<std::string> filterFamilies(std::vector<std::string> families);
    // The system's alert sounds, the timer's choices where the platform
    // names no sounds of its own.
    static const std::vector<std::string>& alertSounds();

    // What the "hide from capture" row says it does: only the application's
    // own recordings leave the island out, and only where they can.
    static const char* captureNote(bool recordingsLeaveIslandOut);

    // The Focus shortcuts' status line for an installer state, if any.
    static std::optional<std::string> focusStatus(int kind, int count);

private:
    template <class T>
    ui::Binding<T> field(T app::StatusStyle::* member) const;
};

}  // namespace statusitem
