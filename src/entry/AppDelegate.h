#pragma once
// The application's delegate in the menu-bar path: owns the long-lived
// controllers for the life of the process and wires them once, when
// launching has finished. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/IslandController.h"
#include "notifications/PermissionGuides.h"

namespace tools {
class TimerController;
}
namespace devices {
class BatteryMonitor;
}
namespace statusitem {
class StatusController;
class StatusItem;
class SettingsWindowController;
class LaunchAtLoginModel;
}  // namespace statusitem

namespace agents {
class AgentSetupModel;
}

namespace entry {

// One entry of the application's main menu. Entries without a target send
// their action to whatever has the keyboard.
struct MenuItem {
    std::string title;
    std::string action;  // "undo:", "performClose:", ...; empty for a separator
    std::string key;     // with the Command key; a capital letter adds Shift
    std::vector<MenuItem> submenu;
    bool separator = false;
};

class AppDelegate {
public:
    AppDelegate(island::IslandController::Services services, std::vector<std::string> arguments);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // The application's quit path (its last pass before the loop ends).
    void applicationWillTerminate();

    island::IslandController* island() { return island_.get(); }
    devices::BatteryMonitor& monitor() { return *monitor_; }
    statusitem::StatusController* statusController() { return statusController_.get(); }
    statusitem::SettingsWindowController* settings() { return settings_.get(); }
    // Makes the status item when launching has finished; the default puts
    // it in the desktop's tray, or keeps only its menu (opened from the
    // hub) where there is none, and makes none without a widgets
    // application.
    std::function<std::unique_ptr<statusitem::StatusItem>()> makeStatusItem;
    tools::TimerController& timers() { return *timers_; }
    const std::vector<MenuItem>& mainMenu() const { return mainMenu_; }
    // Opens the settings window (set once the settings window exists).
    std::function<void()> showSettings = [] {};
    // Ends the application's event loop (the status menu's last command; a
    // relaunch quits through it).
    std::function<void()> terminate;
    // The launch steps in the order they ran (for the process's own checks).
    const std::vector<std::string>& launchSteps() const { return steps_; }

    static std::vector<MenuItem> editMenu();

private:
    void installEditMenu();
    void makeStatusController();
    void makeSettings();
    std::unique_ptr<statusitem::StatusItem> defaultStatusItem();

    island::IslandController::Services services_;
    std::vector<std::string> arguments_;
    // The one live battery monitor: the island and the status item read it.
    std::unique_ptr<devices::BatteryMonitor> monitor_;
    std::unique_ptr<tools::TimerController> timers_;
    std::unique_ptr<island::IslandController> island_;
    // The permission guides the notification features open.
    std::unique_ptr<notifications::AccessibilityHelper> accessibilityHelper_;
    std::unique_ptr<notifications::NotificationBannerGuide> bannerGuide_;
    std::unique_ptr<statusitem::LaunchAtLoginModel> login_;
    std::unique_ptr<agents::AgentSetupModel> agentSetup_;
    std::unique_ptr<statusitem::SettingsWindowController> settings_;
    std::unique_ptr<statusitem::StatusItem> statusItem_;
    // The tray icon redrawn when the desktop's appearance changes.
    rt::Subscription trayAppearance_;
    rt::Subscription trayClicks_;
    std::unique_ptr<statusitem::StatusController> statusController_;
    std::vector<MenuItem> mainMenu_;
    std::vector<std::string> steps_;
};

// Restarts the application: a detached shell waits one second and starts the
// executable again (with --show-settings when asked), then this process
// quits through `terminate`. When the shell cannot start, the application
// keeps running (quitting would leave the user with no application at all)
// and the answer is false.
struct Relauncher {
    static bool relaunch(bool showSettings, const std::string& executable, const std::function<void()>& terminate,
                         const std::string& shell = "/bin/sh");
    // The shell's script; the executable is its "$0".
    static std::string script(bool showSettings);
};

}  // namespace entry
