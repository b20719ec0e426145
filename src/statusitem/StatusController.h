#pragma once
// The application's item in the menu bar: the battery image with its
// tooltip, and the menu of battery details, energy-hungry applications and
// commands.
//
// The image follows the battery monitor's snapshot, the settings record and
// the bar's appearance, and is drawn again only when the label changes or,
// for an image in custom or status colours, the appearance does. The
// tooltip follows every reading.
//
// While the menu is open the battery is read every 2 s and the energy list
// is sampled every 10 s; when it closes, both go back to rest (5 s battery
// readings, no sampling).
//
// Main thread only. Subscriptions and callbacks hold the controller weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "devices/BatteryMonitor.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "statusitem/StatusItem.h"
#include "statusitem/StatusLabel.h"
#include "watchers/EnergySampler.h"

namespace statusitem {

class StatusController {
public:
    // What the menu's commands do; each belongs to another part of the
    // application.
    struct Commands {
        std::function<void()> openSettings = [] {};
        // Absent when there is no updater: no menu item.
        std::function<void()> checkForUpdates;
        // Launch at login: whether it is on, and switching it (an error
        // text when the system refuses).
        std::function<bool()> launchAtLoginEnabled = [] { return false; };
        std::function<std::optional<std::string>(bool)> setLaunchAtLogin =
            [](bool) -> std::optional<std::string> { return std::nullopt; };
        // Opens the battery settings; false where the desktop has none.
        std::function<bool()> openBatterySettings = [] { return false; };
        // Opens the application bundle at a path.
        std::function<void(const std::string&)> openApp = [](const std::string&) {};
        // The image file of the workspace's icon for a bundle path, if any.
        std::function<std::string(const std::string&)> iconFile = [](const std::string&) {
            return std::string();
        };
        std::function<void()> quit = [] {};
        // Whether the menu takes the reduced look of the demo's lite
        // scenario; read each time the menu is drawn.
        std::function<bool()> liteLook = [] { return false; };
    };

    static constexpr double menuBatteryInterval = 2;
    static constexpr double restingBatteryInterval = 5;

    // `sample` runs one energy sample on a worker thread.
    StatusController(rt::MainLoop& loop, StatusItem& item, devices::BatteryMonitor& monitor,
                     app::SettingsStore& store,
                     std::function<std::vector<watchers::EnergyApp>()> sample, Commands commands);
    ~StatusController();
    StatusController(const StatusController&) = delete;
    StatusController& operator=(const StatusController&) = delete;

    void updateButton(const devices::BatterySnapshot& snapshot, const app::StatusStyle& style);
    // Runs after the item's button came or went (and its image was drawn
    // for a new one).
    std::function<void()> buttonChanged;
    void menuWillOpen();
    void menuDidClose();

    // The tooltip and accessibility text of a reading.
    static std::string tooltip(const devices::BatterySnapshot& snapshot);

    const std::vector<StatusMenuItem>& menu() const { return menu_; }
    const std::optional<StatusLabel>& lastLabel() const { return lastLabel_; }
    int imageDraws() const { return imageDraws_; }
    watchers::EnergyMonitor& energy() { return *energy_; }
    StatusItem& item() { return item_; }

    // The commands, as the menu runs them.
    void openSettings();
    void checkForUpdates();
    void toggleLaunchAtLogin();
    void openBatterySettings();
    void openApp(const std::string& path);

private:
    void buildMenu();
    void rebuildEnergyItems();
    StatusMenuItem makeEnergyItem(const watchers::EnergyApp& app);
    void updateLoginCheck();

    rt::MainLoop& loop_;
    StatusItem& item_;
    devices::BatteryMonitor& monitor_;
    app::SettingsStore& store_;
    Commands commands_;
    std::unique_ptr<watchers::EnergyMonitor> energy_;
    std::vector<StatusMenuItem> menu_;
    std::optional<size_t> energyHeader_;
    size_t energyItems_ = 0;
    std::optional<size_t> loginItem_;
    std::optional<StatusLabel> lastLabel_;
    std::optional<bool> lastDark_;
    std::optional<std::string> lastTooltip_;
    int imageDraws_ = 0;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace statusitem
